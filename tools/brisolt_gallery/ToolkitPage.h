#pragma once
// The gallery's page of the main program's toolkit: a 4 x 4 grid of video cells playing a
// clip through the media engine, with title strips and record dots, and every other control of
// the toolkit in its states, at fixed places (tests check pixels of it).
#include <QRect>
#include <QWidget>
#include <memory>

namespace gallery {

inline constexpr int kPageWidth = 1240;
inline constexpr int kPageHeight = 900;
inline constexpr int kGridX = 10;
inline constexpr int kGridY = 30;
inline constexpr int kCellWidth = 176;
inline constexpr int kTitleHeight = 16;
inline constexpr int kVideoHeight = 132;
inline constexpr int kPitchX = 178;
inline constexpr int kPitchY = 150;

// Where cell (row, column) shows its video, in page coordinates.
constexpr QRect VideoRect(int row, int column) {
    return QRect(kGridX + column * kPitchX, kGridY + row * kPitchY + kTitleHeight, kCellWidth, kVideoHeight);
}
constexpr QRect TitleRect(int row, int column) {
    return QRect(kGridX + column * kPitchX, kGridY + row * kPitchY, kCellWidth, kTitleHeight);
}

class ToolkitPage : public QWidget {
public:
    // `clip` is an Annex-B H.264 clip that every cell plays in a loop.
    explicit ToolkitPage(const QString& clip);
    ~ToolkitPage() override;

    // True once every cell has painted a picture.
    bool AllCellsPlaying() const;
    // States that need the page on screen (hover looks).
    void ShowStates();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gallery
