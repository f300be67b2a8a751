// The remote playback dialog searching, playing and downloading the recordings of one device,
// for a look on a real X server:
//
//   rplay_shot --type T --endpoint ADDRESS:PORT [--password W] [--channel N] --out FOLDER
//
// saves searching.png, playing.png, playing-fast.png and downloading.png in FOLDER and ends
// (the download goes into FOLDER/download and is stopped). tools/rplay_shot/shot.sh runs it
// against devsim on Xvfb.
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "device/CAVLibrary.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "shell/playback/CPlayBackDialog.h"
#include "uikit/CVideoStatic.h"

namespace {

bool Save(QWidget* w, const QString& folder, const char* name) {
    const QString path = folder + "/" + name;
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "NOT saved", path.toUtf8().constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int type = -1, channel = 0;
    std::string endpoint, password, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--type") type = std::atoi(v.c_str());
        if (k == "--endpoint") endpoint = v;
        if (k == "--password") password = v;
        if (k == "--channel") channel = std::atoi(v.c_str());
        if (k == "--out") out = v;
    }
    const auto colon = endpoint.rfind(':');
    if (type < 0 || colon == std::string::npos || out.empty()) {
        std::fprintf(stderr,
                     "usage: rplay_shot --type T --endpoint ADDRESS:PORT [--password W] "
                     "[--channel N] --out FOLDER\n");
        return 2;
    }
    kv::RegisterAllFamilies();
    // The family's library runs as in the program (the maker's engine plays through it).
    const kv::DeviceFamily* family = kv::DeviceFactory::Instance().Find(type);
    std::unique_ptr<CAVLibrary> library = family && family->createLibrary ? family->createLibrary() : nullptr;
    if (library) library->Init();
    CDeviceList devices;
    auto device = kv::DeviceFactory::Instance().CreateDevice(type);
    if (!device) return 2;
    device->SetDeviceId(1);
    device->Stored().SetName("NVR hall");
    device->Stored().SetAddress(endpoint.substr(0, colon).c_str());
    device->Stored().SetControlPort(static_cast<std::uint16_t>(std::atoi(endpoint.c_str() + colon + 1)));
    device->Stored().SetUserName("admin");
    device->Stored().SetPassword(password.c_str());
    device->Stored().SetChannelCount(4);
    devices.AddDevice(device);

    const QString folder = QString::fromStdString(out);
    QDir().mkpath(folder + "/download");
    PlaybackDialogHost host;
    host.devices = &devices;
    host.chooseFolder = [folder](const QString&) { return folder + "/download"; };
    auto* dialog = new CPlayBackDialog(std::move(host));
    dialog->show();
    dialog->move(40, 40);
    auto wait = [](const std::function<bool()>& pred, int ms) { return QTest::qWaitFor(pred, ms); };

    const std::time_t now = std::time(nullptr);
    dialog->ChannelList()->setCurrentIndex(channel);
    dialog->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(now - 7200));
    dialog->EndEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(now + 600));
    dialog->OnQuery();
    QTest::qWait(100);
    bool ok = Save(dialog, folder, "searching.png");
    if (!wait([&] { return !dialog->Searching(); }, 20000) || dialog->Rows().empty()) {
        std::fprintf(stderr, "rplay_shot: nothing found: %s\n", dialog->StatusText().toUtf8().constData());
        return 1;
    }
    dialog->RecordList()->setCurrentItem(dialog->RecordList()->topLevelItem(0));
    dialog->PlayRow(0);
    // Playing, with the time of the picture on screen beside the slider.
    ok = wait([&] { return dialog->Picture()->PaintedFrames() >= 50 && dialog->ShownPictureMs(); }, 20000) && ok;
    ok = Save(dialog, folder, "playing.png") && ok;
    // Two steps faster: the status names the speed played; Play returns to the normal one.
    int told = 0;
    QObject::connect(dialog, &CPlayBackDialog::speedShown, [&told] { ++told; });
    dialog->OnFast();
    dialog->OnFast();
    ok = wait([&] { return told >= 2; }, 10000) && ok;
    ok = Save(dialog, folder, "playing-fast.png") && ok;
    dialog->OnPlay();
    ok = wait([&] { return told >= 3; }, 10000) && ok;

    dialog->OnDownload();
    ok = wait([&] { return dialog->DownloadBar()->value() >= 5 || !dialog->Downloading(); }, 30000) && ok;
    ok = Save(dialog, folder, "downloading.png") && ok;
    dialog->OnStopDownload();
    wait([&] { return !dialog->Downloading(); }, 10000);
    dialog->close();
    delete dialog;
    devices.RemoveAll();
    return ok ? 0 : 1;
}
