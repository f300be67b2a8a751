#pragma once
// The e-map pages' host window and tool bar. The host holds the map component and fills itself
// with it; the tool bar's ten buttons switch display and editing, zoom, and set the number of
// video panes.
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "emap/EmapComponent.h"

class QToolButton;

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

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    kv::emap::EmapComponent* component_;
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
