// The list of the vault's files.
#include <cwchar>

#include "screens/win32/screens.h"
#include "screens/win32/text.h"

using namespace tresoria;

TForm8* Form8 = nullptr;

TForm8::TForm8() : FormWindow(design::kTForm8) {
  OnClick("Button1", [this] { Close(); });
  OnListLine("FileStates", [this](int row) {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)]
                                                               : std::wstring();
  });
}

void TForm8::ShowFiles(const VaultFiles& files, HWND owner) {
  rows_.clear();
  rows_.reserve(files.rows.size());
  for (const VaultFileRow& row : files.rows) {
    std::wstring name = Wide(row.name);
    // What a list box keeping the string would hold: up to its first NUL.
    name.resize(std::wcslen(name.c_str()));
    rows_.push_back(name + L'\t' + Wide(row.state));
  }
  SetListCount("FileStates", static_cast<int>(rows_.size()));
  SetText("SealingLine", Wide(files.sealingOn ? kSealingOnLine : kSealingOffLine));
  ShowModal(owner);
}
