/*
 * A dialog that gives the checked rows of a search list new network addresses in one pass. The
 * list shows each search row's current address (text 5), and sorting by a column swaps item texts
 * and check marks rather than moving items. For that reason, order_ maps each list row back to its
 * search row. OK asks BatchAddresses for one address per checked row, applies each through
 * ApplyBatchAddress, and updates the row's text only when the apply succeeds.
 */
#include "devicetree/CBatchModifyIPDlg.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "devicetree/SearchRecord.h"
#include "skinlib/CLanguageCfg.h"
#include "uikit/CListCtrlEx.h"
#include "skinlib/WindowText.h"

namespace {

}  // namespace

// rows is held by reference, so the search list must outlive the dialog; OK writes into its
// records and texts.
CBatchModifyIPDlg::CBatchModifyIPDlg(kv::SearchList& rows, kv::NetworkChange change, Message message,
                                     QWidget* parent)
    : CDialog_Ex(parent),
      rows_(rows),
      change_(std::move(change)),
      message_(std::move(message)),
      list_(new CListCtrlEx(Client())),
      from_(new QLineEdit(Client())),
      to_(new QLineEdit("88", Client())),
      selectAll_(new QPushButton(Tr("select all"), Client())) {
    setWindowTitle(Tr("Batch modify IP"));
    setObjectName("CBatchModifyIPDlg");
    list_->setObjectName("batchList");
    from_->setObjectName("ipFrom");
    to_->setObjectName("ipTo");
    selectAll_->setObjectName("batchSelectAll");
    // Column 0 holds the row number and the check box, column 1 the old address, column 2 the new
    // address (empty until applied).
    list_->setColumnCount(3);
    list_->setHeaderLabels({Tr("NO."), Tr("Old IP."), Tr("New IP.")});
    list_->setColumnWidth(0, 40);
    list_->setColumnWidth(1, 95);
    list_->setColumnWidth(2, 95);
    list_->setRootIsDecorated(false);
    auto* ok = new QPushButton(QString::fromUtf8("确定"), Client());
    ok->setText(Tr("确定"));
    ok->setObjectName("batchOk");
    auto* grid = new QGridLayout(Client());
    grid->addWidget(new QLabel(Tr("IP From"), Client()), 0, 0);
    grid->addWidget(from_, 0, 1);
    grid->addWidget(new QLabel(Tr("TO"), Client()), 0, 2);
    grid->addWidget(to_, 0, 3);
    grid->addWidget(list_, 1, 0, 1, 4);
    grid->addWidget(selectAll_, 2, 0, 1, 2);
    grid->addWidget(ok, 2, 2, 1, 2);
    SetClientSize(QSize(300, 320));
    connect(ok, &QPushButton::clicked, this, &CBatchModifyIPDlg::OnBnClickedOk);
    connect(selectAll_, &QPushButton::clicked, this, &CBatchModifyIPDlg::OnSelectAll);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CBatchModifyIPDlg::OnColumnClick);
    FillList();
    OnInitDialog();
}

// Rows with fewer than six texts show an empty old address. order_ starts as the identity mapping
// and is rebuilt on every fill.
void CBatchModifyIPDlg::FillList() {
    list_->clear();
    order_.clear();
    for (int i = 0; i < rows_.Count(); ++i) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::number(i + 1));
        item->setText(1, QString::fromStdString(rows_.At(i).texts.size() > 5 ? rows_.At(i).texts[5] : ""));
        item->setCheckState(0, Qt::Unchecked);
        order_.push_back(i);
    }
}

// Checked rows are gathered in list order, so the first checked row on screen gets the first
// address.
void CBatchModifyIPDlg::OnBnClickedOk() {
    std::vector<int> checked;
    for (int r = 0; r < list_->topLevelItemCount(); ++r)
        if (list_->topLevelItem(r)->checkState(0) == Qt::Checked) checked.push_back(r);
    const auto addresses = kv::BatchAddresses(from_->text().toStdString(), to_->text().toInt(),
                                              static_cast<int>(checked.size()));
    // Either a failed address series or a negative count in the "TO" edit rejects the whole batch;
    // nothing is applied.
    if (!addresses || to_->text().trimmed().toInt() < 0) {
        if (message_) message_("IP address is error");
        return;
    }
    // modified_ is set for every checked row, even one whose apply failed, because a send was
    // attempted.
    for (std::size_t i = 0; i < checked.size(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(checked[i]);
        // Sorting may have moved this row's texts, so the search row is found through order_, not
        // through the list index.
        kv::SearchList::Row& row = rows_.At(order_[static_cast<std::size_t>(checked[i])]);
        if (kv::ApplyBatchAddress(row.record, (*addresses)[i], change_)) {
            item->setText(2, QString::fromStdString((*addresses)[i]));
            if (row.texts.size() > 5) row.texts[5] = (*addresses)[i];
        }
        modified_ = true;
    }
}

// The button toggles: one press checks every row, the next unchecks them all, and its caption
// follows the state.
void CBatchModifyIPDlg::OnSelectAll() {
    selectAllOn_ = !selectAllOn_;
    for (int r = 0; r < list_->topLevelItemCount(); ++r)
        list_->topLevelItem(r)->setCheckState(0, selectAllOn_ ? Qt::Checked : Qt::Unchecked);
    selectAll_->setText(Tr(selectAllOn_ ? "cancel select" : "select all"));
}

// Sorts on the clicked column's text. Each exchange swaps columns 1 and 2, the check marks and the
// order_ entries together, so the number column stays fixed while the mapping to search rows stays
// right.
void CBatchModifyIPDlg::OnColumnClick(int column) {
    const int n = list_->topLevelItemCount();
    kv::ExchangeSort(
        n, [this, column](int i) { return list_->topLevelItem(i)->text(column).toStdString(); },
        [this](int i, int j) {
            QTreeWidgetItem* a = list_->topLevelItem(i);
            QTreeWidgetItem* b = list_->topLevelItem(j);
            for (int c = 1; c < 3; ++c) {
                const QString t = a->text(c);
                a->setText(c, b->text(c));
                b->setText(c, t);
            }
            const Qt::CheckState s = a->checkState(0);
            a->setCheckState(0, b->checkState(0));
            b->setCheckState(0, s);
            std::swap(order_[static_cast<std::size_t>(i)], order_[static_cast<std::size_t>(j)]);
        });
}
