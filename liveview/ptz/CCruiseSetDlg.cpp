/*
 * Builds the "cruise setting" dialog: a name field above ten rows, each pairing a preset-point
 * field with an interval field, every field named "ctl" plus its control id. The constructor lays
 * the rows out in a five-column grid and then shows a blank route through SetValues, with every
 * interval at kStartInterval. accept reads all fields back into a fresh RouteEdit. Only when each
 * field parses does it replace values_ and close, so Values() after an accepted exec holds exactly
 * what the fields held.
 */
#include "liveview/ptz/CCruiseSetDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "liveview/ptz/CPresetSetDlg.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"

namespace {

// At most nine digits: every value fits the record's 32-bit field.
QLineEdit* NumberEdit(QWidget* parent, int id) {
    // The pattern also admits empty text, which passes the editor but fails toUInt in accept. Nine
    // digits reach at most 999,999,999, below the 4,294,967,295 an unsigned 32-bit field holds.
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString("ctl%1").arg(id));
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), e));
    e->setMaximumWidth(60);
    return e;
}

QLabel* Label(const char* text, QWidget* parent) {
    return new QLabel(ConvertString(QString(text)), parent);
}

}  // namespace

CCruiseSetDlg::CCruiseSetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CCruiseSetDlg");
    setWindowTitle(ConvertString(QString("cruise setting")));
    auto* grid = new QGridLayout(this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QString("ctl%1").arg(IDC_NAME));
    // Route names share the preset dialog's length cap.
    name_->setMaxLength(CPresetSetDlg::kMaxName);
    grid->addWidget(Label("name", this), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 4);
    // Row 0 holds the name and row 11 the buttons, so point i and interval i sit on row i + 1.
    for (int i = 0; i < 10; ++i) {
        points_[static_cast<std::size_t>(i)] = NumberEdit(this, IDC_FIRST_POINT + i);
        intervals_[static_cast<std::size_t>(i)] = NumberEdit(this, IDC_FIRST_INTERVAL + i);
        grid->addWidget(
            new QLabel(QString("%1 %2").arg(ConvertString(QString("preset point"))).arg(i + 1), this), i + 1,
            0);
        grid->addWidget(points_[static_cast<std::size_t>(i)], i + 1, 1);
        grid->addWidget(Label("interval", this), i + 1, 2);
        grid->addWidget(intervals_[static_cast<std::size_t>(i)], i + 1, 3);
        grid->addWidget(Label("second", this), i + 1, 4);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(ConvertString(QString("OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ctl1");
    ok->setDefault(true);
    buttons->addButton(ConvertString(QString("cancel")), QDialogButtonBox::RejectRole)->setObjectName("ctl2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 11, 0, 1, 5);
    kv::RouteEdit first;
    first.dwell.fill(kStartInterval);
    SetValues(first);
}

void CCruiseSetDlg::SetValues(const kv::RouteEdit& values) {
    // The dialog returns these values until an accepted close replaces them, so a rejected dialog
    // still reports what was set here.
    values_ = values;
    name_->setText(QString::fromStdString(values.name));
    for (std::size_t i = 0; i < 10; ++i) {
        points_[i]->setText(QString::number(values.points[i]));
        intervals_[i]->setText(QString::number(values.dwell[i]));
    }
}

void CCruiseSetDlg::accept() {
    kv::RouteEdit read;
    read.name = name_->text().toStdString();
    for (std::size_t i = 0; i < 10; ++i) {
        // Fields are checked row by row, the point before the interval. The first failure gets the
        // focus: with row 3's interval and row 5's point both empty, row 3's interval is selected.
        for (auto [edit, value] :
             {std::pair{points_[i], &read.points[i]}, std::pair{intervals_[i], &read.dwell[i]}}) {
            bool ok = false;
            *value = edit->text().toUInt(&ok);
            if (!ok) {
                // A field without a number keeps the dialog open, as the framework's check does.
                CRHYesNoToAllDialog box(false, this);
                box.ShowMessage(ConvertString("Please enter an integer.").c_str(), nullptr, 0x30);
                edit->setFocus();
                edit->selectAll();
                return;
            }
        }
    }
    // Copied only after all twenty fields parse, so a failed check leaves values_ unchanged.
    values_ = read;
    QDialog::accept();
}
