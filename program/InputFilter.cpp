/*
 * Decides, for each event, whether to eat it and whether to raise the unlock dialog. The shut-down
 * state is checked first, then the screen lock.
 */
#include "program/InputFilter.h"

namespace kv {

InputDecision FilterInput(bool shuttingDown, bool screenLocked, InputKind kind, bool insideUnlockDialog) {
    // During shut-down every operator kind, keyboard included, is eaten; only kOther passes, and
    // the dialog is never raised.
    if (shuttingDown) return {kind != InputKind::kOther, false};
    if (!screenLocked || insideUnlockDialog) return {};
    switch (kind) {
        case InputKind::kButtonPress:
            return {true, true};
        case InputKind::kOtherMouse:
            return {true, false};
        default:
            return {};
    }
}

}  // namespace kv
