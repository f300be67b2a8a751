/*
 * Runs the device configuration window: a tree of pages built from the device's basic block, a
 * stack holding one parameter page per block type, and a status line. Open asks the bridge for the
 * basic block, and the first answer to reach OnPageRead builds the tree. A click then goes through
 * ChooseItem, which asks about unsaved edits before ShowItem starts a read. Each later read
 * arrives in OnPageRead, which fills its page and raises it. Saves go from a page to bridge_.Save
 * and come back through OnSaveEnded and Answer, with answeredDevice_ naming the device while the
 * page reports. videoHolders_ records which page holds each channel's live video.
 */
#include "deviceconfig/CFrontSetDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "deviceconfig/CConfigPages.h"
#include "deviceconfig/VideoPage.h"
#include "platform/Text.h"
#include "skinlib/WindowText.h"
#include "uikit/ScreenFit.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

// Item data roles: each tree node stores its show operation and channel here, and ChooseItem and
// ShowItem read them back.
constexpr int kOpRole = Qt::UserRole;
constexpr int kChannelRole = Qt::UserRole + 1;

// The block type whose page a show operation fills (the page of its last read).
int PageTypeOf(ShowOp op) {
    // Pan fills the serial-line page, so Page(ShowOp::Pan) and Page(ShowOp::RS) give the same
    // widget.
    if (op == ShowOp::Pan) return PARAM_RS;
    if (op == ShowOp::Video) return PARAM_VIDEO;  // its second read is the basic block
    const auto reads = ShowReads(op);
    // An operation without reads maps to -1.
    return reads.empty() ? -1 : reads.back().type;
}

}  // namespace

// MotionEx shares Motion's id and PanEx shares Pan's; None and any unlisted value give 0.
int PageIdOf(ShowOp op) {
    switch (op) {
        case ShowOp::Base:
            return 4;
        case ShowOp::Network:
            return 5;
        case ShowOp::Video:
            return 6;
        case ShowOp::Motion:
        case ShowOp::MotionEx:
            return 7;
        case ShowOp::VLoss:
            return 8;
        case ShowOp::Record:
            return 9;
        case ShowOp::Capture:
            return 10;
        case ShowOp::Pan:
        case ShowOp::PanEx:
            return 11;
        case ShowOp::Audio:
            return 12;
        case ShowOp::Sensor:
            return 13;
        case ShowOp::RS:
            return 15;
        case ShowOp::Mask:
            return 16;
        case ShowOp::Wifi:
            return 17;
        case ShowOp::ThreeG:
            return 18;
        case ShowOp::Ftp:
            return 19;
        case ShowOp::Mail:
            return 20;
        case ShowOp::None:
            break;
    }
    return 0;
}

