#include "alarmui/CEventDialog.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTreeWidget>

#include "alarmui/UiText.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/PngButton.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/TipDelayStyle.h"

Q_DECLARE_METATYPE(EventFileInfo)

using kv::alarm::Tr;

CEventDialog::CEventDialog(QWidget* parent) : QWidget(parent) {
    setObjectName("CEventDialog");
    setAutoFillBackground(true);
    const QColor grey(205, 205, 207);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, grey);
    setPalette(pal);
    // The main program's own report list: grey rows in black, a header shaded down from the
    // same grey in steps of 7 with black titles.
    list_ = new CListCtrlCl(this, CListCtrlCl::Variant::kApplication);
    list_->setObjectName("eventRows");
    list_->InsertColumn(0, Tr("time").toUtf8().constData(), CListCtrlCl::LVCFMT_LEFT, 200);
    list_->InsertColumn(1, Tr("event").toUtf8().constData(), CListCtrlCl::LVCFMT_LEFT, 800);
    list_->SetExtendedStyle(list_->GetExtendedStyle() | CListCtrlCl::LVS_EX_GRIDLINES |
                            CListCtrlCl::LVS_EX_FULLROWSELECT);
    list_->SetBkColor(grey);
    list_->SetTextColor(Qt::black);
    list_->SetHeaderBKColor(grey.red(), grey.green(), grey.blue(), 7);
    list_->SetHeaderTextColor(Qt::black);
    clear_ = new PngButton(this);
    clear_->setObjectName("eventClear");
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->SetButtonImage("res\\Cruisecallnormal.png", "res\\Cruisecallover.png", "res\\Cruisecalldown.png",
                           "res\\Cruisecallnormal.png");
    clear_->setToolTip(Tr("clear"));
    // The tip comes quickly and in black, whatever the desktop's tips look like.
    TipDelayStyle::Apply(clear_, kTipDelayMs);
    clear_->setStyleSheet(QStringLiteral("QToolTip { color: black; }"));
    Place();
    connect(clear_, &QAbstractButton::clicked, this, &CEventDialog::Clear);
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OpenRow(list_->indexOfTopLevelItem(item)); });
}

// The list fills the panel but a 40-pixel strip on the right, where the clear button sits
// (28 by 25, top 12, its right edge 6 pixels inside the panel's).
void CEventDialog::Place() {
    list_->setGeometry(0, 0, std::max(width() - kButtonStrip, 0), height());
    clear_->setGeometry(width() - 6 - 28, 12, 28, 25);
}

void CEventDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Place();
}

void CEventDialog::AddEvent(const std::string& time, const std::string& description, EventFileInfo file) {
    const QString t = QString::fromStdString(time);
    const QString d = QString::fromStdString(description);
    if (QThread::currentThread() == thread()) {
        InsertRow(t, d, file);
        return;
    }
    // Queued to the list's thread: a closed list drops the row with the object.
    kv::PostToGui(this, [this, t, d, file = std::move(file)] { InsertRow(t, d, file); });
}

void CEventDialog::InsertRow(const QString& time, const QString& description, const EventFileInfo& file) {
    // A full list lets its oldest row go: emptying it would take from the operator's view what
    // was just there, all at once, in the middle of a storm.
    while (list_->GetItemCount() >= kMaxRows)
        list_->DeleteItem(list_->GetItemCount() - 1);
    list_->InsertItem(0, time.toUtf8().constData());
    list_->SetItemText(0, 1, description.toUtf8().constData());
    if (file.kind != EventFileInfo::None) list_->SetItemValue(0, QVariant::fromValue(file));
}

void CEventDialog::Clear() {
    list_->DeleteAllItems();
}

int CEventDialog::RowCount() const {
    return list_->GetItemCount();
}

std::string CEventDialog::RowText(int row, int column) const {
    return list_->GetItemText(row, column).toStdString();
}

EventFileInfo CEventDialog::RowFile(int row) const {
    return list_->GetItemValue(row).value<EventFileInfo>();
}

void CEventDialog::OpenRow(int row) {
    const EventFileInfo file = RowFile(row);
    if (file.kind != EventFileInfo::Recording && file.kind != EventFileInfo::Snapshot) return;
    if (open_) open_(file);
}

// Enter and Escape would close a dialog; the list is a panel that stays.
void CEventDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

CEventDialog::Opener MakeEventFileOpener(std::string programFolder,
                                         std::function<std::string(const std::string&)> toNative,
                                         EventFileLaunch launch) {
    if (!launch.startProgram)
        launch.startProgram = [](const std::string& program, const std::vector<std::string>& arguments) {
            // Each argument whole, blanks and all.
            QStringList list;
            for (const std::string& a : arguments)
                list << QString::fromStdString(a);
            return QProcess::startDetached(QString::fromStdString(program), list);
        };
    if (!launch.revealFile)
        launch.revealFile = [](const std::string& file) {
            return brisolt::RevealFileAndWait(QString::fromStdString(file));
        };
    auto shared = std::make_shared<const EventFileLaunch>(std::move(launch));
    return [programFolder = std::move(programFolder), toNative = std::move(toNative),
            shared](const EventFileInfo& f) {
        // The global pool is drained before the application ends.
        QThreadPool::globalInstance()->start([programFolder, toNative, shared, f] {
            const auto tell = [shared](std::string text) {
                if (!shared->report) return;
                kv::PostToGui([shared, text = std::move(text)] { shared->report(text); });
            };
            const std::string native = toNative ? toNative(f.path) : f.path;
            if (native.empty()) {
                tell(ConvertString("the file's record drive is not mapped on this machine") + "\n" + f.path);
                return;
            }
            if (f.kind == EventFileInfo::Recording) {
                const std::string player = programFolder + "Player";
                std::vector<std::string> arguments{native};
                if (f.moment > 0) arguments.insert(arguments.end(), {"--at", std::to_string(f.moment)});
                if (!shared->startProgram(player, arguments))
                    tell(ConvertString("the local playback program cannot be started") + "\n" + player);
                return;
            }
            if (!std::filesystem::exists(native))
                tell(ConvertString("the picture is no longer on the disk") + "\n" + native);
            else if (!shared->revealFile(native))
                tell(ConvertString("no program can show the file") + "\n" + native);
        });
    };
}
