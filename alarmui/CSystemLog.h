#pragma once
// The log viewer: the day files of the daily log in a tree (each with its login, alarm and link
// log), the records of the chosen day and view in a list newest first, sorting by a column,
// export to an Excel file, deletion of a day or of every day. Files are read and written off
// the GUI thread; the list fills when a load is done.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "alarm/LogViewRows.h"
#include "platform/WorkerJobs.h"

class QTreeWidget;
class QTreeWidgetItem;

class CSystemLog : public QDialog {
    Q_OBJECT
public:
    // The sheet name of exported logs, as the operator's spreadsheets know it.
    static constexpr const char* kSheetName = "九九乘法口诀表";

    // `folder`: the program folder with its trailing '/'.
    explicit CSystemLog(std::string folder, QWidget* parent = nullptr);

    // Asks the operator (the source text; true for Yes). Default: yes.
    void SetConfirm(std::function<bool(const std::string& text)> confirm) { confirm_ = std::move(confirm); }
    // Where an export goes; empty: cancelled. Default: a save dialog.
    void SetExportTarget(std::function<std::string(const std::string& defaultName)> target) {
        target_ = std::move(target);
    }

    // The file types of the export's save dialog, the workbook's first.
    static QStringList ExportFilters();

    void BuildTree();
    // Loads a day ("2024-03-07") in a view; the list fills when the file is read.
    void ShowDay(const std::string& day, kv::alarm::LogView view);
    void SortByColumn(int column);
    void DeleteDay(const std::string& day);
    void DeleteAll();
    void ExportList();

    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    // Loads and exports that have not finished.
    int Busy() const { return busy_; }

signals:
    void loaded();
    void exported(bool ok, QString path);

private:
    void OnTreeSelection();
    void OnTreeMenu(const QPoint& at);
    void Fill(std::vector<kv::alarm::LogViewRow> rows, const std::optional<std::string>& nameHeader);

    std::string folder_;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::vector<kv::alarm::LogViewRow> rows_;
    std::function<bool(const std::string&)> confirm_;
    std::function<std::string(const std::string&)> target_;
    int generation_ = 0;
    int busy_ = 0;
    // Loads and exports of local files; the dialog does not wait for them when it closes (a
    // job holds only copies and looks for the dialog on the GUI thread).
    kv::WorkerJobs jobs_{"log-viewer", 2, std::chrono::milliseconds(0)};
};
