#pragma once
// "Batch modify IP": the checked devices of the search list get addresses numbered upwards
// from "IP From". Its rows point at the search list's records; each record takes its new
// address only when the device took it.
#include <QLineEdit>
#include <functional>
#include <string>

#include "devicetree/FoundDevices.h"
#include "devicetree/SearchList.h"
#include "uikit/CDialog_Ex.h"

class CListCtrlEx;
class QPushButton;

class CBatchModifyIPDlg : public CDialog_Ex {
    Q_OBJECT
public:
    using Message = std::function<void(const std::string& text)>;
    CBatchModifyIPDlg(kv::SearchList& rows, kv::NetworkChange change, Message message,
                      QWidget* parent = nullptr);

    CListCtrlEx* List() const { return list_; }
    QLineEdit* FromEdit() const { return from_; }
    QLineEdit* ToEdit() const { return to_; }
    // Some checked rows were sent (the search is made again on close).
    bool Modified() const { return modified_; }

    void FillList();
    void OnBnClickedOk();
    void OnSelectAll();
    void OnColumnClick(int column);

private:
    kv::SearchList& rows_;
    std::vector<int> order_;  // list row -> search row
    kv::NetworkChange change_;
    Message message_;
    CListCtrlEx* list_;
    QLineEdit* from_;
    QLineEdit* to_;
    QPushButton* selectAll_;
    bool selectAllOn_ = false;
    bool modified_ = false;
};
