#include "shell/localset/CDiskSpaceDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidgetItem>

#include "hub/COrvikHub.h"
#include "shell/accounts/NoticeBox.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/WindowText.h"

CDiskSpaceDialog::CDiskSpaceDialog(COrvikHub& hub, QWidget* parent) : CDialog_Ex(parent, false), hub_(hub) {
    setObjectName("CDiskSpaceDialog");
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    list_ = new CListCtrlCl(c);
    list_->setObjectName("ctl2000");
    list_->InsertColumn(0, "", CListCtrlCl::LVCFMT_LEFT, 30);
    list_->InsertColumn(1, "subarea:", CListCtrlCl::LVCFMT_LEFT, 50);
    list_->InsertColumn(2, "Hard disk capacity", CListCtrlCl::LVCFMT_LEFT, 100);
    list_->InsertColumn(3, "used", CListCtrlCl::LVCFMT_LEFT, 100);
    list_->InsertColumn(4, "Unused", CListCtrlCl::LVCFMT_LEFT, 250);
    list_->InsertColumn(5, "folder", CListCtrlCl::LVCFMT_LEFT, 400);
    list_->SetBkColor(QColor(0xCD, 0xCD, 0xCF));
    list_->SetTextColor(Qt::black);
    list_->SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
    grid->addWidget(list_, 0, 0, 1, 2);
    refused_ = new QLabel(c);
    refused_->setObjectName("ctlRefusedDrives");
    refused_->setWordWrap(true);
    grid->addWidget(refused_, 2, 0, 1, 2);
    auto* note = new QLabel(Tr("Only a mounted disk of its own, or a folder chosen on the system disk, can "
                               "take recordings."),
                            c);
    note->setWordWrap(true);
    grid->addWidget(note, 1, 0);
    auto* save = new QPushButton(Tr("save"), c);
    save->setObjectName("ctl1165");
    grid->addWidget(save, 1, 1);
    grid->setColumnStretch(0, 1);
    connect(save, &QPushButton::clicked, this, &CDiskSpaceDialog::OnSave);

    letters_ = kv::StoredDriveLetters(hub_.SysParam());
    // statvfs of a network mount can take long: the rows are read on a pool thread.
    const std::string ini = hub_.Settings().programFolder + "Orvik.ini";
    QPointer<CDiskSpaceDialog> self(this);
    QThreadPool::globalInstance()->start([self, ini] {
        const std::vector<kv::DriveRow> rows = kv::ReadDriveRows(kv::RecordDrives::FromIni(ini));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, rows] {
                if (self) self->Fill(rows);
            },
            Qt::QueuedConnection);
    });
}

void CDiskSpaceDialog::Fill(const std::vector<kv::DriveRow>& rows) {
    list_->clear();
    QStringList refused;
    for (const kv::DriveRow& r : rows) {
        const QString root = QString("%1:\\").arg(QChar(r.letter));
        if (r.kind == kv::DriveKind::None) {
            refused << root + " " + QString::fromStdString(r.folder);
            continue;
        }
        QStringList cols{QString(), root};
        if (r.space) {
            const std::uint64_t used =
                r.space->totalBytes - std::min(r.space->freeBytes, r.space->totalBytes);
            for (std::uint64_t b : {r.space->totalBytes, used, r.space->freeBytes})
                cols << QString::fromStdString(kv::DriveSizeText(b));
        } else {
            cols << "-"
                 << "-"
                 << "-";
        }
        QString folder = QString::fromStdString(r.folder);
        if (r.kind == kv::DriveKind::SharedDisk) folder += "  (" + Tr("folder on the system disk") + ")";
        cols << folder;
        auto* item = new QTreeWidgetItem(list_, cols);
        item->setData(1, Qt::UserRole, QChar(r.letter));
        list_->SetCheck(list_->topLevelItemCount() - 1, letters_.find(r.letter) != std::string::npos);
    }
    // Folders that are neither a disk of their own nor chosen on the system disk are not offered.
    refused_->setText(refused.isEmpty()
                          ? QString()
                          : Tr("not a mounted disk of its own, nor a folder chosen on the system "
                               "disk, so not offered:") +
                                " " + refused.join(", "));
    filled_ = true;
    emit filled();
}

std::string CDiskSpaceDialog::TickedLetters() const {
    std::string letters;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (list_->GetCheck(i)) letters += static_cast<char>(item->data(1, Qt::UserRole).toChar().toLatin1());
    }
    return letters;
}

void CDiskSpaceDialog::Store() {
    if (filled_) letters_ = TickedLetters();
    kv::StoreDriveLetters(hub_.SysParam(), letters_);
}

void CDiskSpaceDialog::OnSave() {
    Store();
    kv::ShowNotice({"save success", "tips"}, this);
}
