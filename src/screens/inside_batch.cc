// Many files at once: the boxes, the batch and its summary.
#include "screens/inside_screen.h"

namespace tresoria {

const char* BatchKeyText(BatchChoice key) {
  switch (key) {
    case BatchChoice::kAdd:
      return "Add";
    case BatchChoice::kTakeOut:
      return "Take Out";
    case BatchChoice::kRemove:
      return "Remove";
    case BatchChoice::kCancel:
      break;
  }
  return "Cancel";
}

std::string BatchProgressText(bool adding, const BatchProgress& at) {
  return std::string(adding ? "Adding " : "Removing ") + std::to_string(at.at + 1) + " of " +
         std::to_string(at.count) + ": " + std::string(at.name);
}

// Interim bodies, until the batch screens land.
void InsideScreen::OfferNames(const std::vector<std::string>&, const std::vector<std::string>&) {}
void InsideScreen::RemoveSelectedClick() {}
void InsideScreen::ListEnter() { removeitemdisplay(); }
void InsideScreen::ScreenActivated() {}

}  // namespace tresoria
