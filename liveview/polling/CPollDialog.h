#pragma once
// "Roundrobin settings", a page of the local settings window: the polling entries with their
// name, dwell and layout, the windows of the shown entry, and the channels that can go into
// them. The page edits a copy of the view's polling list (PollEditModel); OK of the local
// settings window applies it.
#include <memory>

#include "liveview/polling/PollEditModel.h"
#include "uikit/CDialog_Ex.h"

class CListCtrlCl;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CPollDialog : public CDialog_Ex, public kv::IPollSettingsHost {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_ENTRY_LIST = 1146,
        IDC_NAME = 1141,
        IDC_TIME = 1138,
        IDC_ADD = 1142,
        IDC_DELETE = 1145,
        IDC_UPDATE = 1144,
        IDC_AUTO_CONFIG = 1296,
        IDC_WINDOW_LIST = 1128,
        IDC_PUT = 1133,
        IDC_TAKE = 1135,
        IDC_CHANNEL_LIST = 1151,
        ID_CHECK_ALL = 32875,
        ID_UNCHECK_ALL = 32876,
    };
    // The radio buttons of the window modes, in index order.
    static constexpr int kModeRadios[] = {1176, 1177, 1181, 1178, 1167, 1168, 1180, 1179, 1169};

    explicit CPollDialog(QWidget* parent = nullptr);
    ~CPollDialog() override;

    // The view's side; the page lists what it gives. Null: the page lists nothing.
    void SetView(kv::IPollListSource* view);
    bool OnInitDialog() override;
    // OK of the local settings window.
    void ApplyToView();

    kv::PollEditModel& Model() { return *model_; }
    CListCtrlCl* EntryList() const { return entries_; }
    CListCtrlCl* WindowList() const { return windows_; }
    QTreeWidget* ChannelList() const { return channels_; }
    QPushButton* Button(int id) const;
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* TimeEdit() const { return time_; }
    // The channel list's menu command (Check All / UnCheck All).
    void OnMenuCommand(int id);

    // --- IPollSettingsHost: the view's list and devices, the page's own boxes ---
    std::shared_ptr<const PollList> CurrentPollList() override;
    std::vector<kv::CandidateDevice> CandidateDevices() override;
    void ApplyPollList(const PollList& list) override;
    void ShowMessage(const std::string& text, const std::string& caption, bool warning) override;
    void FocusTimeEdit() override;

private:
    // The model's fields into the controls and back.
    void FieldsToControls();
    void ControlsToFields();
    // Every list from the model (rows and selections).
    void ShowModel();
    void Run(void (kv::PollEditModel::*op)());
    void OnChannelMenu(const QPoint& at);

    kv::IPollListSource* view_ = nullptr;
    std::unique_ptr<kv::PollEditModel> model_;
    CListCtrlCl* entries_;
    CListCtrlCl* windows_;
    QTreeWidget* channels_;
    QLineEdit* name_;
    QLineEdit* time_;
    QButtonGroup* modes_;
    bool filling_ = false;
};
