#ifndef TRESORIA_SCREENS_WIN32_SCREENS_H_
#define TRESORIA_SCREENS_WIN32_SCREENS_H_

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "screens/access_screen.h"
#include "screens/inside_screen.h"
#include "screens/sealing_screen.h"
#include "screens/win32/form_window.h"
#include "screens/win32/open_file_dialog.h"
#include "shell/boxes.h"
#include "store/hold/context.h"

// The four screens as Win32 windows over the shared screen logic; their
// designs come from the generated tables. The two with handlers show their
// notices and failures in the boxes they are given.

class TForm1 : public tresoria::FormWindow, public tresoria::AccessView {
 public:
  TForm1(tresoria::StoreContext& store, tresoria::Boxes& boxes);
  tresoria::IndexRead FormCreate() { return logic_.FormCreate(); }

  std::string BoxText(tresoria::AccessBox box) const override;
  void SetBoxText(tresoria::AccessBox box, const std::string& text) override;
  void ShowInside(bool newCodeFirst) override;
  void ShowAbout() override;
  void ShowHelp() override;
  int ShowMenu(const tresoria::Menu& menu) override;
  bool AskRecoveryKey(const std::function<bool(const tresoria::Secret&)>& tryKey) override;

 private:
  tresoria::AccessScreen logic_;
  POINT menuAt_{};
};

// About and Help: fixed texts and an OK key that closes the screen.
class TForm2 : public tresoria::FormWindow {
 public:
  TForm2();
};

class TForm3 : public tresoria::FormWindow, public tresoria::InsideView {
 public:
  TForm3(tresoria::StoreContext& store, tresoria::Boxes& boxes);
  void FormCreate(tresoria::IndexRead read) { logic_.FormCreate(std::move(read)); }
  // The next time the screen comes up it asks for a new code at once.
  void NewCodeFirstWhenShown() {
    RunWhenShown([this] { logic_.NewCodeFirst(); });
  }
  // Names from outside the screen (the command line, another process).
  void OfferNames(const std::vector<std::string>& names) { logic_.OfferNames(names); }

  std::string FieldText(tresoria::InsideField field) const override;
  tresoria::Secret CodeText(tresoria::InsideField field) const override;
  void SetFieldText(tresoria::InsideField field, const std::string& text) override;
  void FocusField(tresoria::InsideField field) override;
  void ClearList() override;
  void AddListLines(tresoria::IndexLines lines) override;
  int ListCount() const override;
  int SelectedRow() const override;
  std::string ListLine(int row) const override;
  bool ExecuteOpenDialog() override;
  std::string OpenDialogFileName() const override;
  void WithProgress(const std::string& fileName,
                    const std::function<void(const tresoria::ProgressFn&)>& work) override;
  void CloseScreen() override;
  int ShowMenu(const tresoria::Menu& menu) override;
  void ShowSealing() override;
  void ShowVaultFiles(const tresoria::VaultFiles& files) override;
  std::vector<std::string> OpenDialogFileNames() const override;
  std::vector<int> SelectedRows() const override;
  int CurrentRow() const override;
  tresoria::BatchChoice AskBatch(const tresoria::BatchBox& box) override;
  void WithBatchProgress(
      bool adding, bool atOnce,
      const std::function<void(const tresoria::BatchProgressFn&)>& work) override;
  void ShowSummary(const std::string& caption, const std::string& head,
                   const std::vector<std::string>& lines) override;

 private:
  // Files dropped anywhere on the screen: their names offered for adding.
  void DropFiles(HDROP drop);
  // Delete, Enter and Ctrl+A on the list; true when the key was used.
  bool ListKey(WPARAM key);

  POINT menuAt_{};
  tresoria::OpenFileDialog addfile;
  // Bytes a name field was set to, and the text shown for them: they are
  // what the field gives back until it is edited, since the text shown may
  // have lost some (invalid UTF-8 shows as U+FFFD) or gained a "…".
  struct SetBytes {
    std::string bytes;
    std::wstring shown;
  };
  std::map<tresoria::InsideField, SetBytes> setBytes_;
  // A list row's text as the list draws it and a screen reader reads it.
  std::wstring ShownLine(int row) const;

  // Each list row's index line, byte for byte.
  tresoria::IndexLines lines_;
  tresoria::InsideScreen logic_;
};

class TForm4 : public tresoria::FormWindow {
 public:
  TForm4();
};

// The Sealing screen, from the inside screen's context menu.
class TForm5 : public tresoria::FormWindow, public tresoria::SealingView {
 public:
  TForm5(tresoria::StoreContext& store, tresoria::Boxes& boxes);
  void ShowRecoveryKey(const tresoria::Secret& key) override;
  std::optional<tresoria::Secret> AskRecoveryKey() override;
  void CloseScreen() override;

 private:
  tresoria::SealingScreen logic_;
};

// The recovery key shown once, read-only, not selected (a selection would be
// offered to other programs), copied with Ctrl+C; only "I Have Written It
// Down" closes it.
class TForm6 : public tresoria::FormWindow {
 public:
  TForm6();
  // Shows `key` over `owner` until the key is pressed, then wipes the box.
  void ShowKey(const tresoria::Secret& key, HWND owner);
};

// The access screen's recovery key entry: the field, OK and Cancel.
class TForm7 : public tresoria::FormWindow {
 public:
  TForm7();
  // Shows the box empty over `owner`. Each OK hands what is typed to
  // `tryKey`; the box closes once that returns true (and Ask returns true),
  // and otherwise stays up with the text as typed, to be put right. Cancel
  // or the close box return false. The field is wiped once the box closes.
  bool Ask(HWND owner, const std::function<bool(const tresoria::Secret&)>& tryKey);
  // The key typed after OK, nullopt after Cancel.
  std::optional<tresoria::Secret> Ask(HWND owner);

 private:
  const std::function<bool(const tresoria::Secret&)>* tryKey_ = nullptr;
  bool taken_ = false;
};

// "Files in the Vault": each listed name and its state, read-only, the
// sealing line and "Close".
class TForm8 : public tresoria::FormWindow {
 public:
  TForm8();
  // Fills the list and the sealing line, then shows the screen over `owner`
  // until it is closed.
  void ShowFiles(const tresoria::VaultFiles& files, HWND owner);

 private:
  std::vector<std::wstring> rows_;  // each row's name, a tab, its state
};

extern TForm1* Form1;
extern TForm2* Form2;
extern TForm3* Form3;
extern TForm4* Form4;
extern TForm5* Form5;
extern TForm6* Form6;
extern TForm7* Form7;
extern TForm8* Form8;

namespace tresoria {

// Creates the four screens in the start-up order (access, About, inside,
// Help), running each creation handler, then the Sealing screen and the
// recovery key's two boxes and the list of the vault's files, and shows the access screen. Closing
// it posts WM_QUIT. Notices and failures go to `boxes`. REQUIRES: `store`
// and `boxes` outlive the screens.
void CreateScreens(StoreContext& store, Boxes& boxes);
void DestroyScreens();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_SCREENS_H_
