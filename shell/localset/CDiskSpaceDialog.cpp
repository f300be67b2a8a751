/*
 * The record-drive page lists the disks and system-disk folders that can take recordings, each
 * with its letter, sizes and a tick box. Below the list it explains which file systems are not
 * offered and why. Reading the rows and writing the letter-to-folder table run on a pool thread,
 * and their results come back on the GUI thread only while the page still exists, as Fill,
 * tableWritten or folderChosen. Store saves the ticked letters in the system parameters and hands
 * rows that got a new letter (pending_) to WriteTable. Until Fill has run, choosing a folder is
 * disabled and Store saves the letters read at construction unchanged.
 */
#include "shell/localset/CDiskSpaceDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidgetItem>
#include <algorithm>
#include <map>
#include <mutex>

#include "hub/COrvikHub.h"
#include "hub/IHubRecording.h"
#include "platform/GuiDispatcher.h"
#include "platform/Ini.h"
#include "shell/accounts/NoticeBox.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/WindowText.h"

namespace {

// Both roles sit on column 1: the letter as a QChar (null for a row without one) and the row's
// folder.
constexpr int kLetterRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

// Runs `work` on a pool thread and `then` with its result on the GUI thread while `page` lives.
template <class Work, class Then>
void OffGuiThread(CDiskSpaceDialog* page, Work work, Then then) {
    // The QPointer becomes null when the page is deleted. `work` still runs, but its result is
    // then dropped instead of reaching a dead page.
    QPointer<CDiskSpaceDialog> self(page);
    QThreadPool::globalInstance()->start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        kv::PostToGui([self, then = std::move(then), result = std::move(result)]() mutable {
            if (self) then(*self, std::move(result));
        });
    });
}

// A single mutex for the whole process, so two table writes started from this page never write the
// file at the same time.
std::mutex& TableWriteMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

