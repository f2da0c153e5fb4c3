#include "screens/win32/batch_progress.h"

#include "screens/inside_screen.h"
#include "screens/win32/text.h"

namespace tresoria {
namespace {

constexpr ULONGLONG kShowAfterMs = 1000;
// The line and the bar are drawn afresh at most this often: a batch of small
// files would otherwise spend its time repainting.
constexpr ULONGLONG kRedrawMs = 50;

}  // namespace

BatchWork::BatchWork(bool adding, bool atOnce, HWND owner)
    : adding_(adding), atOnce_(atOnce), owner_(owner), start_(GetTickCount64()) {}

BatchProgressFn BatchWork::Callback() {
  return [this](const BatchProgress& at) { return Step(at); };
}

bool BatchWork::Step(const BatchProgress& at) {
  const ULONGLONG now = GetTickCount64();
  if (!box_) {
    if (!atOnce_ && now - start_ < kShowAfterMs) return true;
    box_ = std::make_unique<CancelBox>(L"TresoriaProgress", Wide(BatchProgressText(adding_, at)),
                                       /*path=*/true, /*bar=*/true, owner_);
    shownAt_ = at.at;
    drawn_ = now;
    box_->SetProgress(at.doneBytes, at.totalBytes);
  } else if (now - drawn_ >= kRedrawMs) {
    if (at.at != shownAt_) {
      box_->SetText(Wide(BatchProgressText(adding_, at)));
      shownAt_ = at.at;
    }
    box_->SetProgress(at.doneBytes, at.totalBytes);
    drawn_ = now;
  }
  // Lets the box repaint and take the Cancel key between files and blocks.
  return box_->Pump();
}

}  // namespace tresoria
