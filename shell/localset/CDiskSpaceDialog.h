#pragma once
// The record disk page of the local settings: the letters of the record drive table, each with
// its folder, size, used and free space, ticked when recordings and snapshots may use it. A
// folder that is neither a mounted file system of its own nor a folder chosen on the system
// disk is not offered, and the page says so. The rows are read off the GUI thread.
#include <string>
#include <vector>

#include "shell/localset/DiskRows.h"
#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
class QLabel;

class CDiskSpaceDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CDiskSpaceDialog(COrvikHub& hub, QWidget* parent = nullptr);

    // Puts the ticked letters into the parameter block (no file); the stored letters stay
    // while the list is still being read.
    void Store();
    void OnSave();

    CListCtrlCl* DriveList() const { return list_; }
    QLabel* RefusedDrives() const { return refused_; }
    bool Filled() const { return filled_; }

signals:
    void filled();

private:
    void Fill(const std::vector<kv::DriveRow>& rows);
    std::string TickedLetters() const;

    COrvikHub& hub_;
    CListCtrlCl* list_;
    QLabel* refused_;
    std::string letters_;
    bool filled_ = false;
};
