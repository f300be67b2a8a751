/*
 * Builds the local settings window: a page tree on the left, a page stack on the right, and OK and
 * cancel underneath. Pages are added one at a time, each with a tree item, and choosing an item
 * shows the stack page with the same index. OK runs the registered steps whose page still exists,
 * signals applied and closes. Cancel signals cancelled and closes. Either way the window deletes
 * itself on close.
 */
#include "shell/view/CLocalSetDialog.h"

#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"

CLocalSetDialog::CLocalSetDialog(QWidget* parent) : CDialog_Ex(parent, true) {
    setObjectName("CLocalSetDialog");
    setWindowTitle(ConvertString(QString("Local settings")));
    // Closing deletes the window, and with it the stack and the pages it holds, so each opening
    // starts from freshly built pages.
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* client = Client();
    auto* grid = new QGridLayout(client);
    tree_ = new QTreeWidget(client);
    tree_->setObjectName("ctlPageTree");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setFixedWidth(160);
    stack_ = new QStackedWidget(client);
    grid->addWidget(tree_, 0, 0);
    grid->addWidget(stack_, 0, 1, 1, 3);
    auto* ok = new QPushButton(ConvertString(QString("OK")), client);
    ok->setObjectName("ctl1");
    auto* cancel = new QPushButton(ConvertString(QString("cancel")), client);
    cancel->setObjectName("ctl2");
    // Neither button becomes the default button when it has focus, so Return never presses one of
    // them.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    grid->addWidget(ok, 1, 2);
    grid->addWidget(cancel, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(ok, &QPushButton::clicked, this, &CLocalSetDialog::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CLocalSetDialog::OnCancel);
    // A tree item's top-level index equals its page's index in pages_, because AddPage appends
    // both together; a null item gives -1, which ShowPage ignores.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowPage(tree_->indexOfTopLevelItem(item)); });
    SetClientSize(QSize(1200, 480));
}

CLocalSetDialog::~CLocalSetDialog() = default;

void CLocalSetDialog::AddPage(const char* name, QWidget* page) {
    stack_->addWidget(page);
    pages_.push_back(page);
    auto* item = new QTreeWidgetItem(tree_, {ConvertString(QString(name))});
    const QString picture = brisolt::AssetPath(kTreeImage);
    item->setData(0, kImagePathRole, picture);
    item->setIcon(0, QIcon(picture));
    // The first page added becomes current, and the tree's signal then shows it in the stack;
    // later pages leave the selection as it is.
    if (pages_.size() == 1) tree_->setCurrentItem(tree_->topLevelItem(0));
}

QWidget* CLocalSetDialog::PageAt(int index) const {
    // An index below zero or at PageCount() or beyond gives null, and so does a page that has
    // since been deleted.
    return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)].data() : nullptr;
}

void CLocalSetDialog::AddOkStep(QWidget* page, std::function<void()> step) {
    okSteps_.push_back({page, std::move(step)});
}

void CLocalSetDialog::ShowPage(int index) {
    if (QWidget* page = PageAt(index)) stack_->setCurrentWidget(page);
}

void CLocalSetDialog::OnOK() {
    // A step whose page has been deleted is skipped, because its QPointer then reads null; so is a
    // step without a function.
    for (const Step& s : okSteps_)
        if (s.page && s.run) s.run();
    emit applied();
    close();
}

void CLocalSetDialog::OnCancel() {
    emit cancelled();
    close();
}

void CLocalSetDialog::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Return, Enter and Escape are consumed here so the base dialog never acts on them; every
    // other key goes on to it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        e->accept();
        return;
    }
    CDialog_Ex::keyPressEvent(e);
}