// Every page is created once, here, from AllPages and keyed by block type in pages_, so all
// devices reuse the same widgets.
CFrontSetDialog::CFrontSetDialog(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(Tr("front set"));
    setObjectName(QStringLiteral("front set"));
    resize(900, 640);
    auto* outer = new QHBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("pageTree"));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(250);
    tree_->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(205, 205, 207); }"));
    // Until a device's tree is built.
    new QTreeWidgetItem(tree_, QStringList{Tr("Device Information")});
    outer->addWidget(tree_);
    auto* right = new QVBoxLayout;
    stack_ = new QStackedWidget(this);
    auto* empty = new QWidget(stack_);
    // Index 0 is an empty widget, so no page shows before a read has filled one.
    stack_->addWidget(empty);
    for (const PageSpec& spec : AllPages()) {
        CParamPage* page = MakePage(spec, stack_);
        stack_->addWidget(page);
        // pages_ holds one page per block type; a later spec of the same type replaces the earlier
        // one in the map.
        pages_[spec.type] = page;
        connect(page, &CParamPage::saveRequested, this, [this, page](const QByteArray& block, int channel) {
            // The "op" property is set by OnPageRead, so a page saves under the operation it was
            // last shown with; a false return from Save is reported to the page here as a failed
            // save.
            const ShowOp op = static_cast<ShowOp>(page->property("op").toInt());
            if (!bridge_.Save(op, channel, block)) page->SaveEnded(false);
        });
        connect(page, &CParamPage::channelWindowWanted, this,
                [this, page](int channel, unsigned surface) { OnChannelWindow(page, channel, surface); });
        connect(page, &CParamPage::toldAside, this, [this, page](const QString& text) {
            // answeredDevice_ is set by Answer just before it hands a save's outcome to a page, so
            // the line names that device.
            emit toldAside(AsideLine(answeredDevice_, *page, text));
        });
        connect(page, &CParamPage::refreshRequested, this, [this, page](int channel) {
            // A refresh reads the same operation again and passes the channel as both channel
            // arguments.
            bridge_.Show(static_cast<ShowOp>(page->property("op").toInt()), channel, channel);
        });
        if (auto* video = qobject_cast<CVideoParamDialog*>(page)) ConnectVideoPage(video);
    }
    // On a small screen the window keeps its size within the screen and a tall page scrolls.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pageScroll"));
    // Resizable, so the stack fills the area; the stack's minimum size hint is what
    // HoldLargestPage grows the window to.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(stack_);
    right->addWidget(scroll_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("host status"));
    status_->setWordWrap(true);
    right->addWidget(status_);
    outer->addLayout(right, 1);

    // Clicks go through ChooseItem, so a page with unsaved edits is confirmed before it is left.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ChooseItem(item); });
    connect(&bridge_, &ParamBridge::pageRead, this, &CFrontSetDialog::OnPageRead);
    connect(&bridge_, &ParamBridge::readFailed, this, &CFrontSetDialog::OnReadFailed);
    connect(&bridge_, &ParamBridge::saveEnded, this, &CFrontSetDialog::OnSaveEnded);
    connect(&bridge_, &ParamBridge::lateAnswer, this,
            [this](ShowOp op, const QList<QByteArray>& held, const WriteTarget& target) {
                CParamPage* page = Page(op);
                // A late answer is delivered only while its target is still the bridge's current
                // one; otherwise it is dropped.
                if (page && bridge_.Current(target)) Answer(*page, target, [&] { page->LateAnswer(held); });
            });
    connect(&bridge_, &ParamBridge::busyChanged, this, [this](bool busy) {
        // Every page is told, not just the one on screen, so none starts a read or save while one
        // is running.
        for (auto& [type, page] : pages_)
            page->SetBusy(busy);
        if (busy)
            SetStatus(Tr("reading device parameters"), false);
        else if (status_->property("failure").toBool() == false)
            status_->clear();
    });
}

// The colour writes go out one at a time beside the page's reads and saves.
void CFrontSetDialog::ConnectVideoPage(CVideoParamDialog* video) {
    connect(video, &CVideoParamDialog::colourWriteRequested, this,
            [this, video](const QByteArray& block, int channel) {
                // The write's callback can run after the page is gone; the QPointer then turns the
                // callback into a no-op.
                QPointer<CVideoParamDialog> page = video;
                const bool sent = bridge_.Write(PARAM_VIDEO, channel, block, [page](bool ok) {
                    if (page) page->ColourWriteEnded(ok);
                });
                // A write the bridge refuses at once is reported to the page here.
                if (!sent) video->ColourWriteEnded(false);
            });
}

// A page is filled (and asks for the video) before the page it replaces is hidden (and gives
// the video back): the hand-back of a channel another page holds by now is dropped.
void CFrontSetDialog::OnChannelWindow(CParamPage* page, int channel, unsigned surface) {
    if (surface != 0) {
        // A new holder replaces any earlier one for the channel.
        videoHolders_[channel] = page;
    } else {
        const auto held = videoHolders_.find(channel);
        // Example: the video page takes channel 2, then the motion page takes channel 2, then the
        // video page hides and sends 0; the holder is the motion page, so nothing is emitted.
        if (held == videoHolders_.end() || held->second != page) return;
        videoHolders_.erase(held);
    }
    emit channelWindowWanted(channel, surface);
}

CFrontSetDialog::~CFrontSetDialog() {
    // Pages hiding during destruction would otherwise reach OnChannelWindow after videoHolders_ is
    // gone.
    for (auto& [type, page] : pages_)
        disconnect(page, &CParamPage::channelWindowWanted, this, nullptr);
}

