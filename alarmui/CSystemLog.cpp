/*
 * A log dialog with a tree of day files on the left and the rows of one chosen day and view on the
 * right. BuildTree lists the folder's days, each with three view items; picking a view item makes
 * ShowDay load the file on a worker through OffThread, and Fill turns the result into list items
 * while rows_ keeps the rows for sorting and export. Deleting a day or every file rebuilds the
 * tree, and ExportList writes rows_ to a spreadsheet on a worker. busy_ counts jobs in flight, and
 * the loaded and exported signals report their ends.
 */
#include "alarmui/CSystemLog.h"

#include <QBrush>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>

#include "alarm/CExcelExport.h"
#include "alarmui/UiText.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/ColumnFit.h"
#include "skinlib/GridLineDelegate.h"

using kv::alarm::LogView;
using kv::alarm::LogViewRow;

using kv::alarm::Tr;

namespace {

// The order follows LogView's values, since OnTreeSelection turns an index in this array into the
// view.
const char* const kViewTexts[] = {"login log", "alarm log", "link log"};

// Adapts ConvertString to the Translate signature the row builders take.
std::string Translated(const char* text) {
    return ConvertString(text);
}

// Runs `work` on one of the dialog's workers and `done` on the GUI thread, unless the dialog
// is gone by then.
template <class Result>
void OffThread(kv::WorkerJobs& jobs, QObject* owner, std::function<Result()> work,
               std::function<void(Result)> done) {
    // The guard is checked on the GUI thread after the work, so a dialog destroyed meanwhile never
    // has done called on it; the work itself still runs to its end.
    QPointer<QObject> guard(owner);
    jobs.Post([guard, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        kv::PostToGui([guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard) done(std::move(result));
        });
    });
}

}  // namespace

CSystemLog::CSystemLog(std::string folder, QWidget* parent) : QDialog(parent), folder_(std::move(folder)) {
    setObjectName("CSystemLog");
    setWindowTitle(Tr("log"));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(205, 205, 207));
    pal.setColor(QPalette::Window, QColor(205, 205, 207));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("logDays");
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setMaximumWidth(220);
    list_ = new QTreeWidget(this);
    list_->setObjectName("logRows");
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridLineDelegate::Apply(list_);
    list_->setHeaderLabels(
        {Tr("ID"), Tr("time"), Tr("operator"), Tr("channel"), Tr("log content"), Tr("remark")});
    const int widths[] = {40, 115, 115, 80, 100, 100};
    for (int c = 0; c < 6; ++c)
        list_->setColumnWidth(c, widths[c]);
    // The time and content columns hold their longest texts: at 115 and 100 pixels a time lost
    // its minutes and seconds and "detection alarm" its end.
    FitColumnToTexts(list_, 1, {QStringLiteral("0000-00-00 00:00:00")});
    QStringList contents;
    for (const std::string& text : kv::alarm::LogContentTexts(Translated))
        contents << QString::fromStdString(text);
    FitColumnToTexts(list_, 4, contents);
    list_->header()->setSectionsClickable(true);
    auto* ok = new QPushButton(Tr("OK"), this);
    auto* deleteAll = new QPushButton(Tr("delete all log"), this);
    deleteAll->setObjectName("deleteAllLog");
    auto* exportLog = new QPushButton(Tr("Export log"), this);
    exportLog->setObjectName("exportLog");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(deleteAll);
    buttons->addWidget(exportLog);
    buttons->addWidget(ok);
    auto* panes = new QHBoxLayout;
    panes->addWidget(tree_);
    panes->addWidget(list_, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(panes, 1);
    all->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(deleteAll, &QPushButton::clicked, this, &CSystemLog::DeleteAll);
    connect(exportLog, &QPushButton::clicked, this, &CSystemLog::ExportList);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CSystemLog::OnTreeSelection);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CSystemLog::OnTreeMenu);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CSystemLog::SortByColumn);
    // The default confirmation agrees to every deletion.
    confirm_ = [](const std::string&) { return true; };
    // Gives the chosen export path, or an empty string when the dialog is cancelled or nothing is
    // selected, which ExportList takes as no export.
    target_ = [this](const std::string& name) {
        QFileDialog dialog(this, QStringLiteral("导出"), QString::fromStdString(folder_ + name));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.setNameFilters(ExportFilters());
        dialog.selectNameFilter(ExportFilters().front());
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front().toStdString()
                   : std::string();
    };
    resize(900, 560);
    BuildTree();
}

QStringList CSystemLog::ExportFilters() {
    return {QStringLiteral("Excel文件(*.xlsx)"), Tr("All Files") + QStringLiteral(" (*)")};
}

void CSystemLog::BuildTree() {
    tree_->clear();
    auto* root = new QTreeWidgetItem(tree_, {Tr("log")});
    for (const std::string& day : kv::alarm::ListLogDays(folder_)) {
        auto* item = new QTreeWidgetItem(root, {QString::fromStdString(day)});
        for (const char* text : kViewTexts)
            new QTreeWidgetItem(item, {Tr(text)});
    }
    root->setExpanded(true);
}