CDiskSpaceDialog::CDiskSpaceDialog(COrvikHub& hub, QWidget* parent) : CDialog_Ex(parent, false), hub_(hub) {
    setObjectName("CDiskSpaceDialog");
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    list_ = new CListCtrlCl(c);
    list_->setObjectName("ctl2000");
    // Column 0 only carries the check box; the letter goes in column 1, where the roles also live.
    list_->InsertColumn(0, "", CListCtrlCl::LVCFMT_LEFT, 30);
    list_->InsertColumn(1, "subarea:", CListCtrlCl::LVCFMT_LEFT, 50);
    list_->InsertColumn(2, "Hard disk capacity", CListCtrlCl::LVCFMT_LEFT, 100);
    list_->InsertColumn(3, "used", CListCtrlCl::LVCFMT_LEFT, 100);
    list_->InsertColumn(4, "Unused", CListCtrlCl::LVCFMT_LEFT, 250);
    list_->InsertColumn(5, "folder", CListCtrlCl::LVCFMT_LEFT, 400);
    list_->SetBkColor(QColor(0xCD, 0xCD, 0xCF));
    list_->SetTextColor(Qt::black);
    list_->SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
    grid->addWidget(list_, 0, 0, 1, 3);
    auto* note = new QLabel(Tr("Only a mounted disk of its own, or a folder chosen on the system disk, can "
                               "take recordings. A ticked disk gets the next free letter."),
                            c);
    note->setWordWrap(true);
    grid->addWidget(note, 1, 0);
    choose_ = new QPushButton(Tr("choose a folder on the system disk..."), c);
    choose_->setObjectName("ctlChooseFolder");
    // Enabled in Fill, because new letters need the table's letters that Fill records.
    choose_->setEnabled(false);
    grid->addWidget(choose_, 1, 1);
    auto* save = new QPushButton(Tr("save"), c);
    save->setObjectName("ctl1165");
    grid->addWidget(save, 1, 2);
    refused_ = new QLabel(c);
    refused_->setObjectName("ctlRefusedDrives");
    refused_->setWordWrap(true);
    refused_->setTextFormat(Qt::PlainText);
    grid->addWidget(refused_, 2, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    connect(save, &QPushButton::clicked, this, &CDiskSpaceDialog::OnSave);
    connect(choose_, &QPushButton::clicked, this, &CDiskSpaceDialog::OnChooseFolder);

    letters_ = kv::StoredDriveLetters(hub_.SysParam());
    // The mount source is a member, so Refresh can call whatever it holds; a null source gives no
    // mount entries.
    mounts_ = &kv::ReadMounts;
    Refresh();
}

void CDiskSpaceDialog::Refresh() {
    // statvfs of a network mount can take long: the rows are read on a pool thread.
    const std::string ini = hub_.Profile().programFolder + "Orvik.ini";
    // The ini path and the mount source are copied into the task so the pool thread never touches
    // the page.
    OffGuiThread(
        this,
        [ini, mounts = mounts_] {
            return kv::ReadDrivePage(kv::RecordDrives::FromIni(ini),
                                     mounts ? mounts() : std::vector<kv::MountEntry>{},
                                     &kv::RecordDrives::IsWritableFolder, &kv::RecordDrives::StatSpace);
        },
        [](CDiskSpaceDialog& page, kv::DrivePageRows rows) { page.Fill(rows); });
}

void CDiskSpaceDialog::AddRow(const kv::DriveRow& r, bool ticked) {
    // A row without a letter shows an empty letter column; a row with one shows, for example,
    // "E:\".
    QStringList cols{QString(), r.letter ? QString("%1:\\").arg(QChar(r.letter)) : QString()};
    if (r.space) {
        // Free bytes are capped at the total, so used never wraps below zero. Example: total 500
        // GB and free 120 GB give 380 GB used; free above total gives 0 used.
        const std::uint64_t used = r.space->totalBytes - std::min(r.space->freeBytes, r.space->totalBytes);
        for (std::uint64_t b : {r.space->totalBytes, used, r.space->freeBytes})
            cols << QString::fromStdString(kv::DriveSizeText(b));
    } else {
        cols << "-"
             << "-"
             << "-";
    }
    QString folder = QString::fromStdString(r.folder);
    if (r.kind == kv::DriveKind::SharedDisk || r.chosenFolder)
        folder += "  (" + Tr("folder on the system disk") + ")";
    else if (!r.letter)
        folder += "  (" + Tr("not yet a record drive") + ")";
    cols << folder;
    // Through the list's own insert, which keeps the check marks it paints and toggles.
    const int row = list_->InsertItem(list_->topLevelItemCount(), "", 0);
    for (int c = 1; c < cols.size(); ++c)
        list_->SetItemText(row, c, cols[c].toUtf8().constData());
    QTreeWidgetItem* item = list_->topLevelItem(row);
    item->setData(1, kLetterRole, QChar(r.letter));
    item->setData(1, kFolderRole, QString::fromStdString(r.folder));
    list_->SetCheck(row, ticked);
}

// Rebuilds everything from a fresh read. Clearing pending_ drops any chosen folder whose letter
// was not stored yet. Rows of kind None go only into the text. A listed row is ticked when it has
// a letter among the saved letters_.
void CDiskSpaceDialog::Fill(const kv::DrivePageRows& page) {
    list_->DeleteAllItems();
    pending_.clear();
    QStringList lines;
    for (const kv::DriveRow& r : page.rows) {
        if (r.kind == kv::DriveKind::None) {
            lines << QString("%1:\\ %2: ").arg(QChar(r.letter)).arg(QString::fromStdString(r.folder)) +
                         Tr("not a mounted disk of its own, nor a folder chosen on the system disk");
            continue;
        }
        AddRow(r, r.letter && letters_.find(r.letter) != std::string::npos);
    }
    // The other file systems, grouped by the reason; the kernel's own only counted.
    std::map<kv::MountVerdict, QStringList> byVerdict;
    for (const kv::RefusedMount& m : page.refused)
        byVerdict[m.verdict] << QString::fromStdString(m.point) + " (" + QString::fromStdString(m.type) + ")";
    for (const auto& [verdict, points] : byVerdict) {
        const QString reason = Tr(kv::MountVerdictText(verdict));
        // The kernel's own file systems are shown as a count, for example "7 file systems of the
        // kernel: reason", not by name.
        if (verdict == kv::MountVerdict::KernelFileSystem)
            lines << QString::number(points.size()) + " " + Tr("file systems of the kernel") + ": " + reason;
        else
            lines << points.join(", ") + ": " + reason;
    }
    tableLetters_.clear();
    // Every lettered row of the read, kind None included, counts as a letter already in the table.
    for (const kv::DriveRow& r : page.rows)
        if (r.letter) tableLetters_.push_back(r.letter);
    refused_->setText(lines.isEmpty() ? QString() : Tr("Not offered:") + "\n" + lines.join("\n"));
    filled_ = true;
    choose_->setEnabled(true);
    emit filled();
}

// Joins the table's letters and the list's letters. A letter may appear twice, which only marks it
// as taken.
std::string CDiskSpaceDialog::TakenLetters() const {
    std::string taken = tableLetters_;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (const char l = list_->topLevelItem(i)->data(1, kLetterRole).toChar().toLatin1()) taken.push_back(l);
    return taken;
}

std::string CDiskSpaceDialog::TickedLetters() const {
    std::string letters;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const char l = list_->topLevelItem(i)->data(1, kLetterRole).toChar().toLatin1();
        if (l && list_->GetCheck(i)) letters += l;
    }
    // Example: ticked rows F and D give "DF".
    std::sort(letters.begin(), letters.end());  // drive order, as the writers walk them
    return letters;
}