void CFrontSetDialog::Open(std::shared_ptr<IParamDevice> device, int configChannel, int loginType,
                           const QString& name) {
    bridge_.SetDevice(std::move(device), configChannel, name);
    loginType_ = loginType;
    // Marks the next basic-block read as the one that builds the tree.
    buildPending_ = true;
    SetStatus(QString(), false);
    bridge_.Show(ShowOp::Base, configChannel);
}

// A block shorter than BaseParam::kSize leaves the tree empty. Otherwise fields are taken from
// fixed offsets of the block.
void CFrontSetDialog::BuildTree(const QByteArray& base, int loginType) {
    tree_->clear();
    if (base.size() < static_cast<qsizetype>(BaseParam::kSize)) return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(base.constData());
    TreeDevice dev;
    dev.name = DecodeLegacyText(FieldToString(reinterpret_cast<const char*>(b + 24), 24));
    dev.videoChannels = b[50];
    dev.audioChannels = b[51];
    dev.alarmInputs = b[52];
    DeviceLimits limits;
    limits.alarmOutputs = b[53];
    // Every page gets the same limits, whichever page is shown next.
    for (auto& [type, page] : pages_)
        page->SetDeviceLimits(limits);
    // Only a device with a serial line, Wi-Fi or 3G answers their blocks; a login type 1 tree
    // offers them, and their read says when the device has none.
    dev.serial = dev.wifi = dev.threeG = loginType == 1;
    // parents holds the latest node at each level. A level-n item hangs under parents[n-1], then
    // the list is cut to n and the node appended. Example: levels 0, 1, 1, 0 give one root with
    // two children, then a second root. An item's level may exceed the previous item's by at most
    // one.
    std::vector<QTreeWidgetItem*> parents;
    for (const TreeItem& item : PageTreeItems(loginType, dev)) {
        QString text = item.translate ? Tr(item.text.c_str()) : QString::fromStdString(item.text);
        // A number is appended without a space: text "X" with number 3 becomes "X3".
        if (item.number > 0) text += QString::number(item.number);
        auto* node = item.level == 0 ? new QTreeWidgetItem(tree_)
                                     : new QTreeWidgetItem(parents[static_cast<std::size_t>(item.level - 1)]);
        node->setText(0, text);
        node->setData(0, kOpRole, static_cast<int>(item.op));
        node->setData(0, kChannelRole, item.channel);
        parents.resize(static_cast<std::size_t>(item.level));
        parents.push_back(node);
    }
    tree_->expandAll();
}

void CFrontSetDialog::ChooseItem(QTreeWidgetItem* item) {
    if (!item) return;
    const auto op = static_cast<ShowOp>(item->data(0, kOpRole).toInt());
    // Heading items carry no operation: they are only selected, with no read and no question.
    if (op == ShowOp::None) {
        tree_->setCurrentItem(item);
        return;
    }
    // The page's block is read again: typed values not yet saved would be lost.
    const QPersistentModelIndex target = tree_->indexFromItem(item);
    ConfirmDroppingEdits(
        [this, target] {
            if (QTreeWidgetItem* chosen = tree_->itemFromIndex(target)) ShowItem(chosen);
        },
        [this] {
            // On keep, the selection returns to the item of the page on screen.
            if (shownItem_.isValid()) tree_->setCurrentIndex(shownItem_);
        });
}

void CFrontSetDialog::ShowItem(QTreeWidgetItem* item) {
    tree_->setCurrentItem(item);
    shownItem_ = tree_->indexFromItem(item);
    const auto op = static_cast<ShowOp>(item->data(0, kOpRole).toInt());
    const int channel = item->data(0, kChannelRole).toInt();
    // The bridge's channel is switched before the read, even when the page turns out to be
    // missing.
    bridge_.SetConfigChannel(channel);
    if (!Page(op)) {
        SetStatus(Tr("this page is not available"), true);
        return;
    }
    // Only RS passes the channel as the second argument; every other operation passes 0.
    bridge_.Show(op, channel, op == ShowOp::RS ? channel : 0);
}

