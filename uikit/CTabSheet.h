#pragma once
// A tab control that hosts up to 19 pages (dialogs), lays them out below the tab row and shows
// the page of the tab clicked. Dialogs recognise it by its class name and give it their
// background.
#include <QTabWidget>
#include <vector>

class CTabSheet : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 19;

    explicit CTabSheet(QWidget* parent = nullptr);

    // False when 19 pages are registered already. The caller keeps ownership of the title;
    // the page becomes the tab control's child when shown.
    bool AddPage(const char* title, QWidget* page, unsigned templateId = 0);
    // Creates the tabs of the registered pages and shows the first page. Called once.
    void Show();
    int PageCount() const { return static_cast<int>(pages_.size()); }
    int CurrentPage() const { return currentIndex(); }

private:
    struct Page {
        QString title;
        QWidget* page;
        unsigned templateId;
    };
    std::vector<Page> pages_;
    bool shown_ = false;
};
