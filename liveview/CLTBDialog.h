#pragma once
// The side panel at the bottom of the main window's right column: a strip of three picture
// tabs over the PTZ, preset and image-colour pages, and three gauges with the computer's
// processor, memory and network load, refreshed once a second.
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "liveview/SystemLoad.h"

class CBitmapTab;
class CCPURateControlCtrl;
class QLabel;

class CLTBDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 363;
    static constexpr int kTimerMs = 1000;  // timer 2013
    enum Tab : int { kPtzTab = 0, kPresetTab = 1, kColourTab = 2 };

    // `root` replaces "/" for the load figures (tests).
    explicit CLTBDialog(QWidget* parent = nullptr, std::string root = "/");
    ~CLTBDialog() override;

    // The page of a tab; the PTZ, preset and colour pages of their own parts replace the
    // placeholders (the panel takes the window over).
    QWidget* Page(int tab) const;
    void SetPage(int tab, QWidget* page);
    int CurrentTab() const { return current_; }
    CBitmapTab* Tabs() const { return tabs_; }
    CCPURateControlCtrl* Gauge(int i) const { return gauges_[static_cast<std::size_t>(i)]; }

    // The grid selected another window: the colour page reloads when it shows.
    void OnGridSelectionChanged(int window);
    // WM_TAB_CHANGED.
    void OnTabChanged(int index);
    // Timer 2013: one refresh of the three gauges.
    void OnTimer();

signals:
    // The colour page reads the selected window's colour values (tab clicked, selection moved).
    void loadColourValues();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CBitmapTab* tabs_ = nullptr;
    std::array<QWidget*, 3> pages_{};
    std::array<CCPURateControlCtrl*, 3> gauges_{};
    int current_ = 0;
    QTimer timer_;
    kv::SystemLoadSampler sampler_;
};
