#pragma once
// The add and modify device dialog ("video device"). In add mode OK makes one new device from
// the form, and the LAN search panel at its right lists found devices: a selected row fills
// the form, checked rows are added in bulk, a row's live preview opens from its menu, and found
// devices get new network settings singly (double click) or numbered upwards in a batch. In
// edit mode OK changes the given device in place, disconnecting it first when its connection
// changed. The dialog never registers devices: the opener takes them (TakeDevices).
#include <QTimer>
#include <memory>
#include <vector>

#include "devicetree/RegistrationContext.h"
#include "devicetree/SearchList.h"
#include "uikit/CDialog_Ex.h"

class CDevice;
class CListCtrlEx;
class CTabSheet;
class CVDeviceBaseDialog;
class QLabel;
class QPushButton;
class QTreeWidgetItem;

class CVideoDeviceDialog : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 528;
    static constexpr int kDrainMs = 50;

    // Add mode.
    CVideoDeviceDialog(const std::string& address, kv::RegistrationContext context,
                       QWidget* parent = nullptr);
    // Edit mode on a device the dialog does not own.
    CVideoDeviceDialog(CDevice& device, kv::RegistrationContext context, QWidget* parent = nullptr);
    ~CVideoDeviceDialog() override;

    bool EditMode() const { return editDevice_ != nullptr; }
    CVDeviceBaseDialog* Form() const { return form_; }
    CListCtrlEx* List() const { return list_; }
    const kv::SearchList& Rows() const { return rows_; }
    bool PanelExpanded() const { return expanded_; }
    bool Searching() const { return !session_.Stopped(); }
    kv::SearchSession& Session() { return session_; }
    QPushButton* SearchButton() const { return search_; }
    QPushButton* SearchAgainButton() const { return searchAgain_; }
    QPushButton* SelectAllButton() const { return selectAll_; }
    QPushButton* OkButton() const { return ok_; }
    // What a reconnecting edit waits for, or how it failed; hidden otherwise.
    QLabel* StateLabel() const { return state_; }

    // After IDOK in add mode: the new device (one) or the bulk-added ones; `found` tells which.
    std::vector<std::unique_ptr<CDevice>> TakeDevices(bool* found);

    // --- Handlers (public so tests drive them) ---
    void ToggleSearchPanel();
    void StartSearch();
    void StopSearch();
    // Takes what the libraries found into the list (the drain timer).
    void DrainResults();
    // The 4 s after the vendor searches were started ran out.
    void OnSearchEnd();
    void OnItemChanged();
    void OnColumnClick(int column);
    void OnSelectAll();
    void OnBulkAdd();
    void OnOpenVideo();
    void OnDblClickList(QTreeWidgetItem* item);
    void OnBatchModifyIP();
    void OnBnClickedOk();
    // The list's rows again from the row model (texts, checks, colours).
    void ShowRows();

private:
    void Build();
    int SelectedRow() const;
    void ReadChecks();
    bool Message(const std::string& text);

    kv::RegistrationContext context_;
    CDevice* editDevice_ = nullptr;
    bool reconnecting_ = false;  // a reconnecting edit waits for the device's logout
    std::string address_;
    CTabSheet* tabs_ = nullptr;
    CVDeviceBaseDialog* form_ = nullptr;
    QWidget* panel_ = nullptr;
    CListCtrlEx* list_ = nullptr;
    QPushButton* search_ = nullptr;
    QPushButton* searchAgain_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* bulkAdd_ = nullptr;
    QPushButton* batch_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* state_ = nullptr;
    bool expanded_ = false;
    kv::SearchSession session_;
    kv::SearchList rows_;
    QTimer drain_;
    QTimer end_;  // timer 2008
    bool filling_ = false;
    std::unique_ptr<CDevice> single_;
    std::vector<std::unique_ptr<CDevice>> bulk_;
    bool bulkFlag_ = false;
};
