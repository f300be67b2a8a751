#pragma once
// The slide lock's track without the widget: the operator drags a 35-pixel button along the
// track; releasing it at the right end locks the screen, releasing it after it last touched the
// left end unlocks. A drag that loses the mouse (another window takes it, the track hides) ends
// without a message, so the operator is never left with a held drag.
namespace kv {

class SlideTrack {
public:
    static constexpr int kButtonSize = 35;
    enum class Release { None, Lock, Unlock };

    // The track's client left and right edges.
    SlideTrack(int clientLeft, int clientRight) : left_(clientLeft), right_(clientRight) {}
    void SetClient(int clientLeft, int clientRight) {
        left_ = clientLeft;
        right_ = clientRight;
    }

    // A press on the button whose left edge is at buttonX, the cursor at cursorX.
    void Press(int cursorX, int buttonX);
    bool Dragging() const { return dragging_; }
    // A drag step: the button's new left edge, kept between the ends.
    int Move(int cursorX);
    // The release: what the owner is told.
    Release Up(int cursorX);
    // The drag ends without a message.
    void Cancel();
    // The button's start position (the unlock dialog puts it back after an unlock).
    int HomeX() const { return left_ + 3; }
    int ButtonX() const { return x_; }
    void Reset() { x_ = HomeX(); }

private:
    int left_, right_;
    int grabX_ = 0;
    int x_ = 0;
    bool dragging_ = false;
    bool endReached_ = false;
    bool atLeft_ = true;
    bool atRight_ = false;
};

}  // namespace kv
