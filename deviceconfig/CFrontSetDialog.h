#pragma once
// The "front set" window: the device's page tree on the left, the chosen page on the right,
// and a line for what is being read and what failed. Device calls go through the bridge.
#include <QByteArray>
#include <QWidget>
#include <map>
#include <memory>

#include "deviceconfig/PageTree.h"
#include "deviceconfig/ParamBridge.h"

class QLabel;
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

    ParamBridge& Bridge() { return bridge_; }
    // Reads the device's basic block and builds the tree from it, then shows the basic page.
    void Open(std::shared_ptr<IParamDevice> device, int configChannel, int loginType);
    // The tree's items from a basic block, as the device reported it.
    void BuildTree(const QByteArray& baseBlock, int loginType);

    QTreeWidget* Tree() const { return tree_; }
    CParamPage* Page(ShowOp op) const;
    CParamPage* CurrentPage() const;
    CBasePage* BasePage() const;
    CFtpPage* FtpPage() const;
    QString StatusText() const;
    // Chooses a tree item as a click does.
    void ChooseItem(QTreeWidgetItem* item);
    QTreeWidgetItem* FindItem(const QString& text, int nth = 0) const;

signals:
    void closed();
    // The page id of the view's layout for the page now shown.
    void pageShown(int pageId);
    // A page shows the channel's live video in its surface, or gives it back to the grid (0).
    void channelWindowRequested(int channel, quint32 surface);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void OnPageRead(ShowOp op, int channel, const QList<QByteArray>& blocks);
    void OnReadFailed(ShowOp op, const QString& text);
    void ConnectVideoPage(CVideoParamDialog* video);
    void SetStatus(const QString& text, bool failure);

    ParamBridge bridge_;
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* status_ = nullptr;
    std::map<int, CParamPage*> pages_;  // by block type
    int loginType_ = 1;
    bool buildPending_ = false;
};

// The page id of the view's layout for a show operation.
int PageIdOf(ShowOp op);

}  // namespace kv::cfg
