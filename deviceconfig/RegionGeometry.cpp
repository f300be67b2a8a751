/*
 * Holds the motion-area editor's state and the mask and sensitivity conversions. RegionEditorModel
 * keeps each area twice: a window rectangle in client pixels for drawing and a picture rectangle
 * in the device frame. AddRegion and LoadAreas enter areas from the picture side, Press, Move and
 * Release build one from the mouse side, and Resize rebuilds window rectangles from picture ones.
 * The mask functions map between window pixels and a size code's mask frame through MaskFrameOf
 * and MaskScales, and the sensitivity pair converts between the stored 0-100 and the shown 1-16.
 */
#include "deviceconfig/RegionGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kv::cfg {
namespace {

// a * b / c in integers, 0 for an empty divisor (a region whose frame is still unknown).
int Scale(int a, int b, int c) {
    // The product is taken in 64 bits so a coordinate times a frame size cannot overflow int; the
    // division truncates toward zero, e.g. Scale(101, 352, 704) gives 50.
    return c == 0 ? 0 : static_cast<int>(static_cast<long long>(a) * b / c);
}

// Scales x edges by the widths and y edges by the heights; e.g. {100, 50, 300, 200} from 704 x 576
// to 352 x 288 gives {50, 25, 150, 100}.
IntRect ScaleRect(const IntRect& r, int toWidth, int toHeight, int fromWidth, int fromHeight) {
    return {Scale(r.left, toWidth, fromWidth), Scale(r.top, toHeight, fromHeight),
            Scale(r.right, toWidth, fromWidth), Scale(r.bottom, toHeight, fromHeight)};
}

// A plain narrowing to 16 bits: values outside 0-65535 keep only their low bits.
std::uint16_t U16(int v) {
    return static_cast<std::uint16_t>(v);
}

}  // namespace

void RegionEditorModel::AddRegion(int left, int top, int right, int bottom, int pictureWidth,
                                  int pictureHeight) {
    // The editor's picture size is taken even when the area itself is then skipped.
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    if ((left == 0 && right == 0) || (top == 0 && bottom == 0)) return;
    if (pictureWidth <= 0 || pictureHeight <= 0) return;
    EditorRegion r;
    r.picture = {left, top, right, bottom};
    r.pictureWidth = pictureWidth;
    r.pictureHeight = pictureHeight;
    // With a client area of 0 x 0 (before the first Resize) the window rectangle scales to all
    // zeros until Resize recomputes it from the picture rectangle.
    r.window = ScaleRect(r.picture, clientWidth_, clientHeight_, pictureWidth, pictureHeight);
    r.windowWidth = clientWidth_;
    r.windowHeight = clientHeight_;
    r.finished = true;
    regions_.push_back(r);
}

void RegionEditorModel::SelectAll() {
    regions_.clear();
    const int w = pictureWidth_, h = pictureHeight_;
    // Inset 5 pixels from the left, top and bottom and 20 from the right; on a 704 x 576 picture
    // that is {5, 5, 684, 571}. With a picture size of 0 or less AddRegion adds nothing and the
    // list is left empty.
    AddRegion(5, 5, w - 20, h - 5, w, h);
}

AreaRecords RegionEditorModel::GetRegions(AreaRecords prepared) const {
    // Only as many slots as both the list and the array hold are written, so areas past the fourth
    // are dropped and slots past the last area keep what `prepared` carried in.
    const std::size_t n = std::min(regions_.size(), prepared.size());
    for (std::size_t i = 0; i < n; ++i) {
        const IntRect& p = regions_[i].picture;
        // The device form is origin plus size, so the picture rectangle's right and bottom become
        // width and height.
        prepared[i] = {U16(p.left), U16(p.top), U16(p.Width()), U16(p.Height())};
    }
    return prepared;
}

void RegionEditorModel::LoadAreas(const AreaRecords& areas, int pictureWidth, int pictureHeight) {
    ClearRegions();
    // The picture size is set even for a block with no areas, so later mouse areas are converted
    // into this frame.
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    for (const MotionArea& a : areas)
        if (a.width != 0 && a.height != 0)
            AddRegion(a.x, a.y, a.x + a.width, a.y + a.height, pictureWidth, pictureHeight);
}

IntRect RegionEditorModel::ToPicture(const IntRect& window) const {
    // Maps from the current client size to the editor's picture size; a client width or height of
    // 0 makes Scale give 0 on that axis.
    return ScaleRect(window, pictureWidth_, pictureHeight_, clientWidth_, clientHeight_);
}

