#ifndef TRESORIA_SCREENS_INSIDE_SCREEN_H_
#define TRESORIA_SCREENS_INSIDE_SCREEN_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/context_menu.h"
#include "shell/boxes.h"
#include "store/hold/context.h"
#include "store/index/index_lines.h"
#include "store/index/index_read.h"
#include "store/seal/secret.h"
#include "store/vault/batch.h"
#include "store/vault/locking.h"
#include "store/vault/vault_files.h"

namespace tresoria {

// The inside screen's edit boxes, by their design names.
enum class InsideField { New, NewVerified, addthisfilename, removethisfilename };

// Each field's object name in the design, for both front ends and their
// tests; and the list's.
const char* DesignName(InsideField field);
inline constexpr char kFileListName[] = "FileList";

// The batch boxes' keys.
enum class BatchChoice { kCancel, kAdd, kTakeOut, kRemove };
struct BatchBox {
  std::string caption;            // kAddBoxCaption or kRemoveBoxCaption
  std::string text;               // its lines joined by "\r\n"
  std::vector<BatchChoice> keys;  // in order, kCancel last
};
const char* BatchKeyText(BatchChoice key);  // "Add", "Take Out", "Remove", "Cancel"
inline constexpr char kAddBoxCaption[] = "Add to the Vault";
inline constexpr char kRemoveBoxCaption[] = "Remove from the Vault";
inline constexpr char kAddedCaption[] = "Added Files";
inline constexpr char kRemovedCaption[] = "Removed Files";
inline constexpr char kRemoveSelectedItem[] = "Remove the Selected Files From the Vault";
// "Adding 12 of 37: name" (or "Removing ..."), counted from 1.
std::string BatchProgressText(bool adding, const BatchProgress& at);

// What the inside screen's logic needs from its window. Texts are in the
// store's encoding: a field set to some bytes gives those bytes back until
// the user edits it (whatever the window shows for them), then the bytes of
// what was typed; a list line is the exact bytes of its index line.
class InsideView {
 public:
  virtual ~InsideView() = default;
  // REQUIRES: a name field (addthisfilename, removethisfilename).
  virtual std::string FieldText(InsideField field) const = 0;
  // A code field's text (New, NewVerified), taken from the box straight
  // into a Secret: a code is never handed over as a std::string.
  virtual Secret CodeText(InsideField field) const = 0;
  // A code field is only ever emptied ("").
  virtual void SetFieldText(InsideField field, const std::string& text) = 0;
  // Puts the keyboard focus on a field.
  virtual void FocusField(InsideField field) = 0;

  // The file list: emptied, and lines added after its last one (handed
  // over, so that a long list is never copied).
  virtual void ClearList() = 0;
  virtual void AddListLines(IndexLines lines) = 0;
  virtual int ListCount() const = 0;
  // The first selected line's row, or -1 when none is selected. A double
  // click on a line selects it before the handler runs.
  virtual int SelectedRow() const = 0;
  virtual std::string ListLine(int row) const = 0;

  // The open-file dialog: true when the user confirmed a name; the name
  // last confirmed during this run, or empty.
  virtual bool ExecuteOpenDialog() = 0;
  virtual std::string OpenDialogFileName() const = 0;

  // Runs work(progress) on one file, with whatever the view shows for long
  // work taken down again before it returns or throws.
  virtual void WithProgress(const std::string& fileName,
                            const std::function<void(const ProgressFn&)>& work) = 0;

  virtual void CloseScreen() = 0;

  // Shows the context menu where it was asked for; the chosen item's index,
  // or kNoMenuItem.
  virtual int ShowMenu(const Menu& menu) = 0;
  // Shows the Sealing screen modally and returns once it is closed.
  virtual void ShowSealing() = 0;
  // Shows the "Files in the Vault" screen modally with `files`, and returns
  // once it is closed.
  virtual void ShowVaultFiles(const VaultFiles& files) = 0;

