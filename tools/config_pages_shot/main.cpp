// The "front set" window with each of its parameter pages, filled from the simulator's own
// default blocks, for a look on a real X server:
//
//   config_pages_shot --shot <folder>   saves page_<nn>_<name>.png of the whole screen per page,
//                                       state_<what>.png of page states the defaults do not
//                                       show (Wi-Fi in WPA2, 3G codes without a text, a serial
//                                       pick, a video frame rate that is no number, a save the
//                                       device does not answer in time and its late answer, the
//                                       extended motion page), then colour_panel.png with the
//                                       live view's colour panel
//
// tools/config_pages_shot/shot.sh runs it on Xvfb (1920x1080 unless a screen is given).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "device/DeviceCapabilities.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CParamPage.h"
#include "deviceconfig/ColourPanel.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/WindowText.h"
#include "tools/config_pages_shot/SampleParamDevice.h"

namespace {

// Runs the event loop until done() or five seconds.
bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "--shot") != 0) {
        std::fprintf(stderr, "usage: config_pages_shot --shot <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    kv::cfg::CFrontSetDialog dialog;
    int shown = -1;
    QObject::connect(&dialog, &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    dialog.move(510, 220);
    dialog.show();
    const auto device = std::make_shared<kvtools::SampleParamDevice>();
    dialog.Open(device, 0, 1, QStringLiteral("sample"));
    if (!Until([&] { return shown == 4; })) return 1;
    std::vector<QTreeWidgetItem*> items;
    std::map<int, bool> done;
    for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it)
        items.push_back(*it);
    int n = 0;
    for (QTreeWidgetItem* item : items) {
        const int op = item->data(0, Qt::UserRole).toInt();
        if (op == 0 || done[op]) continue;
        done[op] = true;
        shown = -1;
        dialog.ChooseItem(item);
        Until([&] { return shown > 0 || !dialog.StatusText().isEmpty(); });
        QElapsedTimer paint;  // a few rounds for the page to paint
        paint.start();
        while (paint.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString name = QStringLiteral("%1/page_%2_%3.png")
                                 .arg(folder)
                                 .arg(++n, 2, 10, QLatin1Char('0'))
                                 .arg(item->text(0).replace(QLatin1Char(' '), QLatin1Char('_')));
        QApplication::primaryScreen()->grabWindow(0).save(name);
        std::printf("%s\n", name.toLocal8Bit().constData());
    }
    // Page states a block's defaults do not show.
    const auto shot = [&](const char* file) {
        QElapsedTimer paint;
        paint.start();
        while (paint.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString name = folder + QLatin1Char('/') + QLatin1String(file);
        QApplication::primaryScreen()->grabWindow(0).save(name);
        std::printf("%s\n", name.toLocal8Bit().constData());
    };
    // The page of a tree item once it shows; nullptr when it does not.
    const auto open = [&](const char* item, kv::cfg::ShowOp op) -> kv::cfg::CParamPage* {
        shown = -1;
        QTreeWidgetItem* it = dialog.FindItem(Tr(item));
        if (it) dialog.ChooseItem(it);
        if (!it ||
            !Until([&] { return shown > 0 && dialog.Page(op) && dialog.Page(op) == dialog.CurrentPage(); })) {
            std::fprintf(stderr, "the page \"%s\" did not show\n", item);
            return nullptr;
        }
        return dialog.Page(op);
    };
    using kv::cfg::ShowOp;
    if (auto* wifi = open("Wi-Fi", ShowOp::Wifi)) {
        // A WPA mode: the shared key in the row of "check mode".
        auto* mode = qobject_cast<QComboBox*>(wifi->FieldWidget(wifi->FieldIndex("safe mode")));
        const int read = mode ? mode->currentIndex() : -1;
        if (mode) mode->setCurrentIndex(4);
        shot("state_wifi_wpa2.png");
        // Back as read, so that leaving the page asks nothing.
        if (mode) mode->setCurrentIndex(read);
    }
    if (auto* modem = open("3G", ShowOp::ThreeG)) {
        // States without a text of their own show their codes.
        QByteArray block = modem->Block();
        block[1] = 7, block[23] = 1, block[24] = 5;
        modem->Fill(block, modem->Channel());
        shot("state_3g_unknown_codes.png");
    }
    if (auto* serial = open("serial port", ShowOp::RS)) {
        // A pick offers "application".
        auto* baud = qobject_cast<QComboBox*>(serial->FieldWidget(serial->FieldIndex("baud rate")));
        const int read = baud ? baud->currentIndex() : -1;
        if (baud) baud->setCurrentIndex(0);
        shot("state_serial_picked.png");
        if (baud) baud->setCurrentIndex(read);
    }
    if (auto* video = open("video parameters", ShowOp::Video)) {
        // A frame rate that is no number, saved.
        auto* rate = video->findChild<QLineEdit*>(QStringLiteral("frame rate"));
        const QString read = rate ? rate->text() : QString();
        if (rate) rate->setText(QStringLiteral("x"));
        video->SaveButton()->click();
        shot("state_video_not_a_number.png");
        if (video->MessageBox()) video->MessageBox()->hide();
        if (rate) rate->setText(read);
    }
    if (auto* base = open("basic parameters", ShowOp::Base)) {
        // A save the device gives no answer to (every no of this device is its wait ending), then
        // the device's late answer: it carried the write out.
        dialog.Bridge().SetAnswerWaits(std::chrono::milliseconds(0), kv::cfg::kLateAnswerWait);
        auto* name = qobject_cast<QLineEdit*>(base->FieldWidget(base->FieldIndex("device name")));
        if (name) name->setText(QStringLiteral("lobby"));
        device->StallAfterNextWrite();
        base->SaveButton()->click();
        if (Until([&] { return base->StatusText() == Tr("the device did not answer in time"); }))
            shot("state_save_no_answer.png");
        device->Wake();
        if (Until([&] {
                return base->StatusText() == Tr("the device answered late and holds the values shown");
            }))
            shot("state_save_answered_late.png");
        if (base->MessageBox()) base->MessageBox()->hide();
        dialog.Bridge().SetAnswerWaits(kv::kNoAnswerAfter, kv::cfg::kLateAnswerWait);
    }
    // The platform login's motion page: the extended block with areas and the "Unckeck" flags.
    shown = -1;
    dialog.Open(std::make_shared<kvtools::SampleParamDevice>(), 0, 0);
    Until([&] { return shown == 4; });
    if (open("motion detection parameters", ShowOp::MotionEx)) shot("state_motion_extended.png");
    dialog.hide();

    // The live view's image colour panel, as a LangChi channel's values put it.
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("colour panel"));
    frame.resize(kv::cfg::CVParamDialog::kWidth, kv::cfg::CVParamDialog::kHeight);
    auto* panel = new kv::cfg::CVParamDialog(&frame);
    const int values[4] = {110, 8, 128, 140};
    for (int k = 0; k < 4; ++k)
        panel->Slider(k)->SetPos(values[k]);
    frame.move(860, 380);
    frame.show();
    QElapsedTimer paint;
    paint.start();
    while (paint.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString name = folder + QStringLiteral("/colour_panel.png");
    QApplication::primaryScreen()->grabWindow(0, 760, 280, 410, 528).save(name);
    std::printf("%s\n", name.toLocal8Bit().constData());
    return 0;
}
