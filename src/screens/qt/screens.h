#ifndef TRESORIA_SCREENS_QT_SCREENS_H_
#define TRESORIA_SCREENS_QT_SCREENS_H_

#include "shell/boxes.h"
#include "store/hold/context.h"
#include "store/index/vault_index.h"

namespace tresoria {

// Creates the four screens in the start-up order, access, About, inside,
// Help, each running its creation handler (the access screen's check takes
// `ahead`, the reads begun at start, and hands its lines to the inside
// screen's list), then the sealing boxes (the
// Sealing screen, the recovery key shown, the recovery key asked for) and the
// list of the vault's files; a failure there is reported
// and start-up goes on. Their notices and failures go to `boxes`. REQUIRES: a QApplication; `store`
// and `boxes` outlive the screens.
void CreateScreens(StoreContext& store, Boxes& boxes, IndexReadAhead ahead = {});

// Deletes them again (the program ends instead; tests start afresh).
void DestroyScreens();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_SCREENS_H_