void RegionEditorModel::Resize(int width, int height) {
    // Negative sizes are held at 0, which makes DrawnRects return nothing and Move ignore every
    // point.
    clientWidth_ = std::max(0, width);
    clientHeight_ = std::max(0, height);
    for (EditorRegion& r : regions_) {
        r.windowWidth = clientWidth_;
        r.windowHeight = clientHeight_;
        // An area pressed but never dragged has no picture frame yet: its window rectangle stays.
        if (r.pictureWidth > 0 && r.pictureHeight > 0)
            r.window = ScaleRect(r.picture, clientWidth_, clientHeight_, r.pictureWidth, r.pictureHeight);
    }
}

void RegionEditorModel::Press(int x, int y) {
    // A press starts a zero-size drag at the point; unfinished areas left by an earlier press are
    // dropped before a new one is appended.
    drag_ = {x, y, x, y};
    dragging_ = true;
    pressStarted_ = false;
    std::erase_if(regions_, [](const EditorRegion& r) { return !r.finished; });
    // With four finished areas the press still tracks the drag but appends nothing, so
    // pressStarted_ stays false and Release completes nothing.
    if (static_cast<int>(regions_.size()) >= kMaxDrawn) return;
    EditorRegion r;
    r.window = drag_;
    r.windowWidth = clientWidth_;
    r.windowHeight = clientHeight_;
    regions_.push_back(r);
    pressStarted_ = true;
}

void RegionEditorModel::Move(int x, int y, bool leftDown) {
    // Points outside the half-open client area are ignored without updating the drag.
    if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_) return;
    drag_.right = x;
    drag_.bottom = y == 0 ? 1 : y;
    // A move reported without the left button ends the drag; only a new Press sets dragging_
    // again.
    if (!leftDown) dragging_ = false;
    // Only the unfinished area appended by the last press follows the drag; its picture rectangle
    // is taken in the current picture frame.
    if (!dragging_ || regions_.empty() || regions_.back().finished) return;
    EditorRegion& last = regions_.back();
    last.window = drag_;
    last.picture = ToPicture(drag_);
    last.pictureWidth = pictureWidth_;
    last.pictureHeight = pictureHeight_;
}

void RegionEditorModel::Release() {
    const bool wasStarted = pressStarted_;
    dragging_ = false;
    pressStarted_ = false;
    // A refused drag leaves its area unfinished in the list, still drawn by DrawnRects, until the
    // next Press removes it.
    if (drag_.Width() < kMinDrag || drag_.Height() < kMinDrag || !wasStarted || regions_.empty()) return;
    EditorRegion& last = regions_.back();
    // With the list full, an area whose window rectangle is still empty is removed instead of
    // finished.
    if (static_cast<int>(regions_.size()) == kMaxDrawn) {
        if (last.window.Width() == 0 || last.window.Height() == 0) {
            regions_.pop_back();
            return;
        }
        if (last.finished) return;
    }
    if (last.finished) return;
    // The window rectangle comes from the final drag and the picture rectangle is converted from
    // it, so Resize can later rebuild the window side.
    last.windowWidth = clientWidth_;
    last.windowHeight = clientHeight_;
    last.window = drag_;
    last.picture = ToPicture(drag_);
    last.pictureWidth = pictureWidth_;
    last.pictureHeight = pictureHeight_;
    last.finished = true;
}

void RegionEditorModel::DoubleClick(int x, int y) {
    // Areas are tried in list order and at most one is removed: the first that is under 5 pixels
    // wide or high, or whose window rectangle (half-open on the right and bottom) holds the point.
    for (auto it = regions_.begin(); it != regions_.end(); ++it) {
        const IntRect& w = it->window;
        const bool tiny = std::abs(w.Width()) < 5 || std::abs(w.Height()) < 5;
        const bool inside = x >= w.left && x < w.right && y >= w.top && y < w.bottom;
        if (tiny || inside) {
            regions_.erase(it);
            return;
        }
    }
}

std::vector<IntRect> RegionEditorModel::DrawnRects(int targetWidth, int targetHeight) const {
    std::vector<IntRect> out;
    // Window rectangles are in client pixels, so an empty client area leaves nothing to scale
    // from.
    if (clientWidth_ <= 0 || clientHeight_ <= 0) return out;
    out.reserve(regions_.size());
    for (const EditorRegion& r : regions_)
        out.push_back(ScaleRect(r.window, targetWidth, targetHeight, clientWidth_, clientHeight_));
    return out;
}

// --- Privacy masks ---

