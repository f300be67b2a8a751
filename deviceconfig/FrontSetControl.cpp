/*
 * Drives a visible front-set dialog from text commands, the way an operator would. The first word
 * of a command picks an action, and the rest of the line is its argument. Actions work on the
 * dialog's current page: choosing items, reading and entering field values, answering the
 * drop-unsaved question, sending mouse events to drawing windows, and clicking page buttons. Each
 * reply is text made of lines that end in "\n". A reply ends with "OK" or is a single "ERR" line.
 * Values are entered through the same widget signals that user input raises, so the pages react as
 * they would to a person.
 */
#include "deviceconfig/FrontSetControl.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QImage>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidgetItem>
#include <sstream>

#include "deviceconfig/CConfigPages.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CParamPage.h"
#include "deviceconfig/MaskPage.h"
#include "deviceconfig/MotionPage.h"
#include "deviceconfig/VideoPage.h"
#include "media/widgets/VideoSurfaceWidget.h"

namespace kv::cfg {

namespace {

// Newlines inside a text become spaces, so each reported value takes exactly one reply line.
std::string OneLine(const QString& text) {
    QString one = text;
    one.replace(u'\n', u' ');
    return one.toStdString() + "\n";
}

// A label from the page's field spec is tried first. The object-name lookup only runs when no
// field has that label.
QWidget* ShownField(CParamPage* page, const std::string& label) {
    if (!page) return nullptr;
    const int index = page->FieldIndex(label.c_str());
    if (index >= 0) return page->FieldWidget(index);
    // A page's own controls go by their object names.
    return page->findChild<QWidget*>(QString::fromStdString(label));
}

// Checks report "1" or "0" and choices report their index, which are the same forms EnterValue
// accepts. Any other widget gives an empty string.
std::string ShownValue(QWidget* w) {
    if (auto* check = qobject_cast<QCheckBox*>(w)) return check->isChecked() ? "1" : "0";
    if (auto* box = qobject_cast<QComboBox*>(w)) return std::to_string(box->currentIndex());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return std::to_string(slider->value());
    if (auto* bar = qobject_cast<QProgressBar*>(w)) return std::to_string(bar->value());
    return {};
}

// As the operator's input: a check toggled and a choice activated report it as a click would.
bool EnterValue(QWidget* w, const QString& value) {
    if (!w || !w->isEnabled()) return false;
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        // The check is clicked only when its state differs, so an already matching value raises no
        // toggled or clicked signal.
        if (check->isChecked() != (value == u"1")) check->click();
        return true;
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        bool ok = false;
        const int index = value.toInt(&ok);
        if (!ok || index < 0 || index >= box->count()) return false;
        box->setCurrentIndex(index);
        // setCurrentIndex does not raise activated, which is raised only for user choices. It is
        // emitted by hand so that handlers of operator choices run.
        emit box->activated(index);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
        // setText does not raise textEdited, so it is emitted here to reach handlers that listen
        // only for operator edits.
        emit edit->textEdited(value);
        return true;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        bool ok = false;
        const int position = value.toInt(&ok);
        // A position out of range is refused rather than clamped, so a bad value is not taken
        // silently.
        if (!ok || position < slider->minimum() || position > slider->maximum()) return false;
        slider->setValue(position);
        return true;
    }
    return false;
}

// Clicked from the event loop once the answer has gone: a button may start work that posts back.
void ClickFromLoop(QPushButton* button) {
    QPointer<QPushButton> target = button;
    // The button is the context object, so the call is dropped if the button is deleted first. The
    // QPointer check covers the same case when the call runs.
    QTimer::singleShot(0, button, [target] {
        if (target) target->click();
    });
}

// The shown page's window that the mouse draws in; null on other pages.
QWidget* DrawingWindow(CParamPage* page) {
    if (auto* motion = qobject_cast<CMotionPage*>(page)) return motion->Editor();
    if (auto* mask = qobject_cast<CMaskPage*>(page)) return mask->MaskWindow();
    return nullptr;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    // The global position comes from the widget, so handlers that read either coordinate see
    // matching points.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

void DragWithMouse(QWidget* w, QPoint from, QPoint to, int steps) {
    SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        SendMouse(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

std::string FrontSetControl(CFrontSetDialog* window, const std::string& command) {
    if (!window || !window->isVisible()) return "ERR no front set window\n";
    const auto space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
    CParamPage* page = window->CurrentPage();
    if (verb == "page") {
        int nth = 0;
        std::string text = rest;
        // "#2 Name" picks the second match (nth = 2) for "Name". A bare "#2" leaves the text
        // empty.
        if (text.starts_with('#')) {
            const auto gap = text.find(' ');
            nth = std::atoi(text.c_str() + 1);
            text = gap == std::string::npos ? std::string() : text.substr(gap + 1);
        }
        QTreeWidgetItem* item = window->FindItem(QString::fromStdString(text), nth);
        if (!item) return "ERR no such item\n";
        window->ChooseItem(item);
        return "OK\n";
    }
    if (verb == "state") {
        // The reply has page, host and status lines. A progress line is added only while the basic
        // page's bar is shown, and a question line only while a question is open.
        std::string out =
            "page " + (page ? OneLine(QString::fromUtf8(page->Spec().title)) : std::string("\n"));
        out += "host " + OneLine(window->StatusText());
        out += "status " + (page ? OneLine(page->StatusText()) : std::string("\n"));
        if (CBasePage* base = window->BasePage(); base && base->Progress()->isVisible())
            out += "progress " + std::to_string(base->Progress()->value()) + "/" +
                   std::to_string(base->Progress()->maximum()) + "\n";
        if (QMessageBox* question = window->Question()) out += "question " + OneLine(question->text());
        return out + "OK\n";
    }
    // The question whether to drop unsaved edits: "drop" or "keep".
    if (verb == "answer") {
        QMessageBox* question = window->Question();
        if (!question) return "ERR no question\n";
        // The answer must be the object name of a button in the question box.
        auto* button = question->findChild<QPushButton*>(QString::fromStdString(rest));
        if (!button) return "ERR answer drop|keep\n";
        button->click();
        return "OK\n";
    }
    if (verb == "set") {
        const auto tab = rest.find('\t');
        if (tab == std::string::npos) return "ERR set LABEL<TAB>VALUE\n";
        return EnterValue(ShownField(page, rest.substr(0, tab)), QString::fromStdString(rest.substr(tab + 1)))
                   ? "OK\n"
                   : "ERR no such field or value\n";
    }
    if (verb == "fields") {
        // The shown page's fields: label, kind, value, 1 when the operator can change it.
        if (!page) return "ERR no page\n";
        // Indexed by the field's kind value. A kind past the end of this table is shown as "?".
        static const char* const kKinds[] = {"check", "invertedcheck", "bit", "digitflag", "number",
                                             "choice", "text", "ipv4", "mac"};
        std::string out;
        const auto& fields = page->Spec().fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            QWidget* w = page->FieldWidget(static_cast<int>(i));
            if (!w || !w->isVisible()) continue;
            const auto kind = static_cast<std::size_t>(fields[i].kind);
            // A field counts as editable only when its widget is enabled and neither the field nor
            // the whole page is read-only.
            const bool editable = w->isEnabled() && !fields[i].readOnly && !page->Spec().readOnly;
            // Each line is tab-separated: label, kind, value, editable flag, min and max. An
            // example is "Port\tnumber\t80\t1\t1\t65535".
            out += std::string(fields[i].label) + "\t" + (kind < std::size(kKinds) ? kKinds[kind] : "?") + "\t" +
                   ShownValue(w) + "\t" + (editable ? "1" : "0") + "\t" + std::to_string(fields[i].min) + "\t" +
                   std::to_string(fields[i].max) + "\n";
        }
        return out + "OK\n";
    }
    if (verb == "get") {
        QWidget* w = ShownField(page, rest);
        return w ? ShownValue(w) + "\nOK\n" : "ERR no such field\n";
    }
    if (verb == "preview") {
        // The video page's preview: frames painted and a digest of what it shows now.
        auto* video = qobject_cast<CVideoParamDialog*>(page);
        if (!video) return "ERR not on the video page\n";
        const QImage shot = video->Preview()->grab().toImage();
        // The digest covers the raw image bytes, so two calls give the same digest only if the
        // preview looks the same.
        const QByteArray bytes(reinterpret_cast<const char*>(shot.constBits()), shot.sizeInBytes());
        return "frames " + std::to_string(video->Preview()->PaintedFrames()) + " digest " +
               QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString() + "\nOK\n";
    }
    if (verb == "file") {
        CBasePage* base = window->BasePage();
        // The path is only put into the file field. Starting the upgrade needs a separate "click
        // upgrade".
        if (!base || page != base) return "ERR not on the basic page\n";
        base->FileEdit()->setText(QString::fromStdString(rest));
        return "OK\n";
    }
    if (verb == "draw" || verb == "dblclick") {
        QWidget* w = DrawingWindow(page);
        if (!w || !w->isVisible()) return "ERR no drawing window on this page\n";
        std::istringstream in(rest);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        in >> x0 >> y0;
        // This sends press, release, double-click, then release, which is the sequence a real
        // double click delivers. Only X0 and Y0 are read.
        if (verb == "dblclick") {
            SendMouse(w, QEvent::MouseButtonPress, {x0, y0}, Qt::LeftButton, Qt::LeftButton);
            SendMouse(w, QEvent::MouseButtonRelease, {x0, y0}, Qt::LeftButton, Qt::NoButton);
            SendMouse(w, QEvent::MouseButtonDblClick, {x0, y0}, Qt::LeftButton, Qt::LeftButton);
            SendMouse(w, QEvent::MouseButtonRelease, {x0, y0}, Qt::LeftButton, Qt::NoButton);
            return "OK\n";
        }
        in >> x1 >> y1;
        // A drag needs all four numbers. A parse failure on any of them stops before a press is
        // sent.
        if (!in) return "ERR draw X0 Y0 X1 Y1\n";
        DragWithMouse(w, {x0, y0}, {x1, y1});
        return "OK\n";
    }
    if (verb == "window") {
        auto* w = qobject_cast<VideoDrawWindow*>(DrawingWindow(page));
        if (!w) return "ERR no drawing window on this page\n";
        return std::to_string(w->width()) + " " + std::to_string(w->height()) + " " +
               std::to_string(w->Video()->PaintedFrames()) + "\nOK\n";
    }
    if (auto* mask = qobject_cast<CMaskPage*>(page); mask && (verb == "area" || verb == "enable")) {
        const int n = std::atoi(rest.c_str());
        if (verb == "area") {
            // Areas are numbered 1 to 4 in commands and map to button indexes 0 to 3.
            if (n < 1 || n > 4) return "ERR area 1-4\n";
            mask->AreaButton(n - 1)->click();
        } else if (mask->EnableBox()->isChecked() != (n == 1)) {
            mask->EnableBox()->click();
        }
        return "OK\n";
    }
    if (verb == "click") {
        QPushButton* button = nullptr;
        // Each button name applies only on its own page type. On any other page the button stays
        // null and the reply is an error.
        if (page && rest == "save") button = page->SaveButton();
        if (auto* motion = qobject_cast<CMotionPage*>(page); motion && rest == "clear")
            button = motion->ClearButton();
        if (auto* motion = qobject_cast<CMotionPage*>(page); motion && rest == "all")
            button = motion->AllButton();
        if (auto* base = qobject_cast<CBasePage*>(page); base && rest == "upgrade")
            button = base->UpgradeButton();
        if (auto* ftp = qobject_cast<CFtpPage*>(page); ftp && rest == "test") button = ftp->TestButton();
        if (!button || !button->isVisible() || !button->isEnabled()) return "ERR no such button\n";
        // The click is deferred, so this "OK" reply goes out before any work the button starts.
        ClickFromLoop(button);
        return "OK\n";
    }
    return "ERR unknown front set command\n";
}

}  // namespace kv::cfg
