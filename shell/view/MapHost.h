#pragma once
// The electronic map of the main window: the map page with its component, the map tree panel
// and the map tool bar. Channels dropped from the device tree and spots that are clicked open in
// panes of the page (or in a pop-out window); the panes follow their devices' states, and leave
// with the page.
#include <QPointer>
#include <string>

class CDevice;
class CEditEmapDialog;
class CEmapToolDialog;
class CMapTreeDlg;
class COrvikHub;
class COrvikView;

class MapHost {
public:
    explicit MapHost(COrvikView& view);

    // Makes the page, the tree and the tool bar and hands them to the panels' registry.
    void CreateWindows();

    // The map host (its component places channels dropped from the device tree and shows
    // alarms) and the map tree panel; null before the windows are made.
    CEditEmapDialog* EmapHost() const;
    CEmapToolDialog* EmapToolBar() const;
    CMapTreeDlg* EmapTree() const;

    // Leaving the edit page: its pop-outs and panes close.
    void LeavePage();
    // A device's state changed: the spots repaint, its panes say when it is off line and play
    // again once it is back.
    void OnDeviceStatus(int deviceId);
    // A deleted device's panes and spots go.
    void OnDeviceDeleted(int deviceId);

private:
    void OpenPane(CDevice& device, int channel, const std::string& title);
    void RefreshPanes(int deviceId);

    COrvikView& view_;
    COrvikHub* hub_;
    QPointer<CEditEmapDialog> emapHost_;
    QPointer<CMapTreeDlg> emapTree_;
};