std::optional<MaskFrame> MaskFrameOf(int sizeCode) {
    // perPixel gives how many mask units one picture pixel spans; e.g. code 3 maps a 176 x 144
    // picture onto a 704 x 576 frame at 4 units per pixel.
    switch (sizeCode) {
        case 1:
            return MaskFrame{704, 576, 704, 576, 1, 1};
        case 2:
            return MaskFrame{704, 576, 352, 288, 2, 2};
        case 3:
            return MaskFrame{704, 576, 176, 144, 4, 4};
        case 4:
            return MaskFrame{1280, 1440, 1280, 720, 1, 2};
        default:
            return std::nullopt;
    }
}

MaskScales ScalesFor(int sizeCode, int clientWidth, int clientHeight, MaskScales previous) {
    const auto frame = MaskFrameOf(sizeCode);
    if (!frame) return previous;
    // Window pixels per picture pixel; e.g. a 352 x 288 client for code 2 gives 1.0 on each axis.
    return {static_cast<float>(clientWidth) / static_cast<float>(frame->pictureWidth),
            static_cast<float>(clientHeight) / static_cast<float>(frame->pictureHeight)};
}

MaskRect MaskFromDrag(int startX, int startY, int currentX, int currentY, int clientWidth, int clientHeight,
                      int sizeCode, MaskScales scales) {
    const auto frame = MaskFrameOf(sizeCode);
    // Non-positive scales give the empty area, the same as an unknown code.
    if (!frame || scales.horizontal <= 0.0f || scales.vertical <= 0.0f) return {};
    // The window keeps the mouse while a button is down, so points may lie outside it.
    const auto toFrameX = [&](int x) {
        x = std::clamp(x, 0, std::max(0, clientWidth));
        // Window to picture is a division by the scale, picture to mask frame a multiplication by
        // perPixelX; e.g. code 2 in a 704-wide client (scale 2.0) maps x = 101 to 2 * 101 / 2.0 =
        // 101.
        const int v = static_cast<int>(static_cast<float>(frame->perPixelX * x) / scales.horizontal);
        return std::clamp(v, 0, frame->width);
    };
    const auto toFrameY = [&](int y) {
        y = std::clamp(y, 0, std::max(0, clientHeight));
        const int v = static_cast<int>(static_cast<float>(frame->perPixelY * y) / scales.vertical);
        return std::clamp(v, 0, frame->height);
    };
    const int x0 = toFrameX(startX), x1 = toFrameX(currentX);
    const int y0 = toFrameY(startY), y1 = toFrameY(currentY);
    // Origin and size are rounded down to multiples of 4 separately, so 101 becomes 100 and a
    // width of 7 becomes 4; a drag under 4 units gives width 0.
    const auto down4 = [](int v) { return U16(v / 4 * 4); };
    return {down4(std::min(x0, x1)), down4(std::min(y0, y1)), down4(std::abs(x1 - x0)),
            down4(std::abs(y1 - y0))};
}

std::optional<IntRect> MaskToWindow(const MaskRect& area, int sizeCode, MaskScales scales) {
    if (area.width == 0 || area.height == 0) return std::nullopt;
    int l = area.x, t = area.y, r = area.x + area.width, b = area.y + area.height;
    // Mask units go back to picture pixels by integer division, dropping any remainder; for a code
    // without a frame the stored values are taken as picture pixels.
    if (const auto frame = MaskFrameOf(sizeCode)) {
        l /= frame->perPixelX;
        r /= frame->perPixelX;
        t /= frame->perPixelY;
        b /= frame->perPixelY;
    }
    // Picture pixels go to window pixels by the scales, truncated toward zero.
    const auto h = [&](int v) { return static_cast<int>(static_cast<float>(v) * scales.horizontal); };
    const auto v = [&](int y) { return static_cast<int>(static_cast<float>(y) * scales.vertical); };
    return IntRect{h(l), v(t), h(r), v(b)};
}

// --- Sensitivity ---

int SensitivityShown(std::int64_t stored) {
    stored = std::clamp<std::int64_t>(stored, 0, 100);
    // Example: stored 50 shows as (800 + 99) / 100 = 8, and SensitivityStored(8) = 50 reads back
    // as 8; stored 0 gives 0 and is raised to 1.
    return std::clamp(static_cast<int>((stored * 16 + 99) / 100), 1, 16);
}

int SensitivityStored(int shown) {
    // Integer division: shown 1 stores 6, shown 16 stores 100.
    return shown * 100 / 16;
}

const char* MotionRefusal(std::int64_t sensitivity, std::int64_t clearMinutes) {
    if (sensitivity < 1 || sensitivity > 16) return "detection sensitivity parameter error";
    if (clearMinutes < 0 || clearMinutes > 1000) return "auto remove time error";
    return nullptr;
}

}  // namespace kv::cfg
