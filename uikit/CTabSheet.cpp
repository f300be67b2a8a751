/*
 * Collects pages until Show turns them into tabs; a page added after Show becomes a tab at once.
 */
#include "uikit/CTabSheet.h"

#include "skinlib/SkinSupport.h"

CTabSheet::CTabSheet(QWidget* parent) : QTabWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, brisolt::FromColorRef(0xCDCDCD));
    setPalette(pal);
    setAutoFillBackground(true);
}

bool CTabSheet::AddPage(const char* title, QWidget* page, unsigned templateId) {
    // A null page is refused like a full sheet; a null title becomes empty text.
    if (pages_.size() >= static_cast<std::size_t>(kMaxPages) || !page) return false;
    pages_.push_back({QString::fromUtf8(title ? title : ""), page, templateId});
    if (shown_) addTab(page, pages_.back().title);
    return true;
}

void CTabSheet::Show() {
    if (shown_) return;
    shown_ = true;
    for (const Page& p : pages_)
        addTab(p.page, p.title);
    if (!pages_.empty()) setCurrentIndex(0);
}
