#pragma once
// The e-map pages' host window and tool bar. The host holds the map component and, beside it,
// the page's live video panes (a spot's video plays there); the tool bar's ten buttons switch
// display and editing, zoom, and set the number of video panes.
#include <QFrame>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "emap/EmapComponent.h"
#include "emap/PanePlan.h"
#include "wire/DeviceTypes.h"

class CVideoStatic;
class QLabel;
class QToolButton;

// One video pane of the map page: a title strip with a close box over a video surface.
class EmapPane : public QFrame {
    Q_OBJECT
public:
    explicit EmapPane(QWidget* parent = nullptr);
    CVideoStatic* Video() const { return video_; }
    QToolButton* CloseButton() const { return close_; }
    // A pane that holds a channel shows its title and close box; a free one says how it fills.
    void SetTitle(const QString& text);
    void Clear();
    QString Title() const;

signals:
    void closeClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* title_;
    QToolButton* close_;
    CVideoStatic* video_;
};

class CEditEmapDialog : public QWidget {
    Q_OBJECT
public:
    // The component keeps its spots in `spotFile`.
    explicit CEditEmapDialog(const std::string& spotFile, QWidget* parent = nullptr);

    kv::emap::EmapComponent& Component() { return *component_; }
    // The component fills the host's client area.
    void FitMapWindow();
    void ShowIconMenu(bool show) { component_->ShowMenuIconDlg(show); }
    // A channel dropped from the device tree at a screen point.
    bool SetDeviceInfo(QPoint screen, const std::string& deviceName, const std::string& channelName,
                       const std::string& devNumId, int deviceId, int channel);

    // --- Video panes ---
    // A pane for the channel's live video: the surface its stream is to draw on, and whether the
    // channel showed there already (then nothing is to be started). A channel that gave its
    // pane up is announced with releaseChannel first.
    kv::SurfaceId OpenPane(int deviceId, int channel, const QString& title, bool* already = nullptr);
    // The operator's pane count (the component's layout buttons): panes past it close.
    void SetPaneCount(int count);
    void ClosePane(int pane);
    void CloseAllPanes();
    // A deleted device's panes close; its streams went with it.
    void ForgetPanesOf(int deviceId);
    // Why a pane's channel shows no video (empty: it plays).
    void SetPaneStatus(int deviceId, int channel, const QString& text);
    int PaneCount() const { return slots_.Count(); }
    int OpenPaneCount() const { return slots_.OpenCount(); }
    // The pane widget (null past the count); which channel it holds.
    EmapPane* Pane(int pane) const;
    std::optional<kv::emap::PaneSlots::Channel> PaneChannel(int pane) const { return slots_.At(pane); }
    // For the control socket: one line per open pane with its channel, the screen rectangle of
    // its picture and what its picture says instead of video.
    std::string DescribePanes() const;

signals:
    // The channel left its pane: its stream goes back to the live grid, or stops.
    void releaseChannel(int deviceId, int channel);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Release(const std::vector<kv::emap::PaneSlots::Channel>& channels);

    kv::emap::EmapComponent* component_;
    kv::emap::PaneSlots slots_;
    std::vector<EmapPane*> panes_;
};

class CEmapToolDialog : public QWidget {
    Q_OBJECT
public:
    struct ButtonSpec {
        int id;
        const char* tip;
        const char* image;  // under "res/": name, name + "over", name + "down"
        int left;           // left edge; negative: from the bar's right end (screen width - 320)
    };
    static const std::array<ButtonSpec, 10>& Buttons();
    // The number of video panes a layout button sets; 0 for the other buttons.
    static int PanesOf(int id);
    // The bar's width for a screen width: the screen minus the two side columns.
    static int BarWidth(int screenWidth) { return screenWidth - 320; }
    // The left edge of a button on a bar of that width.
    static int LeftOf(const ButtonSpec& b, int barWidth) { return b.left >= 0 ? b.left : barWidth + b.left; }

    // `resFolder`: the program folder's "res/" (pictures that are missing give text buttons).
    CEmapToolDialog(CEditEmapDialog& host, const std::string& resFolder, QWidget* parent = nullptr);
    QToolButton* Button(int id) const;
    // Enter or Escape leaves the full-screen view.
    void SetLeaveFullScreen(std::function<void()> leave) { leaveFullScreen_ = std::move(leave); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Place();
    void OnButton(int id);

    CEditEmapDialog& host_;
    std::array<QToolButton*, 10> buttons_{};
    QPixmap background_;
    std::function<void()> leaveFullScreen_;
};
