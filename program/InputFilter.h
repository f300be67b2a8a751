#pragma once
// The application's input filter, as a rule without widgets: once the shut-down has begun all
// operator input is dropped; while the screen is locked, mouse input outside the unlock dialog
// is dropped, and a press there first brings the unlock dialog forward. Keyboard input is not
// this filter's (the main frame has its own).
namespace kv {

enum class InputKind {
    kButtonPress,  // left press, left double click, right press
    kOtherMouse,   // every other mouse event, moves over the frame included
    kKeyboard,
    kOther,  // not operator input
};

struct InputDecision {
    bool eat = false;
    bool showUnlockDialog = false;
};

InputDecision FilterInput(bool shuttingDown, bool screenLocked, InputKind kind, bool insideUnlockDialog);

}  // namespace kv
