#pragma once
// The left panel of the main view: the "list" page (device tree) and the "group" page
// (polling rounds) under tabs, the device-name search box with its "Find" button, and the
// "Hide" button that shows or hides the view's side panel. The view reaches the device tree
// through the forwarders here.
#include <QWidget>
#include <functional>

class CDevice;
class CDeviceDialog;
class CEditWithButton;
class CGroupDialog;
class PngButton;
class QPushButton;
class QTabWidget;

class CManageDialog : public QWidget {
    Q_OBJECT
public:
    CManageDialog(CDeviceDialog* devicePage, CGroupDialog* groupPage, QWidget* parent = nullptr);

    CDeviceDialog* DevicePage() const { return device_; }
    CGroupDialog* GroupPage() const { return group_; }
    QTabWidget* Tabs() const { return tabs_; }
    CEditWithButton* SearchBox() const { return search_; }
    QPushButton* FindButton() const { return find_; }
    // Shows "res\Down_BTdown.png" while the side panel shows, "res\UP_BTdown.png" while hidden.
    PngButton* HideButton() const { return hide_; }

    // The names the search box offers (the device list's names, in its order).
    void SetNameSource(std::function<QStringList()> names) { names_ = std::move(names); }
    // The side panel's hidden flag is toggled; the view lays its page out again.
    void SetHideHandler(std::function<bool()> toggle) { toggleSide_ = std::move(toggle); }

    // --- Forwarders ---
    void RefreshDeviceTree();
    void RefreshTreeIcons();
    void UpdateDeviceIcon(const CDevice* device);
    void SetChannelOpenMark(const CDevice* device, int channel, bool open);
    bool WaitTreeWorkers();
    void RefreshNameSearch();
    // "Find" (and Enter in the box, and a name taken from the box's word list).
    void OnFind();
    void OnHide();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CDeviceDialog* device_;
    CGroupDialog* group_;
    QTabWidget* tabs_;
    CEditWithButton* search_;
    QPushButton* find_;
    PngButton* hide_;
    std::function<QStringList()> names_;
    std::function<bool()> toggleSide_;
};
