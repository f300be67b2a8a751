/*
 * Builds the "group" page's tree: one top-level item per polling entry, read from the entries
 * callback, and under it the names of the registered devices its windows hold, looked up through
 * findByNumber. FillPollTree rebuilds the whole tree on each call. MarkPollChannel later finds
 * items only by their shown text, the entry name and then the device's stored name, so it depends
 * on the texts FillPollTree set. Return, Enter and Escape are kept from the parent.
 */
#include "devicetree/CGroupDialog.h"

#include <QKeyEvent>

#include "device/CDevice.h"
#include "devicetree/CDeviceDialog.h"
#include "uikit/CMyTreeCtrl.h"

CGroupDialog::CGroupDialog(std::function<std::vector<PollEntryView>()> entries,
                           std::function<std::string(const std::string&)> findByNumber, QWidget* parent)
    : QWidget(parent),
      entries_(std::move(entries)),
      findByNumber_(std::move(findByNumber)),
      tree_(new CMyTreeCtrl(this)) {
    setObjectName("CGroupDialog");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(18, 16));
    QPalette p = tree_->palette();
    p.setColor(QPalette::Base, QColor(205, 205, 207));
    p.setColor(QPalette::Text, Qt::black);
    tree_->setPalette(p);
    FillPollTree();
}

void CGroupDialog::resizeEvent(QResizeEvent*) {
    tree_->setGeometry(rect());
}

void CGroupDialog::keyPressEvent(QKeyEvent* e) {
    // Returning without calling the base handler leaves the event accepted, so the keys stop here
    // instead of passing up to the parent.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(e);
}

void CGroupDialog::FillPollTree() {
    // Clearing first means repeated fills do not pile up duplicate entries.
    tree_->clear();
    if (!entries_) return;
    for (const PollEntryView& entry : entries_()) {
        auto* top = new QTreeWidgetItem(tree_);
        top->setText(0, QString::fromStdString(entry.name));
        top->setIcon(0, CDeviceDialog::ImageIcon(CDeviceDialog::kDeviceOnline));
        tree_->SetItemColor(top, 0);
        for (const std::string& number : entry.windowDevices) {
            // An empty number or a missing callback gives an empty name, so that window is skipped
            // by the next line.
            const std::string name = number.empty() || !findByNumber_ ? std::string() : findByNumber_(number);
            if (name.empty()) continue;  // windows of unregistered devices are not listed
            auto* child = new QTreeWidgetItem(top);
            child->setText(0, QString::fromStdString(name));
            child->setIcon(0, CDeviceDialog::ImageIcon(CDeviceDialog::kChannelOpen));
            tree_->SetItemColor(child, 0);
        }
        top->setExpanded(true);
    }
    tree_->viewport()->update();
}

void CGroupDialog::MarkPollChannel(const CDevice& device, int, const std::string& entryName, bool on) {
    const QString entry = QString::fromStdString(entryName);
    const QString name = QString::fromUtf8(device.Stored().GetName());
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        if (top->text(0) != entry) continue;
        // Only the first entry with that text is searched; if it has no children, later entries
        // with the same text are not tried.
        if (top->childCount() == 0) return;
        for (int c = 0; c < top->childCount(); ++c) {
            if (top->child(c)->text(0) != name) continue;
            // 0 is the colour the fill used, so turning the mark off returns both items to their
            // filled look.
            tree_->SetItemColor(top, on ? kMarkColour : 0);
            tree_->SetItemColor(top->child(c), on ? kMarkColour : 0);
            return;
        }
    }
}