  // Many files at once. (Interim bodies until both views have their own.)
  // Every name the open-file dialog's last confirm chose (one for one).
  virtual std::vector<std::string> OpenDialogFileNames() const { return {OpenDialogFileName()}; }
  // The list's current line (where Enter acts), or -1.
  virtual int CurrentRow() const { return SelectedRow(); }
  // Every selected line's row, in list order.
  virtual std::vector<int> SelectedRows() const {
    const int row = SelectedRow();
    return row < 0 ? std::vector<int>{} : std::vector<int>{row};
  }
  // Shows a batch box modally (its keys in order, Cancel last); the key
  // pressed, kCancel when it was closed.
  virtual BatchChoice AskBatch(const BatchBox&) { return BatchChoice::kCancel; }
  // Runs work(progress) over a batch, with one progress box shown once it
  // has run about a second (at once when `atOnce`), whose line is
  // BatchProgressText and whose bar covers every byte; its Cancel makes
  // progress return false. Taken down before it returns or throws.
  virtual void WithBatchProgress(bool /*adding*/, bool /*atOnce*/,
                                 const std::function<void(const BatchProgressFn&)>& work) {
    work({});
  }
  // A notice whose names scroll: `head`, then one line per name.
  virtual void ShowSummary(const std::string& /*caption*/, const std::string& /*head*/,
                           const std::vector<std::string>& /*lines*/) {}
};

// The context menu's items: the first while sealing is off, disabled with
// its reason added while no code is set; the next two while it is on; the
// list of the vault's files after them, always.
inline constexpr char kSealFilesItem[] = "Seal Files with the Access Code...";
inline constexpr char kNeedsCodeReason[] = " (set an access code first)";
inline constexpr char kStopSealingItem[] = "Stop Sealing";
inline constexpr char kSealVaultItem[] = "Seal the Files Already in the Vault";
inline constexpr char kVaultFilesItem[] = "Files in the Vault...";
// Last in either menu, disabled with its reason while no line is selected.
inline constexpr char kNeedsSelectionReason[] = " (select files in the list first)";
// The list screen's line on sealing.
inline constexpr char kSealingOnLine[] = "Sealing is on.";
inline constexpr char kSealingOffLine[] = "Sealing is off.";

// What the inside screen says when the recovery key has opened it.
inline constexpr char kNewCodeText[] =
    "The recovery key opened the Vault. Set a new access code now: type it twice and press "
    "\"Change!\".";
inline constexpr char kNewCodeCaption[] = "New Access Code";

// The inside screen's handlers: change the code, add a file, remove a file,
// clear the log, lock the vault again; and its context menu, which turns
// sealing on and off and seals the files already in the vault. Notices go to `boxes`, and so do
// store failures, which end a handler at their step.
class InsideScreen {
 public:
  InsideScreen(InsideView& view, Boxes& boxes, StoreContext& store)
      : view_(view), boxes_(boxes), store_(store) {}
  InsideScreen(const InsideScreen&) = delete;
  InsideScreen& operator=(const InsideScreen&) = delete;

  // The most names, and bytes of names, the list holds; the rest of a
  // larger index stay in the vault, unlisted on screen.
  static constexpr size_t kMostShownNames = 250000;
  static constexpr size_t kMostShownBytes = 64 << 20;

  // Lists the index, taking `read` (the tell-tale's lines, at start) in
  // place of reading it while the index is the file they came from.
  void FormCreate(IndexRead read = {});
  // Reads the index into the list afresh; throws what the store throws.
  void RefreshFileList();

  void Button1Click();  // "Change!"
  void Button2Click();  // "Browse..."
  void Button3Click();  // "Add to the Vault!"
  void Button4Click();  // "Remove From the Vault"
  // A double click on the list: the selected line goes into the remove
  // field; with none selected nothing happens.
  void removeitemdisplay();
  void Button5Click();  // "Clear Illegal Access Log"
  void Button6Click();  // "Lock The Vault [EXIT]"
  // Run once the screen is up after an entry with the recovery key: the
  // code was forgotten, so a new one is asked for at once, the focus in
  // its first box.
  void NewCodeFirst();

  // Names given at once (several chosen in Browse, a drop, the command
  // line, another process): gathered, offered in the "Add to the Vault" box,
  // done in one batch, told in one summary. `notLocal`: dropped things that
  // are no local file, named in the summary.
  void OfferNames(const std::vector<std::string>& names,
                  const std::vector<std::string>& notLocal = {});
  // The context menu's item and the Delete key: the selected lines, through
  // the "Remove from the Vault" box, in one batch.
  void RemoveSelectedClick();
  // Enter on the list: the current line goes into the remove field, as a
  // double click puts it.
  void ListEnter();
  // The window is in front again: the list is read afresh where another
  // window has changed the index since.
  void ScreenActivated();

  void ContextMenu();
  void StopSealingClick();  // "Stop Sealing"
  void SealVaultClick();    // "Seal the Files Already in the Vault"
  void VaultFilesClick();   // "Files in the Vault..."

 private:
  void LoadList(bool clearFirst, IndexRead read = {});
  void RunBatch(bool adding, const std::vector<BatchFile>& files,
                const std::vector<BatchFailure>& refused);

  InsideView& view_;
  Boxes& boxes_;
  StoreContext& store_;
  // The index as the list was last read from it, for ScreenActivated.
  std::optional<FileInfo> listedFrom_;
};

// The inside screen's keys by design name, for both front ends to wire in
// one loop.
struct InsideKey {
  const char* name;
  void (InsideScreen::*click)();
};
inline constexpr InsideKey kInsideKeys[] = {
    {"Button1", &InsideScreen::Button1Click}, {"Button2", &InsideScreen::Button2Click},
    {"Button3", &InsideScreen::Button3Click}, {"Button4", &InsideScreen::Button4Click},
    {"Button5", &InsideScreen::Button5Click}, {"Button6", &InsideScreen::Button6Click},
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_INSIDE_SCREEN_H_
