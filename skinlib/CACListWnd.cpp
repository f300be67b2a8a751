/*
 * A QCompleter over a sorted string model; matching is case-insensitive and anywhere in the word,
 * with at most twelve rows shown.
 */
#include "skinlib/CACListWnd.h"

#include <QStringListModel>
#include <algorithm>

CACListWnd::CACListWnd(QObject* parent) : QCompleter(parent), model_(new QStringListModel(this)) {
    setModel(model_);
    setCaseSensitivity(Qt::CaseInsensitive);
    setFilterMode(Qt::MatchContains);
    setCompletionMode(QCompleter::PopupCompletion);
    setMaxVisibleItems(12);
}

CACListWnd::~CACListWnd() = default;

void CACListWnd::Init() {
    enabled_ = true;
}

void CACListWnd::SetSearchStrings(const QStringList& words) {
    QStringList sorted = words;
    // Empty entries and exact duplicates are removed, but "Cam" and "cam" both stay.
    sorted.removeAll(QString());
    sorted.removeDuplicates();
    SortList(sorted);
    model_->setStringList(sorted);
}

void CACListWnd::AddSearchString(const QString& word) {
    // Empty words are ignored; otherwise the whole list is rebuilt so its order and uniqueness
    // hold.
    if (word.isEmpty()) return;
    QStringList words = model_->stringList();
    words << word;
    SetSearchStrings(words);
}

QStringList CACListWnd::SearchStrings() const {
    return model_->stringList();
}

void CACListWnd::SortList(QStringList& words) {
    std::stable_sort(words.begin(), words.end(), [](const QString& a, const QString& b) {
        // The order is case-insensitive, with ties broken by code point: "Cam" comes before "cam".
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}
