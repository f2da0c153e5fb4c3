#include "screens/win32/progress_box.h"
#include "screens/win32/screens.h"
#include "screens/win32/text.h"
#include "shell/win32/win32_boxes.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

namespace {

const char* FieldName(InsideField field) {
  switch (field) {
    case InsideField::New:
      return "New";
    case InsideField::NewVerified:
      return "NewVerified";
    case InsideField::addthisfilename:
      return "addthisfilename";
    case InsideField::removethisfilename:
      break;
  }
  return "removethisfilename";
}

}  // namespace

TForm3::TForm3(StoreContext& store) : FormWindow(design::kTForm3), logic_(*this, store) {
  OnClick("Button1", [this] { logic_.Button1Click(); });
  OnClick("Button2", [this] { logic_.Button2Click(); });
  OnClick("Button3", [this] { logic_.Button3Click(); });
  OnClick("Button4", [this] { logic_.Button4Click(); });
  OnClick("Button5", [this] { logic_.Button5Click(); });
  OnClick("Button6", [this] { logic_.Button6Click(); });
  OnDoubleClick("FileList", [this] { logic_.removeitemdisplay(); });
  // The close box locks the vault as "Lock The Vault [EXIT]" does.
  OnCloseBox([this] { logic_.Button6Click(); });
}

std::string TForm3::FieldText(InsideField field) const { return Utf8(Text(FieldName(field))); }

void TForm3::SetFieldText(InsideField field, const std::string& text) {
  SetText(FieldName(field), Wide(text));
}

void TForm3::ClearList() { SendMessageW(Control("FileList"), LB_RESETCONTENT, 0, 0); }

void TForm3::AddListLines(const std::vector<std::string>& lines) {
  HWND list = Control("FileList");
  // One repaint for the whole lot, not one per line.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  for (const std::string& line : lines) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

int TForm3::ListCount() const {
  return static_cast<int>(SendMessageW(Control("FileList"), LB_GETCOUNT, 0, 0));
}

int TForm3::SelectedRow() const {
  const LRESULT row = SendMessageW(Control("FileList"), LB_GETCURSEL, 0, 0);
  return row == LB_ERR ? -1 : static_cast<int>(row);
}

std::string TForm3::ListLine(int row) const {
  HWND list = Control("FileList");
  const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (n == LB_ERR) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return Utf8(text);
}

bool TForm3::ExecuteOpenDialog() { return addfile.Execute(Handle()); }

std::string TForm3::OpenDialogFileName() const { return Utf8(addfile.FileName()); }

void TForm3::WithProgress(const std::string& fileName,
                          const std::function<void(const ProgressFn&)>& work) {
  LongWork progress(Wide(fileName), Handle());
  work(progress.Callback());
}

void TForm3::CloseScreen() { Close(); }

void TForm3::ShowNotice(const std::string& text, const std::string& caption) {
  ProgramWin32Boxes().ShowNotice(text, caption);
}

void TForm3::ShowError(const std::string& text) { ProgramWin32Boxes().ShowError(text); }
