// The inside screen's context menu: sealing on and off, the files already
// in the vault sealed in one pass, the list of the vault's files, and the
// selected files taken out.
#include "screens/inside_screen.h"
#include "shell/handler.h"
#include "store/vault/sealing.h"

namespace tresoria {

// The sealing state and the selection are read again each time the menu opens. A different menu is
// built for sealing off (three items) and sealing on (four items), so the same position means a
// different item in each. An index that matches no case does nothing.
void InsideScreen::ContextMenu() {
  RunHandler(boxes_, [this] {
    const SealingState state = ReadSealingState(store_);
    const bool selected = !view_.SelectedRows().empty();
    // A disabled item carries its reason in its text, for example "Remove the Selected Files From
    // the Vault (select files in the list first)".
    const MenuItem removeSelected =
        selected ? MenuItem{kRemoveSelectedItem, true}
                 : MenuItem{std::string(kRemoveSelectedItem) + kNeedsSelectionReason, false};
    if (!state.on) {
      const Menu menu{state.codeSet
                          ? MenuItem{kSealFilesItem, true}
                          : MenuItem{std::string(kSealFilesItem) + kNeedsCodeReason, false},
                      MenuItem{kVaultFilesItem, true}, removeSelected};
      switch (view_.ShowMenu(menu)) {
        case 0:
          // Each handler checks the condition that disabled its item again, so choosing a disabled
          // position has no effect.
          if (state.codeSet) view_.ShowSealing();
          break;
        case 1:
          VaultFilesClick();
          break;
        case 2:
          if (selected) RemoveSelectedClick();
          break;
      }
      return;
    }
    // With sealing on, the menu gains a leading item, so "Files in the Vault" moves to index 2 and
    // removal to index 3.
    switch (view_.ShowMenu({{kStopSealingItem, true},
                            {kSealVaultItem, true},
                            {kVaultFilesItem, true},
                            removeSelected})) {
      case 0:
        StopSealingClick();
        break;
      case 1:
        SealVaultClick();
        break;
      case 2:
        VaultFilesClick();
        break;
      case 3:
        if (selected) RemoveSelectedClick();
        break;
    }
  });
}

void InsideScreen::VaultFilesClick() {
  RunHandler(boxes_, [this] { view_.ShowVaultFiles(ListVaultFiles(store_)); });
}

void InsideScreen::StopSealingClick() {
  RunHandler(boxes_, [this] {
    StopSealing(store_);
    boxes_.ShowNotice(
        "Files added from now on are shifted again; sealed files stay sealed until taken out.",
        "Sealing Stopped");
  });
}

void InsideScreen::SealVaultClick() {
  RunHandler(boxes_, [this] {
    // The store calls this wrapper once per file, so each file runs inside its own WithProgress
    // display.
    const SealPassResult result = SealFilesInVault(
        store_,
        [this](const std::string& name, const std::function<void(const ProgressFn&)>& work) {
          view_.WithProgress(name, work);
        });
    // The list is read again before any message, so it shows the pass's changes behind the boxes.
    // If the refresh throws, RunHandler reports that instead and neither notice appears.
    RefreshFileList();
    if (!result.failed.empty()) {
      std::string text = "These files stay as they were:";
      for (const std::string& failure : result.failed) text += "\r\n" + failure;
      boxes_.ShowError(text);
    }
    // One sealed file gives "1 file sealed", and three give "3 files sealed".
    const std::string sealed =
        std::to_string(result.sealed) + (result.sealed == 1 ? " file" : " files") + " sealed";
    // A cancelled pass keeps the files it has already sealed; the count tells how many.
    if (result.cancelled) {
      boxes_.ShowNotice(sealed + " before the Cancel; the others stay shifted.", "Cancelled");
    } else {
      boxes_.ShowNotice(sealed + ".", "Sealed Files");
    }
  });
}

}  // namespace tresoria
