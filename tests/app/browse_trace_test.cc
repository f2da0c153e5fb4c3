// Browse leaves no trace of the user outside the store: the program is run on
// a throwaway home, the real open-file dialog is driven to a confirmed choice
// of a file in a folder with a telling name, the program ends as a user ends
// it, and then no file under the home folder, outside the store and that
// folder itself, names the folder.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "screens/qt/screens.h"
#include "screens/qt/tform1.h"
#include "screens/qt/tform3.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr char kFolder[] = "browsed-folder-5d1c";

void Press(QWidget* form, const char* name) {
  auto* button = form->findChild<QPushButton*>(name);
  if (button == nullptr) qFatal("no button %s", name);
  button->click();
}

// The program as main() runs it, with a user who opens the vault (no code is
// set on a first run), presses "Browse...", goes to the chosen file's folder
// in the real dialog, types its name and confirms it, locks the vault again and closes the access
// screen. Prints the field's text after the choice.
int RunProgramBrowsingTo(int argc, char** argv, const QString& chosen) {
  QApplication app(argc, argv);
  StoreContext store = ProgramStore();
  if (!StartUp(store)) return 2;
  // Each step below blocks in a modal loop of its own; a timer does not fire
  // again while its own handler runs, so each step waits on a timer of its own.
  const auto when = [](std::function<bool()> ready, std::function<void()> step) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, step] {
      if (!ready()) return;
      timer->stop();
      timer->deleteLater();
      step();
    });
    timer->start(20);
  };
  const auto chooseInDialog = [&] {
    when([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
           auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
           if (name == nullptr) qFatal("the dialog has no name field");
           // Into the folder, as a user goes there, then the name.
           dialog->setDirectory(QFileInfo(chosen).absolutePath());
           name->setText(QFileInfo(chosen).fileName());
           static_cast<QDialog*>(dialog)->accept();
         });
  };
  const auto browseInside = [&] {
    when([] { return Form3 != nullptr && Form3->isVisible(); },
         [&] {
           chooseInDialog();
           Press(Form3, "Button2");  // returns once the dialog is closed
           auto* field = Form3->findChild<QLineEdit*>("addthisfilename");
           std::printf("field: %s\n", qPrintable(field->text()));
           std::fflush(stdout);
           Press(Form3, "Button6");
         });
  };
  when([] { return Form1->isVisible(); },
       [&] {
         browseInside();
         Press(Form1, "Button12");  // returns once the inside screen is closed
         Form1->close();
       });
  const int rc = app.exec();
  DestroyScreens();
  return rc;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(BrowseTraceTest, NoFileUnderTheHomeFolderNamesTheBrowsedFolder) {
  TempDir home;
  const std::string folder = home / kFolder;
  fs::create_directory(folder);
  const std::string chosen = folder + "/chosen.txt";
  WriteAll(chosen, "the user's file");
  TempDir out;
  const std::string printed = out / "stdout";

  const pid_t pid = ::fork();
  if (pid == 0) {
    // A user's environment as far as Qt reads it, every path in it below the
    // throwaway home.
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                            "QT_QPA_PLATFORMTHEME"}) {
      ::unsetenv(var);
    }
    if (!std::freopen(printed.c_str(), "w", stdout)) ::_exit(126);
    const std::string self = SelfPath();
    ::execl(self.c_str(), self.c_str(), "--browse-child", chosen.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The choice was confirmed and reached the field.
  EXPECT_EQ(ReadAll(printed), "field: " + chosen + "\n");

  const fs::path storeDir = fs::path(home.path()) / ".local/share/tresoria";
  std::vector<std::string> written, naming;
  for (auto it = fs::recursive_directory_iterator(home.path());
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == storeDir || it->path() == folder) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    written.push_back(it->path().string());
    if (it->path().string().find(kFolder) != std::string::npos ||
        ReadAll(it->path().string()).find(kFolder) != std::string::npos) {
      naming.push_back(it->path().string());
    }
  }
  for (const auto& file : written) std::printf("[ WRITTEN  ] %s\n", file.c_str());
  EXPECT_TRUE(naming.empty()) << naming.size() << " file(s) name the folder, first "
                              << naming.front();
  EXPECT_TRUE(written.empty()) << written.size() << " file(s) outside the store, first "
                               << written.front();
}

}  // namespace
}  // namespace tresoria

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--browse-child") {
    int one = 1;
    return tresoria::RunProgramBrowsingTo(one, argv, QString::fromLocal8Bit(argv[2]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
