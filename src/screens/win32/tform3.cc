#include <cwchar>
#include <utility>

#include "screens/win32/context_menu.h"
#include "screens/win32/progress_box.h"
#include "screens/win32/screens.h"
#include "screens/win32/secret_box.h"
#include "screens/win32/text.h"
#include "store/index/vault_index.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

namespace {

bool HoldsName(InsideField field) {
  return field == InsideField::addthisfilename || field == InsideField::removethisfilename;
}

// A line cut at the bound shows its first bytes and that it goes on; one of
// exactly the longest length is whole.
std::wstring Shown(const std::string& bytes) {
  if (!IsCutIndexLine(bytes)) return Wide(bytes);
  return Wide(bytes.substr(0, kLongestIndexLine)) + L'\u2026';
}

}  // namespace

namespace {

// Posted once the screen is in front again, so that the list is read after
// the activation is through rather than inside it.
constexpr UINT kActivated = WM_APP + 2;

}  // namespace

TForm3::TForm3(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm3, {kFileListName}), logic_(*this, boxes, store) {
  for (const InsideKey& key : kInsideKeys) {
    OnClick(key.name, [this, click = key.click] { (logic_.*click)(); });
  }
  OnDoubleClick(kFileListName, [this] { logic_.removeitemdisplay(); });
  OnListLine(kFileListName, [this](int row) { return ShownLine(row); });
  OnContextMenu([this](POINT at) {
    menuAt_ = at;
    logic_.ContextMenu();
  });
  // The close box locks the vault as "Lock The Vault [EXIT]" does.
  OnCloseBox([this] { logic_.Button6Click(); });
  OnKey(kFileListName, [this](WPARAM key) { return ListKey(key); });
  DragAcceptFiles(Handle(), TRUE);
  OnMessage(WM_DROPFILES, [this](WPARAM wp, LPARAM) { DropFiles(reinterpret_cast<HDROP>(wp)); });
  OnMessage(WM_ACTIVATE, [this](WPARAM wp, LPARAM) {
    if (LOWORD(wp) != WA_INACTIVE) PostMessageW(Handle(), kActivated, 0, 0);
  });
  OnMessage(kActivated, [this](WPARAM, LPARAM) {
    // Not while a box of its own is up over it: that box's end brings the
    // screen to the front again.
    if (IsWindowVisible(Handle()) && IsWindowEnabled(Handle())) logic_.ScreenActivated();
  });
}

std::string TForm3::FieldText(InsideField field) const {
  const std::wstring text = Text(DesignName(field));
  const auto set = setBytes_.find(field);
  if (set != setBytes_.end() && set->second.shown == text) return set->second.bytes;
  return Utf8(text);
}

Secret TForm3::CodeText(InsideField field) const {
  return SecretBoxText(Control(DesignName(field)));
}

void TForm3::FocusField(InsideField field) { SetFocus(Control(DesignName(field))); }

void TForm3::SetFieldText(InsideField field, const std::string& text) {
  setBytes_.erase(field);
  if (!HoldsName(field)) {
    SetSecretBoxText(Control(DesignName(field)), Secret(text));
    return;
  }
  if (text.empty()) {
    SetText(DesignName(field), Wide(text));
    return;
  }
  std::wstring shown = Shown(text);
  SetText(DesignName(field), shown);
  // What the box holds now, as it reads it back (an edit box keeps no NUL).
  setBytes_[field] = {text, Text(DesignName(field))};
}

void TForm3::ClearList() {
  SendMessageW(Control(kFileListName), LB_RESETCONTENT, 0, 0);
  lines_ = IndexLines();
}

void TForm3::AddListLines(IndexLines lines) {
  lines_.Take(std::move(lines));
  SetListCount(kFileListName, static_cast<int>(lines_.Count()));
}

std::wstring TForm3::ShownLine(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= lines_.Count()) return {};
  std::wstring shown = Shown(std::string(lines_.Line(static_cast<size_t>(row))));
  // What a list box keeping the string would hold: up to its first NUL.
  shown.resize(std::wcslen(shown.c_str()));
  return shown;
}

int TForm3::ListCount() const {
  return static_cast<int>(SendMessageW(Control(kFileListName), LB_GETCOUNT, 0, 0));
}

int TForm3::SelectedRow() const {
  // A double click selects its line and makes it the current one; with
  // others selected beside it, that line is the one meant.
  HWND list = Control(kFileListName);
  const int current = CurrentRow();
  if (current >= 0 && SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(current), 0) > 0) {
    return current;
  }
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

int TForm3::CurrentRow() const {
  HWND list = Control(kFileListName);
  const LRESULT caret = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
  return caret == LB_ERR || caret >= SendMessageW(list, LB_GETCOUNT, 0, 0)
             ? -1
             : static_cast<int>(caret);
}

std::string TForm3::ListLine(int row) const {
  return row >= 0 && static_cast<size_t>(row) < lines_.Count()
             ? std::string(lines_.Line(static_cast<size_t>(row)))
             : std::string();
}

bool TForm3::ExecuteOpenDialog() { return addfile.Execute(Handle()); }

std::string TForm3::OpenDialogFileName() const { return Utf8(addfile.FileName()); }

void TForm3::WithProgress(const std::string& fileName,
                          const std::function<void(const ProgressFn&)>& work) {
  LongWork progress(Wide(fileName), Handle());
  work(progress.Callback());
}

void TForm3::CloseScreen() { Close(); }

int TForm3::ShowMenu(const Menu& menu) { return ShowContextMenu(Handle(), menu, menuAt_); }

void TForm3::ShowSealing() { Form5->ShowModal(Handle()); }

void TForm3::ShowVaultFiles(const VaultFiles& files) { Form8->ShowFiles(files, Handle()); }
