#pragma once
// The local settings window: a tree of pages beside the page shown, OK and cancel. Pages are
// made fresh each time the window opens and go with it, so cancel discards their work; OK
// applies every page that has an apply step, then tells its owner. It is not modal: the main
// window stays usable while it is open (the view refuses to open it during a polling round).
#include <QPointer>
#include <functional>
#include <vector>

#include "uikit/CDialog_Ex.h"

class QStackedWidget;
class QTreeWidget;

class CLocalSetDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CLocalSetDialog(QWidget* parent = nullptr);
    ~CLocalSetDialog() override;

    // Adds a page under its (translated) name; `apply` runs on OK.
    void AddPage(const char* name, QWidget* page, std::function<void()> apply = {});
    int PageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* PageAt(int index) const;
    void ShowPage(int index);

    void OnOK();
    void OnCancel();

signals:
    // Every page applied (the view then rebuilds the group tab and saves its files).
    void applied();

private:
    struct Page {
        QPointer<QWidget> widget;
        std::function<void()> apply;
    };
    QTreeWidget* tree_;
    QStackedWidget* stack_;
    std::vector<Page> pages_;
};
