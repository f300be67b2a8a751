#pragma once
// The geometry behind the motion areas and the privacy masks, without widgets: the area editor's
// mouse rules with the areas held in window and picture coordinates, the mask frame of a video
// size, and the sensitivity scale. The pages only show these and forward the mouse.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wire/DeviceParams.h"

namespace kv::cfg {

struct IntRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const IntRect&) const = default;
};

// One detection area, held in the editor's client coordinates for drawing and in the device's
// picture coordinates for the device.
struct EditorRegion {
    IntRect window;
    IntRect picture;
    int windowWidth = 0, windowHeight = 0;    // client size when `window` was last set
    int pictureWidth = 0, pictureHeight = 0;  // the frame `picture` is expressed in
    bool finished = false;
    bool operator==(const EditorRegion&) const = default;
};

using AreaRecords = std::array<MotionArea, 4>;

// The area editor: up to four rectangles drawn with the mouse over the live picture. A drag
// smaller than 16 pixels either way, or one that ends left of or above its start, completes
// nothing. A double click removes the first degenerate area, else the first one under it.
class RegionEditorModel {
public:
    static constexpr int kMaxDrawn = 4;
    static constexpr int kMinDrag = 16;

    RegionEditorModel() = default;

    // --- The owner ---
    // Adds a finished area given in picture coordinates of a w x h picture (which becomes the
    // editor's picture size); nothing for an area whose left and right, or top and bottom, are
    // both 0, nor for an empty picture.
    void AddRegion(int left, int top, int right, int bottom, int pictureWidth, int pictureHeight);
    void ClearRegions() { regions_.clear(); }
    // One area over nearly the whole picture.
    void SelectAll();
    // The areas as the device stores them, in list order over `prepared` (at most four).
    AreaRecords GetRegions(AreaRecords prepared = {}) const;
    // Loads the areas of a device block (empty ones are skipped) in a w x h picture.
    void LoadAreas(const AreaRecords& areas, int pictureWidth, int pictureHeight);

    // --- The window ---
    // The client area changed: every area's window rectangle follows its picture rectangle.
    void Resize(int width, int height);
    void Press(int x, int y);
    // A move to a point; points outside the client area change nothing.
    void Move(int x, int y, bool leftDown);
    void Release();
    void DoubleClick(int x, int y);

    // Every area, finished or not, as drawn on a target of w x h pixels showing the client
    // area (window rectangles scaled per coordinate). Nothing while the client area is empty.
    std::vector<IntRect> DrawnRects(int targetWidth, int targetHeight) const;

    const std::vector<EditorRegion>& Regions() const { return regions_; }
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    bool Dragging() const { return dragging_; }

private:
    IntRect ToPicture(const IntRect& window) const;

    std::vector<EditorRegion> regions_;
    int pictureWidth_ = 704, pictureHeight_ = 576;
    int clientWidth_ = 0, clientHeight_ = 0;
    IntRect drag_;
    bool dragging_ = false;
    bool pressStarted_ = false;  // the last press appended an unfinished area
};

// --- Privacy masks ---

// The coordinate space of a mask area for a video size code (1 D1, 2 CIF, 3 QCIF, 4 720P);
// nullopt for any other code.
struct MaskFrame {
    int width = 0, height = 0;                // the mask frame
    int pictureWidth = 0, pictureHeight = 0;  // the picture of the size code
    int perPixelX = 1, perPixelY = 1;         // mask units per picture pixel
};
std::optional<MaskFrame> MaskFrameOf(int sizeCode);

// Window pixels per picture pixel for a window of w x h showing the size code's picture.
struct MaskScales {
    float horizontal = 1.0f, vertical = 1.0f;
};
// The scales for a client size; for a code without a frame, `previous`.
MaskScales ScalesFor(int sizeCode, int clientWidth, int clientHeight, MaskScales previous);

struct MaskRect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MaskRect&) const = default;
};

// The area dragged from `start` to `current` (window coordinates): both points are held to the
// client area, brought to the mask frame and held to it, and the result is on multiples of 4.
// A code without a frame gives the empty area at 0, 0.
MaskRect MaskFromDrag(int startX, int startY, int currentX, int currentY, int clientWidth, int clientHeight,
                      int sizeCode, MaskScales scales);
// Where a stored area lies in the window; nullopt for an area of zero width or height.
std::optional<IntRect> MaskToWindow(const MaskRect& area, int sizeCode, MaskScales scales);

// --- Sensitivity ---

// The 1-16 scale the pages show over the 0-100 the devices store: a stored value shows as the
// step whose stored form is nearest from above, so that every value the page writes reads back
// as written; stored values outside 0-100 show as the nearest end.
int SensitivityShown(std::int64_t stored);
int SensitivityStored(int shown);
// The motion page's save refuses, in this order, a sensitivity outside 1-16 and a clearing
// time outside 0-1000 minutes: the language-table key of the refusal, nullptr when both hold.
const char* MotionRefusal(std::int64_t sensitivity, std::int64_t clearMinutes);

}  // namespace kv::cfg
