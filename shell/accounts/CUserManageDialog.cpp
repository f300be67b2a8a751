/*
 * Runs the local user manager: an icon list of accounts, name, password and confirmation fields,
 * eight right check boxes, and add, update and delete buttons. All decisions are made by a
 * UserManagerLogic that reads "user.dat" from the view's program folder. The dialog only turns the
 * widgets into the logic's Fields, passes the selected name, and applies the Result: refilling the
 * list, focusing the name and showing a notice. Selecting an item asks the logic for that
 * account's fields and fills the widgets.
 */
#include "shell/accounts/CUserManageDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/AppPaths.h"
#include "shell/COrvikApp.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/view/COrvikView.h"
#include "skinlib/WindowText.h"

namespace {

// Template 327: 447 x 251 dialog units.
constexpr QSize kClient(654, 380);
// The largest length of each of the three text fields.
constexpr int kMaxText = 63;
// The label at index i names right bit i; Fields and OnItemChanged use the same order.
constexpr std::array<const char*, 8> kRightLabels = {"server assigns", "log query",    "electronic map",
                                                     "PTZ control",    "local record", "local settings",
                                                     "Front Set",      "capture"};

QString Ctl(int id) {
    return QStringLiteral("ctl%1").arg(id);
}

}  // namespace

CUserManageDialog::CUserManageDialog(COrvikView* view, QWidget* parent)
    : CDialog_Ex(parent, true), view_(view) {
    setObjectName("CUserManageDialog");
    setWindowTitle(QStringLiteral("User Manager"));
    SetClientSize(kClient);
    QWidget* c = Client();

    list_ = new QListWidget(c);
    list_->setObjectName(Ctl(IDC_LIST));
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(32, 32));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setGeometry(10, 10, 300, 360);

    struct Field {
        int id;
        const char* label;
        int y;
        QLineEdit** edit;
    };
    // Fields stand 34 pixels apart; every field but the name hides what is typed.
    for (const Field& f :
         {Field{IDC_NAME, "name", 12, &name_}, Field{IDC_PASSWORD, "password", 46, &password_},
          Field{IDC_CONFIRM, "confirm password", 80, &confirmation_}}) {
        auto* label = new QLabel(QString::fromUtf8(f.label), c);
        label->setGeometry(325, f.y, 120, 24);
        auto* edit = new QLineEdit(c);
        edit->setObjectName(Ctl(f.id));
        edit->setMaxLength(kMaxText);
        edit->setGeometry(450, f.y, 190, 24);
        if (f.id != IDC_NAME) edit->setEchoMode(QLineEdit::Password);
        *f.edit = edit;
    }
    auto* group = new QGroupBox(QStringLiteral("user permission"), c);
    group->setGeometry(325, 118, 315, 160);
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(kRightLabels[i]), group);
        box->setObjectName(Ctl(IDC_RIGHT_FIRST + i));
        // Two columns of four: for example, box 5 goes to column 1 and row 2, at x 165 and y 89.
        box->setGeometry(15 + (i % 2) * 150, 25 + (i / 2) * 32, 145, 24);
        rights_[i] = box;
    }
    struct Button {
        int id;
        const char* text;
        int x;
        QPushButton** button;
        void (CUserManageDialog::*handler)();
    };
    for (const Button& b : {Button{IDC_ADD, "add", 335, &add_, &CUserManageDialog::OnAdd},
                            Button{IDC_UPDATE, "update", 440, &update_, &CUserManageDialog::OnUpdate},
                            Button{IDC_DELETE, "delete", 545, &delete_, &CUserManageDialog::OnDelete}}) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), c);
        button->setObjectName(Ctl(b.id));
        button->setGeometry(b.x, 330, 95, 30);
        // With auto default off, Enter in a field does not press one of the buttons.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.handler);
        *b.button = button;
    }
    // Selection changes, not clicks, fill the fields, so keyboard moves through the list also show
    // each account.
    connect(list_, &QListWidget::itemSelectionChanged, this, &CUserManageDialog::OnItemChanged);

    // The window's own account list, read when the window is made.
    logic_ = std::make_unique<kv::UserManagerLogic>(view->Hub().Profile().programFolder + "user.dat", *view,
                                                    view->App().InitialRootPassword());
    OnInitDialog();
}

CUserManageDialog::~CUserManageDialog() = default;

bool CUserManageDialog::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    SetWndStaticText(Client());
    RefreshList();
    return true;
}

void CUserManageDialog::RefreshList() {
    // When Refresh returns nothing, the list and the button states stay as they were.
    const auto shown = logic_->Refresh();
    if (!shown) return;
    const QIcon icon(QPixmap(QString::fromStdString(kv::FindAsset("res/bmp/377.png"))));
    // Signals are blocked, so clearing and refilling do not run OnItemChanged for each change of
    // selection.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const CUserData& u : shown->accounts) {
        auto* item = new QListWidgetItem(icon, QString::fromStdString(u.Name()), list_);
        // The account name is stored under the user role, and Selected reads it back from there.
        item->setData(Qt::UserRole, QString::fromStdString(u.Name()));
    }
    // All three buttons follow one flag from the logic.
    for (QPushButton* b : {add_, update_, delete_})
        b->setEnabled(shown->buttonsEnabled);
}

kv::UserManagerLogic::Fields CUserManageDialog::Fields() const {
    kv::UserManagerLogic::Fields f;
    f.name = name_->text().toStdString();
    f.password = password_->text().toStdString();
    f.confirmation = confirmation_->text().toStdString();
    for (int i = 0; i < 8; ++i)
        if (rights_[i]->isChecked()) f.rights |= 1u << i;
    return f;
}

std::optional<std::string> CUserManageDialog::Selected() const {
    const QList<QListWidgetItem*> items = list_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    // Only the first selected item is used.
    return items.front()->data(Qt::UserRole).toString().toStdString();
}

void CUserManageDialog::Show(const kv::UserManagerLogic::Result& r) {
    // The list is refilled before the focus moves and before the notice is shown.
    if (r.listChanged) RefreshList();
    if (r.focusName) name_->setFocus();
    if (r.notice) kv::ShowNotice(*r.notice, this);
}

void CUserManageDialog::OnAdd() {
    Show(logic_->Add(Fields()));
}

void CUserManageDialog::OnUpdate() {
    Show(logic_->Update(Selected(), Fields()));
}

void CUserManageDialog::OnDelete() {
    Show(logic_->Delete(Selected()));
}

void CUserManageDialog::OnItemChanged() {
    const auto selected = Selected();
    // With no selection, or an account the logic does not know, the fields keep their contents.
    if (!selected) return;
    const auto f = logic_->Select(*selected);
    if (!f) return;
    name_->setText(QString::fromStdString(f->name));
    password_->setText(QString::fromStdString(f->password));
    confirmation_->setText(QString::fromStdString(f->confirmation));
    for (int i = 0; i < 8; ++i)
        rights_[i]->setChecked((f->rights >> i) & 1u);
}
