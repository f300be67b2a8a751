/*
 * Wraps a line edit around a CACListWnd completer. Words go to the list, which sorts them and
 * drops duplicates, and an entry chosen is written back and re-announced as suggestionChosen.
 */
#include "skinlib/CACEdit.h"

#include "skinlib/CACListWnd.h"

CACEdit::CACEdit(QWidget* parent) : QLineEdit(parent), list_(new CACListWnd(this)) {
    connect(list_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        setText(text);
        emit suggestionChosen(text);
    });
}

CACEdit::~CACEdit() = default;

void CACEdit::Init() {
    // The completer is attached only here, so before Init nothing drops down.
    list_->Init();
    setCompleter(list_);
}

void CACEdit::AddSearchStringsEx(const QStringList& words) {
    QStringList all = list_->SearchStrings();
    all << words;
    list_->SetSearchStrings(all);
}

void CACEdit::AddSearchString(const QString& word) {
    list_->AddSearchString(word);
}

void CACEdit::SetSearchStrings(const QStringList& words) {
    list_->SetSearchStrings(words);
}

void CACEdit::RemoveSearchAll() {
    list_->SetSearchStrings({});
}
