// Names from the file manager: `tresoria a b c` waits for the entry and
// offers the three once the inside screen is up, and a second `tresoria d`
// while that window is open hands `d` to it and ends at once, with success.
// The window runs in a child of this test, started as the program starts;
// what it offers is written to a file, since the box itself is modal; the
// second is the real program.

#include "shell/handed_names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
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
#include "store/hold/handoff.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// The program as main() runs it, its offers written to `out` (each name on
// a line, "--" after each offer), entering the vault (no code is set on a
// first run) once the file `go` exists.
int RunWindow(int argc, char** argv, const std::string& out, const std::string& go,
              const std::vector<std::string>& args) {
  QApplication app(argc, argv);
  StoreContext store = ProgramStore();
  const CommandLine line = ReadCommandLine(store.env, args);
  bool handedOff = false;
  const OfferFn record = [out](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + "\n";
    std::FILE* f = std::fopen(out.c_str(), "a");
    std::fputs((text + "--\n").c_str(), f);
    std::fclose(f);
  };
  if (!StartUp(store, {}, line.names, &handedOff, record)) return handedOff ? 3 : 2;
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, go] {
    if (!Form1->isVisible() || !fs::exists(go)) return;
    timer->stop();
    Form1->findChild<QPushButton*>("Button12")->click();  // returns once the inside screen closes
  });
  timer->start(20);
  const int rc = app.exec();
  DestroyScreens();
  return rc;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

void UseHome(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// A child process, killed at the end of the test where it still runs.
class Child {
 public:
  explicit Child(const std::function<void()>& exec) {
    pid_ = ::fork();
    if (pid_ == 0) {
      exec();
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once it ended within `limit`, or -1.
  int Ends(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_;
};

bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class HandedNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(first_);
    fs::create_directories(second_);
  }
  // The program with `args`, started in `folder`, as the window of this test.
  std::unique_ptr<Child> StartWindow(const std::string& folder, std::vector<std::string> args) {
    return std::make_unique<Child>([&] {
      UseHome(home_.path());
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      const std::string self = SelfPath();
      std::vector<const char*> argv = {self.c_str(), "--window-child", out_.c_str(), go_.c_str()};
      for (const auto& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      ::execv(self.c_str(), const_cast<char* const*>(argv.data()));
    });
  }
  // The real program, started in `folder` with `args`.
  std::unique_ptr<Child> StartProgram(const std::string& folder, std::vector<std::string> args) {
    return std::make_unique<Child>([&] {
      UseHome(home_.path());
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      std::vector<const char*> argv = {TRESORIA_PROGRAM};
      for (const auto& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      ::execv(TRESORIA_PROGRAM, const_cast<char* const*>(argv.data()));
    });
  }
  bool WindowOpen() const {
    StoreContext store;
    store.env = Env::Default();
    store.paths = StorePaths::ForHome(home_.path());
    return IsWindowOpen(store);
  }
  std::string Offered() const { return ReadAll(out_); }

  TempDir home_;
  const std::string first_ = home_ / "first";
  const std::string second_ = home_ / "second";
  const std::string out_ = home_ / "offered.txt";
  const std::string go_ = home_ / "go";
};

TEST_F(HandedNamesTest, TheWindowOffersItsOwnNamesThenThoseHandedToIt) {
  WriteAll(go_, "");
  auto window = StartWindow(first_, {"-x", "a", "--", "-b", "c"});
  const std::string own = first_ + "/a\n" + first_ + "/-b\n" + first_ + "/c\n--\n";
  ASSERT_TRUE(Within(std::chrono::seconds(30), [&] { return Offered() == own; })) << Offered();
  ASSERT_TRUE(WindowOpen());

  auto second = StartProgram(second_, {"d"});
  EXPECT_EQ(second->Ends(std::chrono::seconds(20)), 0) << "the second did not end at once";
  EXPECT_TRUE(Within(std::chrono::seconds(20), [&] {
    return Offered() == own + second_ + "/d\n--\n";
  })) << Offered();
}

TEST_F(HandedNamesTest, NamesHandedWhileAtTheAccessScreenWaitForTheEntry) {
  auto window = StartWindow(first_, {});
  ASSERT_TRUE(Within(std::chrono::seconds(30), [&] { return WindowOpen(); }));

  auto second = StartProgram(second_, {"d", "e"});
  EXPECT_EQ(second->Ends(std::chrono::seconds(20)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Offered(), "") << "offered before the entry";

  WriteAll(go_, "");
  EXPECT_TRUE(Within(std::chrono::seconds(20), [&] {
    return Offered() == second_ + "/d\n" + second_ + "/e\n--\n";
  })) << Offered();
}

}  // namespace
}  // namespace tresoria

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--window-child") {
    int one = 1;
    return tresoria::RunWindow(one, argv, argv[2], argv[3],
                               std::vector<std::string>(argv + 4, argv + argc));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
