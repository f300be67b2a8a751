#pragma once
// The preset page of the side panel: the 255 presets of the selected window's device with call,
// set and delete buttons, and below them its ten cruise routes with call, stop and edit
// buttons. The names follow the selected window's device at each paint.
#include <QImage>
#include <QWidget>
#include <map>
#include <memory>

#include "liveview/ptz/PresetActions.h"

class CListCtrlCl;
class PngButton;

class CPreSetDialog : public QWidget, public kv::IPresetDialogs {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_PRESET_LIST = 1009,
        IDC_ROUTE_LIST = 1370,
        IDC_CALL_PRESET = 1112,
        IDC_SET_PRESET = 1038,
        IDC_DELETE_PRESET = 1115,
        IDC_CALL_ROUTE = 1371,
        IDC_STOP_ROUTE = 1372,
        IDC_EDIT_ROUTE = 1373,
    };
    static constexpr QRgb kBackground = 0xFFCDCDCF;  // RGB(205, 205, 207)

    explicit CPreSetDialog(QWidget* parent = nullptr);
    ~CPreSetDialog() override;

    // The view's side (the selected window and the command path) and its two stores; until
    // then no button does anything.
    void SetView(kv::IPtzTarget* view, kv::PresetStore* presets, kv::CruiseStore* cruises);

    void OnCallPreset();
    void OnSetPreset();
    void OnDeletePreset();
    void OnCallRoute();
    void OnStopRoute();
    void OnEditRoute();
    // Column 1 of both lists from the stores, for the selected window's device.
    void RefreshPresetNames();
    void RefreshRouteNames();

    CListCtrlCl* PresetList() const { return presets_; }
    CListCtrlCl* RouteList() const { return routes_; }
    PngButton* Button(int id) const;

    // --- IPresetDialogs: the name and route dialogs, modal, and the message box ---
    std::optional<std::string> AskPresetName() override;
    std::optional<kv::RouteEdit> AskRoute(const kv::RouteEdit& current) override;
    void ShowMessage(const std::string& text) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Place();
    static void SetNames(CListCtrlCl* list, const std::vector<std::string>& names);

    CListCtrlCl* presets_ = nullptr;
    CListCtrlCl* routes_ = nullptr;
    std::map<int, PngButton*> buttons_;
    QImage bottom_;
    std::unique_ptr<kv::PresetActions> actions_;
};
