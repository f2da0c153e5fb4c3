#include "screens/win32/progress_box.h"

namespace tresoria {

LongWork::LongWork(std::wstring fileName, HWND owner)
    : fileName_(std::move(fileName)), owner_(owner) {}

ProgressFn LongWork::Callback() {
  return [this](uint64_t done, uint64_t total) { return Step(done, total); };
}

bool LongWork::Step(uint64_t done, uint64_t total) {
  if (total < kLongWorkBytes) return true;
  if (!box_) {
    box_ = std::make_unique<CancelBox>(L"TresoriaProgress", fileName_, /*path=*/true,
                                       /*bar=*/true, owner_);
  }
  box_->SetProgress(done, total);
  // Lets the box repaint and take the Cancel key between blocks.
  return box_->Pump();
}

}  // namespace tresoria
