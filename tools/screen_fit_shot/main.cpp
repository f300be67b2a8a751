// The "front set" window (on its tallest page) and the remote playback dialog, opened over a
// window covering the screen as the program opens them, and the notices with the longest texts:
// the damaged group file's message box (its paths as deep as an installation's) and the sliding
// notice of a full record drive listing the 64 channels it stopped. Saved as pictures of the
// whole screen:
//
//   screen_fit_shot <folder>   saves frontset_<W>x<H>.png, playback_<W>x<H>.png,
//                              group_notice_<W>x<H>.png and drive_full_notice_<W>x<H>.png
//
// tools/screen_fit_shot/shot.sh runs it on Xvfb at 1280x800, 1366x768 and 1920x1080.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "hub/CDeviceTree.h"
#include "hub/CGroupFile.h"
#include "hub/CVideoWindowSlots.h"
#include "liveview/ManualRecordChain.h"
#include "liveview/RecordingLossNotice.h"
#include "program/AppMessageBox.h"
#include "record/RecordDrives.h"
#include "shell/playback/CPlayBackDialog.h"
#include "tools/config_pages_shot/SampleParamDevice.h"
#include "uikit/CMessageBoxDlg.h"

namespace {

// Runs the event loop until done() or five seconds, then a few rounds for painting.
bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer paint;
    paint.start();
    while (paint.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Save(const QString& folder, const char* what) {
    const QSize size = QApplication::primaryScreen()->geometry().size();
    const QString name = QStringLiteral("%1/%2_%3x%4.png")
                             .arg(folder, QString::fromLatin1(what))
                             .arg(size.width())
                             .arg(size.height());
    QApplication::primaryScreen()->grabWindow(0).save(name);
    std::printf("%s\n", name.toLocal8Bit().constData());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The notice of a group file cut short, from the program's own loader: 16 devices of 4 channels
// come back from the last good copy.
std::string DamagedGroupFileNotice(const QString& root) {
    const std::string folder =
        (root + QStringLiteral("/srv/surveillance/control-room-2/Kelvane")).toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    std::string group = "<Group name=\"Monitor area\">";
    for (int d = 1; d <= 16; ++d) {
        group += "<Device name=\"NVR-" + Two(d) + "\" loginType=\"0\" deviceID=\"" +
                 std::to_string(1000 + d) +
                 "\" ip=\"127.0.0.1\" controlPort=\"8000\" mediaPort=\"8001\" userName=\"admin\" "
                 "password=\"admin\" chanCount=\"4\" loginNetMode=\"0\" devNumID=\"\" devSoftVer=\"\" "
                 "factory=\"1\">";
        for (int c = 0; c < 4; ++c)
            group += "<Chann name=\"CH" + Two(c + 1) + "\" chanNum=\"" + std::to_string(c) +
                     "\" preWndIndex=\"-1\" streamtype=\"0\"/>";
        group += "</Device>";
    }
    group += "</Group>";
    const std::string path = folder + "/group.dat";
    WriteText(path + CGroupFile::kLastGoodSuffix, group);
    WriteText(path, group.substr(0, group.size() / 2));
    kv::DeviceFactory factory;
    kv::RegisterAllFamilies(factory);
    CDeviceList devices;
    CVideoWindowSlots windows;
    CDeviceTree tree;
    tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
    const std::string detail = CGroupFile::Load(path, tree, {factory, devices, windows}).detail;
    devices.RemoveAll();
    return detail;
}

// The notice of plan recordings that lost their data to a full drive, gathered as the live view
// gathers them: 16 devices of 4 channels within a second.
std::string DriveFullNotice(const QString& root) {
    const std::vector<std::string> reasons = kv::DriveProblemLines(
        {{'D', (root + QStringLiteral("/srv/surveillance/record/D")).toStdString(), kv::DriveState::Full}});
    kv::RecordingLossNotice notice;
    const auto now = kv::RecordingLossNotice::Clock::now();
    kv::RecordingLossNotice::Shown shown;
    for (int d = 1; d <= 16; ++d)
        for (int c = 1; c <= 4; ++c)
            shown = notice.Add(kv::kRecordDataLostText, reasons, "NVR-" + Two(d) + " CH" + Two(c), now);
    return shown.text;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_fit_shot <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QWidget view;
    // A palette, not a style sheet: the boxes owned by the view keep their own look.
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    view.setPalette(dark);
    view.setAutoFillBackground(true);
    view.setGeometry(QApplication::primaryScreen()->geometry());
    view.show();

    auto* frontSet = new kv::cfg::CFrontSetDialog;
    frontSet->setParent(&view, frontSet->windowFlags() | Qt::Tool);
    int shown = -1;
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    frontSet->move(view.mapToGlobal(view.rect().center()) - frontSet->rect().center());
    frontSet->show();
    frontSet->Open(std::make_shared<kvtools::SampleParamDevice>(), 0, 1);
    if (!Until([&] { return shown == 4; })) return 1;
    frontSet->ChooseItem(frontSet->FindItem(QStringLiteral("network parameters")));
    Until([&] { return shown == 5; });
    Save(folder, "frontset");
    frontSet->hide();

    auto* playback = new CPlayBackDialog(PlaybackDialogHost{}, &view);
    playback->show();
    Until([] { return true; });
    Save(folder, "playback");
    delete playback;
    delete frontSet;

    // The message box is modal: its picture is taken while it is up, then it is answered.
    QTemporaryDir root;
    const std::string groupNotice = DamagedGroupFileNotice(root.path());
    QTimer::singleShot(0, [&folder] {
        QWidget* box = QApplication::activeModalWidget();
        Until([&box] { return box && box->isVisible(); });
        Save(folder, "group_notice");
        if (box) box->close();
    });
    kv::ShowAppMessage(groupNotice, "Kelvane", 0x30, &view);

    CMessageBoxDlg tip(&view);
    tip.SetMessage("tips", DriveFullNotice(root.path()).c_str());
    tip.ReShow();
    Until([&tip] { return !tip.TimerActive(CMessageBoxDlg::kSlideIn); });
    Save(folder, "drive_full_notice");
    return 0;
}
