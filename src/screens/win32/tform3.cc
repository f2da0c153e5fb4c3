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

TForm3::TForm3(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm3), logic_(*this, boxes, store) {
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
  const LRESULT row = SendMessageW(Control(kFileListName), LB_GETCURSEL, 0, 0);
  return row == LB_ERR ? -1 : static_cast<int>(row);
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
