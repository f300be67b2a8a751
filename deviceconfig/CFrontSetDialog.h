#pragma once
// The "front set" window: the device's page tree on the left, the chosen page on the right,
// and a line for what is being read and what failed. Device calls go through the bridge.
#include <QByteArray>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "deviceconfig/PageTree.h"
#include "deviceconfig/ParamBridge.h"

class QLabel;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::cfg {

class CParamPage;
class CBasePage;
class CFtpPage;
class CVideoParamDialog;

class CFrontSetDialog : public QWidget {
    Q_OBJECT
public:
    explicit CFrontSetDialog(QWidget* parent = nullptr);
    // The pages hide as the window's children go, after its own members: what they hand back
    // then is not heard.
    ~CFrontSetDialog() override;

    ParamBridge& Bridge() { return bridge_; }
    // Reads the device's basic block and builds the tree from it, then shows the basic page.
    // `name` names the device in what is told outside the window.
    void Open(std::shared_ptr<IParamDevice> device, int configChannel, int loginType,
              const QString& name = {});
    // The tree's items from a basic block, as the device reported it.
    void BuildTree(const QByteArray& baseBlock, int loginType);

    QTreeWidget* Tree() const { return tree_; }
    CParamPage* Page(ShowOp op) const;
    CParamPage* CurrentPage() const;
    CBasePage* BasePage() const;
    CFtpPage* FtpPage() const;
    QString StatusText() const;
    // Tells the operator of a failure in the window's status line.
    void ShowProblem(const QString& text) { SetStatus(text, true); }
    // Chooses a tree item as a click does.
    void ChooseItem(QTreeWidgetItem* item);
    QTreeWidgetItem* FindItem(const QString& text, int nth = 0) const;
    // The open question whether to drop the page's unsaved edits; null when none is asked.
    QMessageBox* Question() const;
    // The box of a page that did not open for a reason the operator must act on (a device
    // whose version is too low for the capture page); nullptr until one was shown.
    QMessageBox* Notice() const { return notice_; }
    // Leaving the pages from outside the window (the view's commands): true when the shown page
    // holds unsaved edits and the operator is asked (or is being asked) first; `leave` then runs
    // once they agreed to drop them. False when there is nothing to ask: the caller goes on.
    bool AskBeforeLeaving(std::function<void()> leave);

signals:
    void closed();
    // A save's outcome that came while the window was closed, or for a device whose pages it no
    // longer shows, as a line for the event list: "<device>-<page>: <outcome>".
    void toldAside(const QString& line);
    // The page id of the view's layout for the page now shown.
    void pageShown(int pageId);
    // A page moves the channel's live video into its own window (surface id), or gives it back
    // to the live grid (0). A page gives back only what it holds: when another page has taken
    // the channel since (the pages trade it as the operator moves between them), its hand-back
    // is not passed on.
    void channelWindowWanted(int channel, unsigned surface);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowItem(QTreeWidgetItem* item);
    // Runs drop at once when the page on screen holds no unsaved edits, else once the operator
    // agreed to lose them; keep when the operator keeps them.
    void ConfirmDroppingEdits(std::function<void()> drop, std::function<void()> keep);
    void OnPageRead(ShowOp op, int channel, const QList<QByteArray>& blocks);
    void OnReadFailed(ShowOp op, const QString& text);
    void OnSaveEnded(ShowOp op, WriteAnswer answer, const QList<QByteArray>& held, const WriteTarget& target);
    // Hands a save's answer to its page: told in the page's box while the window is on screen,
    // else (or `aside`) in its status line and the event list.
    void Answer(CParamPage& page, const WriteTarget& target, const std::function<void()>& deliver,
                bool aside = false);
    QString AsideLine(const QString& device, const CParamPage& page, const QString& text) const;
    void ConnectVideoPage(CVideoParamDialog* video);
    void OnChannelWindow(CParamPage* page, int channel, unsigned surface);
    void SetStatus(const QString& text, bool failure);
    void HoldLargestPage();

    ParamBridge bridge_;
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* status_ = nullptr;
    std::map<int, CParamPage*> pages_;  // by block type
    std::map<int, CParamPage*> videoHolders_;  // by channel: the page its live video is in
    int loginType_ = 1;
    bool buildPending_ = false;
    bool closing_ = false;  // the operator agreed to close without saving
    QPersistentModelIndex shownItem_;
    QPointer<QMessageBox> question_;
    QMessageBox* notice_ = nullptr;
    QString answeredDevice_;  // the device whose answer a page is telling
};

// The page id of the view's layout for a show operation.
int PageIdOf(ShowOp op);

}  // namespace kv::cfg
