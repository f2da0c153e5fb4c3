// The inside screen's ways with many files at once: several chosen, a drop,
// the list's extended selection, the batch's boxes.
#include <string>
#include <vector>

#include "screens/win32/batch_box.h"
#include "screens/win32/batch_progress.h"
#include "screens/win32/screens.h"
#include "screens/win32/text.h"

using namespace tresoria;

namespace {

// Each name the drop holds, whole, in its order; the drop is finished.
std::vector<std::string> DroppedNames(HDROP drop) {
  std::vector<std::string> names;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    if (!name.empty()) names.push_back(Utf8(name));
  }
  DragFinish(drop);
  return names;
}

}  // namespace

std::vector<std::string> TForm3::OpenDialogFileNames() const {
  std::vector<std::string> names;
  for (const std::wstring& name : addfile.FileNames()) names.push_back(Utf8(name));
  return names;
}

std::vector<int> TForm3::SelectedRows() const {
  HWND list = Control(kFileListName);
  const LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
  if (count == LB_ERR || count <= 0) return {};
  std::vector<int> rows(static_cast<size_t>(count));
  rows.resize(static_cast<size_t>(SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                               reinterpret_cast<LPARAM>(rows.data()))));
  return rows;
}

void TForm3::DropFiles(HDROP drop) {
  std::vector<std::string> names = DroppedNames(drop);
  // A drop while a box is up over the screen, or the screen is down, is
  // not taken: the work at hand comes first.
  if (names.empty() || !IsWindowVisible(Handle()) || !IsWindowEnabled(Handle())) return;
  SetForegroundWindow(Handle());
  logic_.OfferNames(names);
}

bool TForm3::ListKey(WPARAM key) {
  if (key == VK_DELETE) {
    logic_.RemoveSelectedClick();
    return true;
  }
  if (key == VK_RETURN) {
    logic_.ListEnter();
    return true;
  }
  if (key == 'A' && GetKeyState(VK_CONTROL) < 0) {
    SendMessageW(Control(kFileListName), LB_SETSEL, TRUE, -1);
    return true;
  }
  return false;
}

BatchChoice TForm3::AskBatch(const BatchBox& box) {
  BatchBoxContent content{Wide(box.caption), Wide(box.text), Wide(box.caption), {}, {}, {}};
  for (BatchChoice key : box.keys) content.keys.push_back(Wide(BatchKeyText(key)));
  const int chosen = AskBatchBox(Handle(), content);
  return chosen < 0 ? BatchChoice::kCancel : box.keys[static_cast<size_t>(chosen)];
}

void TForm3::WithBatchProgress(bool adding, bool atOnce,
                               const std::function<void(const BatchProgressFn&)>& work) {
  BatchWork progress(adding, atOnce, Handle());
  work(progress.Callback());
}

void TForm3::ShowSummary(const std::string& caption, const std::string& head,
                         const std::vector<std::string>& lines) {
  BatchBoxContent content{Wide(caption),        Wide(head), Wide(caption), {},
                          L"Files and reasons", {L"OK"}};
  for (const std::string& line : lines) content.lines.push_back(Wide(line));
  AskBatchBox(Handle(), content);
}
