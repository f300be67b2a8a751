#pragma once
// The local settings window: a tree of pages beside the page shown, OK and cancel. Pages are
// made fresh each time the window opens and go with it, so cancel discards their work; OK
// runs the pages' OK steps in the order they were given, then tells its owner. It is not modal: the main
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

    // The picture of every item of the page tree, under the program folder.
    static constexpr const char* kTreeImage = "res/tree_icon_app_mgr.png";
    // The item data that holds the path of the item's picture.
    static constexpr int kImagePathRole = Qt::UserRole + 1;

    // Adds a page under its (translated) name, with the tree's picture.
    void AddPage(const char* name, QWidget* page);
    // A step of `page` that OK runs; the steps run in the order they were added (the record
    // disks are stored before the system parameters are saved, so the saved block holds them).
    void AddOkStep(QWidget* page, std::function<void()> step);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* PageAt(int index) const;
    void ShowPage(int index);

    void OnOK();
    void OnCancel();

protected:
    // Enter and Escape close nothing: neither OK nor cancel is pressed by a key.
    void keyPressEvent(QKeyEvent* e) override;

signals:
    // Every page applied (the view then rebuilds the group tab and saves its files).
    void applied();
    // Closed with cancel (the view rebuilds the group tab all the same).
    void cancelled();

private:
    struct Step {
        QPointer<QWidget> page;
        std::function<void()> run;
    };
    QTreeWidget* tree_;
    QStackedWidget* stack_;
    std::vector<QPointer<QWidget>> pages_;
    std::vector<Step> okSteps_;
};