void CDiskSpaceDialog::Store() {
    // Before Fill, the list is empty, so letters_ is saved as it was read.
    if (filled_) {
        // A newly ticked disk takes the next free letter now.
        std::string taken = TakenLetters();
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list_->topLevelItem(i);
            // Unticked rows and rows that already have a letter keep theirs; only a ticked row
            // without a letter gets one.
            if (!list_->GetCheck(i) || item->data(1, kLetterRole).toChar().toLatin1()) continue;
            const char l = kv::FreeDriveLetter(taken);
            if (!l) {
                kv::ShowNotice({"no drive letter is free", "tips"}, this);
                // Stops at the first row without a free letter. That row and any after it stay
                // without a letter, so TickedLetters leaves them out.
                break;
            }
            taken.push_back(l);
            item->setData(1, kLetterRole, QChar(l));
            item->setText(1, QString("%1:\\").arg(QChar(l)));
            pending_.push_back({l, item->data(1, kFolderRole).toString().toStdString(), false});
        }
        letters_ = TickedLetters();
    }
    hub_.ChangeSysParam([&](_stSysParam& p) { kv::StoreDriveLetters(p, letters_); }, COrvikHub::SysParamWrite::kLater);
    if (!pending_.empty()) {
        WriteTable(std::move(pending_));
        // Cleared after the move, since a moved-from vector's contents are not specified.
        pending_.clear();
    }
}

void CDiskSpaceDialog::WriteTable(std::vector<Mapping> mappings) {
    std::vector<std::pair<std::string, std::string>> values;
    // Each mapping writes its letter as the key and its folder as the value; a chosen folder also
    // writes the letter plus the folder suffix with "1". Example: 'E' and a chosen "/srv/rec" give
    // ("E", "/srv/rec") and ("E" plus the suffix, "1").
    for (const Mapping& m : mappings) {
        values.emplace_back(std::string(1, m.letter), m.folder);
        if (m.chosenFolder) values.emplace_back(m.letter + std::string(kv::RecordDrives::kFolderKeySuffix), "1");
        // The letters count as taken at once on the GUI thread, even before the write finishes or
        // if it fails.
        tableLetters_.push_back(m.letter);
    }
    const std::string ini = hub_.Profile().programFolder + "Orvik.ini";
    IHubRecording* recording = hub_.Recording();
    OffGuiThread(
        this,
        [ini, values, recording] {
            bool ok;
            {
                std::lock_guard<std::mutex> l(TableWriteMutex());
                ok = CIni(ini).WriteStrings(kv::RecordDrives::kSection, values);
            }
            // Drives are reloaded only after a write that succeeded, and outside the mutex.
            if (ok && recording) recording->ReloadDrives();
            return ok;
        },
        [](CDiskSpaceDialog& page, bool ok) {
            if (!ok) kv::ShowNotice({"updated fialure", "tips"}, &page);
            emit page.tableWritten(ok);
        });
}

void CDiskSpaceDialog::OnSave() {
    Store();
    // "save success" is shown right away; a failed table write brings its own notice later.
    kv::ShowNotice({"save success", "tips"}, this);
}

void CDiskSpaceDialog::OnChooseFolder() {
    if (!filled_) return;
    const QString picked =
        picker_ ? picker_(this)
                : QFileDialog::getExistingDirectory(this, Tr("choose a folder on the system disk"), QDir::homePath());
    // An empty result means the choice was cancelled.
    if (picked.isEmpty()) return;
    // cleanPath makes "/data/rec/" and "/data/rec" compare equal with a listed folder.
    const std::string folder = QDir::cleanPath(picked).toStdString();
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(1, kFolderRole).toString().toStdString() == folder) {
            // A folder that is already listed is only ticked and gets no second letter.
            list_->SetCheck(i, true);
            emit folderChosen(true);
            return;
        }
    OffGuiThread(
        this,
        [folder] {
            std::optional<kv::DriveSpace> space;
            // Only an absolute, writable folder is stat'ed; in any other case the result stays
            // empty and the notice below is shown.
            if (folder.starts_with('/') && kv::RecordDrives::IsWritableFolder(folder))
                space = kv::RecordDrives::StatSpace(folder);
            return space;
        },
        [folder](CDiskSpaceDialog& page, std::optional<kv::DriveSpace> space) {
            if (!space) {
                kv::ShowNotice({"the folder cannot be written", "tips"}, &page);
                emit page.folderChosen(false);
                return;
            }
            page.AddChosenFolder(folder, space);
        });
}

void CDiskSpaceDialog::AddChosenFolder(const std::string& folder, std::optional<kv::DriveSpace> space) {
    // The letter is taken now, so the row shows it at once. It reaches the table only at the next
    // Store, unless a Fill before that clears pending_.
    const char l = kv::FreeDriveLetter(TakenLetters());
    if (!l) {
        kv::ShowNotice({"no drive letter is free", "tips"}, this);
        emit folderChosen(false);
        return;
    }
    kv::DriveRow r;
    r.letter = l;
    r.folder = folder;
    r.kind = kv::DriveKind::SharedDisk;
    r.chosenFolder = true;
    r.space = space;
    AddRow(r, true);
    pending_.push_back({l, folder, true});
    emit folderChosen(true);
}