void CSystemLog::OnTreeSelection() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    // Only a leaf two levels below the root, a view item, loads anything; the root and day items
    // are ignored.
    if (item->childCount() > 0 || !item->parent() || !item->parent()->parent()) return;
    // The view is found by comparing the item's text with the translated view names, so Tr must
    // give the same texts it gave when BuildTree made the items.
    for (int v = 0; v < 3; ++v)
        if (item->text(0) == Tr(kViewTexts[v]))
            ShowDay(item->parent()->text(0).toStdString(), static_cast<LogView>(v));
}

void CSystemLog::ShowDay(const std::string& day, LogView view) {
    list_->clear();
    rows_.clear();
    // Each load takes a new generation; an older load's result still lowers busy_ and emits
    // loaded, but does not fill the list.
    const int generation = ++generation_;
    ++busy_;
    const std::string path = folder_ + day + ".log";
    OffThread<kv::alarm::LogViewPage>(
        jobs_, this, [path, view] { return kv::alarm::LoadLogView(path, view, Translated); },
        [this, generation](kv::alarm::LogViewPage page) {
            --busy_;
            // A later choice wins over a slower earlier load.
            if (generation == generation_) Fill(std::move(page.rows), page.nameHeader);
            emit loaded();
        });
}

void CSystemLog::Fill(std::vector<LogViewRow> rows, const std::optional<std::string>& nameHeader) {
    rows_ = std::move(rows);
    // With no header (an empty page, or a sort) column 2 keeps its current title and width.
    if (nameHeader) {
        list_->headerItem()->setText(2, QString::fromStdString(*nameHeader));
        list_->setColumnWidth(2, 160);
    }
    list_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(rows_.size()));
    for (const LogViewRow& r : rows_) {
        QStringList texts;
        for (const std::string& c : r.columns)
            texts << QString::fromStdString(c);
        auto* item = new QTreeWidgetItem(texts);
        if (r.background) {
            // fromRgb ignores the top byte of the value, so the row colour is opaque.
            const QBrush brush{QColor::fromRgb(*r.background)};
            for (int c = 0; c < 6; ++c)
                item->setBackground(c, brush);
        }
        items << item;
    }
    list_->addTopLevelItems(items);
}

void CSystemLog::SortByColumn(int column) {
    kv::alarm::SortLogRows(rows_, column);
    // rows_ is moved into Fill's parameter and back into rows_ there; nullopt keeps the name
    // header.
    Fill(std::move(rows_), std::nullopt);
}

void CSystemLog::OnTreeMenu(const QPoint& at) {
    if (QTreeWidgetItem* hit = tree_->itemAt(at)) tree_->setCurrentItem(hit);
    // The menu belongs to a day: the item under the click, else the one selected before.
    QTreeWidgetItem* item = tree_->currentItem();
    // A day item has children whose first child is a leaf and has a parent, which rules out the
    // root, the view items and an empty tree.
    if (!item || item->childCount() == 0 || item->child(0)->childCount() != 0 || !item->parent()) return;
    const std::string day = item->text(0).toStdString();
    QMenu menu(this);
    QAction* del = menu.addAction(Tr("delete"));
    QAction* refresh = menu.addAction(Tr("refresh"));
    QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(at));
    if (chosen == del) DeleteDay(day);
    // Refresh rebuilds the tree from the folder and leaves the shown rows alone.
    if (chosen == refresh) BuildTree();
}

void CSystemLog::DeleteDay(const std::string& day) {
    if (!confirm_("confirm delete this log, can not be restored")) return;
    std::error_code ec;
    // Removal errors stay in ec; the tree is rebuilt from the files that remain, and the shown
    // rows are dropped whichever day they came from.
    std::filesystem::remove(folder_ + day + ".log", ec);
    list_->clear();
    rows_.clear();
    BuildTree();
}

void CSystemLog::DeleteAll() {
    if (!confirm_("confirm delete all log, can not be restored")) return;
    // Only the "*.log" files ListLogFiles finds are removed; other files in the folder stay.
    for (const std::string& file : kv::alarm::ListLogFiles(folder_)) {
        std::error_code ec;
        std::filesystem::remove(folder_ + file, ec);
    }
    BuildTree();
    list_->clear();
    rows_.clear();
}

void CSystemLog::ExportList() {
    if (rows_.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The suggested file name comes from the current local time, and the dialog proposes it inside
    // the log folder.
    const std::string path = target_(CExcelExport::DefaultFileName(local));
    if (path.empty()) return;
    std::vector<std::string> headers;
    // Headers are read from the list, so column 2 carries whichever name header the last load set.
    for (int c = 0; c < list_->columnCount(); ++c)
        headers.push_back(list_->headerItem()->text(c).toStdString());
    std::vector<std::vector<std::string>> rows;
    rows.reserve(rows_.size());
    for (const LogViewRow& r : rows_)
        rows.emplace_back(r.columns, r.columns + 6);
    ++busy_;
    // The path, headers and rows are captured by value, so the worker reads none of the dialog's
    // members.
    OffThread<bool>(
        jobs_, this, [path, headers, rows] { return CExcelExport::ExportRows(path, kSheetName, headers, rows); },
        [this, path](bool ok) {
            --busy_;
            // Reports the outcome with the chosen path; a dialog destroyed before the worker ends
            // gets no signal.
            emit exported(ok, QString::fromStdString(path));
        });
}