QTreeWidgetItem* CFrontSetDialog::FindItem(const QString& text, int nth) const {
    const auto found = tree_->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    // An nth past the last exact match gives nullptr.
    return nth < found.size() ? found[nth] : nullptr;
}

CParamPage* CFrontSetDialog::Page(ShowOp op) const {
    const auto it = pages_.find(PageTypeOf(op));
    return it == pages_.end() ? nullptr : it->second;
}

CParamPage* CFrontSetDialog::CurrentPage() const {
    return qobject_cast<CParamPage*>(stack_->currentWidget());
}
CBasePage* CFrontSetDialog::BasePage() const {
    // at throws std::out_of_range when no page of that type exists.
    return static_cast<CBasePage*>(pages_.at(PARAM_BASE));
}
CFtpPage* CFrontSetDialog::FtpPage() const {
    return static_cast<CFtpPage*>(pages_.at(PARAM_FTP));
}
QString CFrontSetDialog::StatusText() const {
    return status_->text();
}

void CFrontSetDialog::OnPageRead(ShowOp op, int channel, const QList<QByteArray>& blocks) {
    // Only the first basic read after Open builds the tree; later basic reads, from the tree's
    // basic item, just fill the page.
    if (op == ShowOp::Base && buildPending_) {
        buildPending_ = false;
        BuildTree(blocks.front(), loginType_);
    }
    CParamPage* page = Page(op);
    if (!page || blocks.isEmpty()) return;
    // Remembered so that saves and refreshes from this page reuse the operation.
    page->setProperty("op", static_cast<int>(op));
    page->FillBlocks(blocks, channel);
    // A channel's PTZ item opens the device's one serial port, which every channel shares.
    const bool serialPort = op == ShowOp::Pan || op == ShowOp::PanEx;
    page->SetNote(serialPort ? Tr("PTZ parameters") + QStringLiteral(": ") +
                                   Tr("the device's serial port, shared by every channel")
                             : QString());
    stack_->setCurrentWidget(page);
    SetStatus(QString(), false);
    // A fill can widen its page (the range texts beside the video page's edits).
    if (isVisible()) HoldLargestPage();
    emit pageShown(PageIdOf(op));
}

void CFrontSetDialog::OnReadFailed(ShowOp op, const QString& text) {
    // A failed basic read ends the pending build, so the tree is not built from a later basic
    // read.
    if (op == ShowOp::Base) buildPending_ = false;
    if (CParamPage* page = Page(op)) page->ReadFailed();
    // The page on screen stays; the operator is told why the chosen one did not open.
    SetStatus(Tr(text.toUtf8().constData()), true);
    // Only a capture read failing with kVersionTooLow also opens a box.
    if (op != ShowOp::Capture || text != QLatin1String(kVersionTooLow)) return;
    ShowMessageBox(notice_, this, Tr(kVersionTooLow), "tips", QMessageBox::Warning);
}

void CFrontSetDialog::OnSaveEnded(ShowOp op, WriteAnswer answer, const QList<QByteArray>& held,
                                  const WriteTarget& target) {
    CParamPage* page = Page(op);
    if (!page) return;
    // The target is compared with the bridge's current one, so a device replaced during the save
    // gets only a side report.
    if (bridge_.Current(target))
        Answer(*page, target, [&] { page->SaveAnswered(answer, held); });
    else  // the pages show another device since: what it holds is not theirs to show
        Answer(
            *page, target, [&] { page->SaveAnsweredElsewhere(answer); }, true);
}

void CFrontSetDialog::Answer(CParamPage& page, const WriteTarget& target,
                             const std::function<void()>& deliver, bool aside) {
    answeredDevice_ = target.device;
    // The flag covers only this delivery: it is reset afterwards, and answeredDevice_ is read by
    // the toldAside handler while deliver runs.
    page.SetTellingAside(aside || !isVisible());
    deliver();
    page.SetTellingAside(false);
}

// With device "D", page title "T" and text "ok" the line is "D-T: ok"; an empty device gives "T:
// ok".
QString CFrontSetDialog::AsideLine(const QString& device, const CParamPage& page, const QString& text) const {
    const QString where = Tr(page.Spec().title) + QStringLiteral(": ") + text;
    return device.isEmpty() ? where : device + QLatin1Char('-') + where;
}

