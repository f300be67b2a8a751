#pragma once
// The autocomplete edit: a one-line edit whose suggestion list (CACListWnd) drops down while
// the operator types and fills the edit with the entry taken.
#include <QLineEdit>
#include <QStringList>

#include "skinlib/BrisoltExport.h"

class CACListWnd;

class BRISOLT_EXPORT CACEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CACEdit(QWidget* parent = nullptr);
    ~CACEdit() override;

    // Turns the suggestion list on.
    void Init();
    // Adds the words to those offered.
    void AddSearchStringsEx(const QStringList& words);
    void AddSearchString(const QString& word);
    // Replaces the words offered.
    void SetSearchStrings(const QStringList& words);
    // Offers nothing until words are added again.
    void RemoveSearchAll();
    CACListWnd* ListWnd() const { return list_; }

signals:
    // An entry was taken from the suggestion list (the list's notification to its edit).
    void suggestionChosen(const QString& text);

private:
    CACListWnd* list_;
};
