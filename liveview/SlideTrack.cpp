/*
 * Follows a drag of the slide-lock button. Press stores the grab offset, Move clamps the button
 * between the track's ends and records which end it touched last, and Up turns that into Lock or
 * Unlock.
 */
#include "liveview/SlideTrack.h"

namespace kv {

void SlideTrack::Press(int cursorX, int buttonX) {
    dragging_ = true;
    grabX_ = cursorX - buttonX;
    x_ = buttonX;
}

int SlideTrack::Move(int cursorX) {
    if (!dragging_) return x_;
    int x = cursorX - grabX_;
    if (x < left_) {
        // The left clamp puts the button at HomeX.
        x = left_ + 3;
        endReached_ = true;
        atLeft_ = true;
        atRight_ = false;
    }
    // With left 0 and right 200, x = 170 gives 205 > 195, so the button stops at 200 - 35 - 3 =
    // 162.
    if (x + kButtonSize > right_ - 5) {
        x = right_ - kButtonSize - 3;
        endReached_ = true;
        atRight_ = true;
        atLeft_ = false;
    }
    x_ = x;
    return x_;
}

SlideTrack::Release SlideTrack::Up(int cursorX) {
    if (!dragging_) return Release::None;
    dragging_ = false;
    Release r = Release::None;
    if (endReached_) {
        // Lock needs the cursor to still be past the right limit at release. atLeft_ and atRight_
        // outlive the drag; only endReached_ is cleared.
        if (atRight_ && cursorX - grabX_ + kButtonSize > right_ - 5) r = Release::Lock;
        if (atLeft_) r = Release::Unlock;
        endReached_ = false;
    }
    return r;
}

void SlideTrack::Cancel() {
    dragging_ = false;
    endReached_ = false;
}

}  // namespace kv