void CFrontSetDialog::SetStatus(const QString& text, bool failure) {
    // Only a non-empty failure marks the label, so the busy handler can still clear an empty one.
    status_->setProperty("failure", failure && !text.isEmpty());
    status_->setStyleSheet(failure ? QStringLiteral("color: #b00000") : QString());
    status_->setText(text);
}

void CFrontSetDialog::ConfirmDroppingEdits(std::function<void()> drop, std::function<void()> keep) {
    CParamPage* page = CurrentPage();
    if (!page || !page->HasUnsavedEdits()) {
        drop();
        return;
    }
    // question_ is a QPointer and the box deletes on close, so once it is answered a new question
    // can be asked.
    if (question_) {  // already asked: the operator answers that one first
        keep();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, Tr("tips"),
                                Tr("the page has changes that are not saved: drop them?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("unsaved changes"));
    QPushButton* dropButton = box->addButton(Tr("drop the changes"), QMessageBox::DestructiveRole);
    dropButton->setObjectName(QStringLiteral("drop"));
    box->addButton(Tr("cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("keep"));
    // The last button added, cancel, is the default, so Enter keeps the edits.
    box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().last()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    question_ = box;
    // No nested event loop: the answer comes back as a signal.
    connect(box, &QMessageBox::finished, this,
            [box, dropButton, drop = std::move(drop), keep = std::move(keep)] {
                // Any close other than the drop button, Escape included, keeps the edits.
                if (box->clickedButton() == dropButton)
                    drop();
                else
                    keep();
            });
    box->open();
}

bool CFrontSetDialog::AskBeforeLeaving(std::function<void()> leave) {
    CParamPage* page = CurrentPage();
    // A hidden window never asks, even with unsaved edits.
    if (!isVisible() || !page || !page->HasUnsavedEdits()) return false;
    // Keeping does nothing: the caller was already told true and does not go on.
    ConfirmDroppingEdits(std::move(leave), [] {});
    return true;
}

QMessageBox* CFrontSetDialog::Question() const {
    return question_.data();
}

// A page larger than the page area scrolls, and the picture pages (video, motion, mask) lose
// the right of their live picture to the sideways scroll: the window grows (never shrinks) to
// hold the largest page beside the tree, about its centre, and stays within its screen.
void CFrontSetDialog::HoldLargestPage() {
    // The vertical scroll bar's width is added so the bar does not cover the page's right edge.
    const QSize pages =
        stack_->minimumSizeHint() + QSize(scroll_->verticalScrollBar()->sizeHint().width(), 0);
    // size() minus the scroll area's size is the space around it. Example: window 900x640, scroll
    // area 630x600, pages 800x500 give 1070x540, and expandedTo makes that 1070x640.
    const QSize wanted = size().expandedTo(size() - scroll_->size() + pages);
    if (wanted != size()) {
        QRect grown(QPoint(0, 0), wanted);
        // Centred on the old geometry, so the window grows equally to both sides.
        grown.moveCenter(geometry().center());
        setGeometry(grown);
    }
    uikit::FitOnScreen(this);
}

void CFrontSetDialog::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    HoldLargestPage();
}

void CFrontSetDialog::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // The window's boxes go with it: none stays over the live grid once it is closed.
    if (e->spontaneous()) return;
    if (notice_) notice_->hide();
    for (auto& [type, page] : pages_)
        if (QMessageBox* box = page->MessageBox()) box->hide();
}

void CFrontSetDialog::closeEvent(QCloseEvent* e) {
    // closing_ lets the close that follows a confirmed drop pass without a second question.
    if (!closing_ && isVisible()) {
        CParamPage* page = CurrentPage();
        if (page && page->HasUnsavedEdits()) {
            e->ignore();
            ConfirmDroppingEdits(
                [this] {
                    // close() re-enters closeEvent with closing_ set; the flag is reset afterwards
                    // so the next close asks again.
                    closing_ = true;
                    close();
                    closing_ = false;
                },
                [] {});
            return;
        }
    }
    // Emitted for every close that is accepted.
    emit closed();
    QWidget::closeEvent(e);
}

}  // namespace kv::cfg
