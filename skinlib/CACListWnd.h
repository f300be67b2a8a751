#pragma once
// The suggestion list of the autocomplete edit: the words an edit offers while the operator
// types, shown in a drop-down under the edit. Matching ignores case and finds the typed text
// anywhere in a word (a device name is often remembered by its middle).
#include <QCompleter>
#include <QStringList>

#include "skinlib/BrisoltExport.h"

class QStringListModel;

class BRISOLT_EXPORT CACListWnd : public QCompleter {
    Q_OBJECT
public:
    explicit CACListWnd(QObject* parent = nullptr);
    ~CACListWnd() override;

    // Turns the list on (it is off until then: the edit offers nothing).
    void Init();
    bool IsEnabled() const { return enabled_; }

    // The words offered, sorted with SortList; duplicates are kept once.
    void SetSearchStrings(const QStringList& words);
    void AddSearchString(const QString& word);
    QStringList SearchStrings() const;

    // Sorts in place with the list's order: case-insensitive, then by the exact text.
    static void SortList(QStringList& words);

private:
    QStringListModel* model_;
    bool enabled_ = false;
};
