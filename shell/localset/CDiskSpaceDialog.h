#pragma once
// The record disk page of the local settings: the letters of the record drive table, each with
// its folder, size, used and free space, ticked when recordings and snapshots may use it, and
// after them the mounted disks of this machine that the table does not hold yet. Ticking such a
// disk, or choosing a folder on the system disk, gives it the next free letter: the store maps
// the letter in [RecordDrives] of "Orvik.ini" (a chosen folder with its flag) and the recording
// core reads the table again, so the next file may go there without a restart. Letters are
// never unmapped here: recordings already made keep their folder. File systems that are not
// offered are named with the reason. The rows and the table are read and written off the GUI
// thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/localset/DiskRows.h"
#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
class QLabel;
class QPushButton;

class CDiskSpaceDialog : public CDialog_Ex {
    Q_OBJECT
public:
    // Asks the operator for a folder; empty when none was chosen.
    using FolderPicker = std::function<QString(QWidget* parent)>;
    using MountSource = std::function<std::vector<kv::MountEntry>()>;

    explicit CDiskSpaceDialog(COrvikHub& hub, QWidget* parent = nullptr);

    // Puts the ticked letters into the parameter block and maps the letters of newly ticked
    // disks and chosen folders in the drive table (written on a pool thread; tableWritten
    // follows). The stored letters stay while the list is still being read.
    void Store();
    void OnSave();
    // "choose a folder on the system disk": the picker's folder becomes a ticked row with the
    // next free letter once it is known to be writable.
    void OnChooseFolder();
    // Reads the rows again (the mounts from `SetMountSource`).
    void Refresh();

    void SetFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }
    void SetMountSource(MountSource source) { mounts_ = std::move(source); }

    CListCtrlCl* DriveList() const { return list_; }
    QLabel* RefusedDrives() const { return refused_; }
    QPushButton* ChooseFolderButton() const { return choose_; }
    bool Filled() const { return filled_; }

signals:
    void filled();
    // A chosen folder was added as a row (true) or refused (false).
    void folderChosen(bool added);
    // The drive table was written (true) or could not be (false), and the core read it again.
    void tableWritten(bool ok);

private:
    struct Mapping {
        char letter;
        std::string folder;
        bool chosenFolder;
    };
    void Fill(const kv::DrivePageRows& page);
    void AddRow(const kv::DriveRow& row, bool ticked);
    void AddChosenFolder(const std::string& folder, std::optional<kv::DriveSpace> space);
    // Letters of the table and of the rows given one on this page.
    std::string TakenLetters() const;
    std::string TickedLetters() const;
    void WriteTable(std::vector<Mapping> mappings);

    COrvikHub& hub_;
    CListCtrlCl* list_;
    QLabel* refused_;
    QPushButton* choose_;
    std::string letters_;
    std::string tableLetters_;      // letters the drive table maps (usable or not)
    std::vector<Mapping> pending_;  // letters given on this page, not yet in the table
    FolderPicker picker_;
    MountSource mounts_;
    bool filled_ = false;
};
