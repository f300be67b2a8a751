// The application's input filter as a table.
#include <gtest/gtest.h>

#include "program/InputFilter.h"

namespace {

using kv::InputKind;

TEST(InputFilter, LockAndShutDownDropInputAsTheyShould) {
    // Each row gives the inputs (shutting down, locked, input kind, whether the pointer is inside)
    // and the expected eat and show-dialog answers. Only a locked, not-shutting-down button press
    // outside shows the unlock dialog. While shutting down, keyboard and button input are eaten
    // even inside, and kOther passes.
    struct Case {
        bool shuttingDown, locked;
        InputKind kind;
        bool inside, eat, show;
    } cases[] = {
        {false, false, InputKind::kButtonPress, false, false, false},
        {false, true, InputKind::kButtonPress, false, true, true},
        {false, true, InputKind::kButtonPress, true, false, false},
        {false, true, InputKind::kOtherMouse, false, true, false},
        {false, true, InputKind::kOtherMouse, true, false, false},
        {false, true, InputKind::kKeyboard, false, false, false},
        {false, true, InputKind::kOther, false, false, false},
        {true, false, InputKind::kKeyboard, false, true, false},
        {true, true, InputKind::kButtonPress, true, true, false},
        {true, false, InputKind::kOther, false, false, false},
    };
    for (const auto& c : cases) {
        const auto d = kv::FilterInput(c.shuttingDown, c.locked, c.kind, c.inside);
        // On failure the four inputs are printed run together, so the failing row can be told
        // apart.
        EXPECT_EQ(d.eat, c.eat) << c.shuttingDown << c.locked << static_cast<int>(c.kind) << c.inside;
        EXPECT_EQ(d.showUnlockDialog, c.show)
            << c.shuttingDown << c.locked << static_cast<int>(c.kind) << c.inside;
    }
}

}  // namespace
