// Page open time of the "front set" window: from the click on a tree item to the page filled,
// through the bridge's worker, the maker's device layer and the in-process simulator on
// loopback. Prints the median and the slowest of each page over a number of opens:
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_config_pages [opens per page, default 50]
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "device/CDeviceList.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/KlyFamily.h"
#include "device/support/FakeHub.h"
#include "device/support/KlySimDevice.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/ListedParamDevice.h"
#include "sdk/SimTestWorld.h"

int main(int argc, char** argv) {
    kv::RegisterKlyFamily();  // the program registers its families at start
    QApplication app(argc, argv);
    // A non-numeric or non-positive argument becomes 1 open per page, so every page gets at least
    // one timing.
    const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    simtest::TestWorld testWorld;
    // The test world is copied, and one device named "kly-a" with one audio channel is added to it
    // before the simulator starts.
    kv::sim::WorldConfig world = testWorld.world;
    auto dev = simtest::Device("kly-a", 1, 2);
    dev.model = "KDVR-V2.045";
    dev.audioChannels = 1;
    world.devices.push_back(dev);
    kv::sim::SimServerOptions opt;
    // With free ports the simulator picks its own ports, so the device is reached through the
    // endpoint the server reports for "kly-a".
    opt.freePorts = true;
    opt.clipDir = testWorld.dir.path();
    kv::sim::SimServer server(world, opt);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    KlyDecodeKit kit(kvtest::SimKlyKitOptions());
    CKlyLibrary lib(kit);
    CDeviceList list;
    kvtest::FakeHub hub(&list);
    // The hub gets both library callbacks, with itself as the context pointer, before Init.
    lib.SetMessageCallback(&kvtest::FakeHub::MessageCallback, &hub);
    lib.SetDataCallback(&kvtest::FakeHub::DataCallback, &hub);
    lib.Init();
    // Id 7 is the id that FindDevice and ListedParamDevice look up below.
    std::unique_ptr<CDevice> device = kvtest::SimKlyDevice(kit, *server.Endpoint("kly-a"), 7, 2);
    list.AddDevice(device);
    // Only a return of 1 counts as a login; on any other result the list is emptied before
    // exiting.
    if (list.FindDevice(7)->Login() != 1) {
        std::fprintf(stderr, "login failed\n");
        list.RemoveAll();
        return 1;
    }

    kv::cfg::CFrontSetDialog dialog;
    // -1 means no page has been shown since the last reset; the pageShown handler overwrites it
    // with the page id.
    int shown = -1;
    QObject::connect(&dialog, &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    auto wait = [&] {
        QElapsedTimer t;
        t.start();
        // The loop stops when any page is shown, when the bridge is idle with a status text set
        // (for example a failure message), or after 10 s. processEvents blocks for at most 5 ms
        // per pass.
        while (shown < 0 && (dialog.Bridge().Busy() || dialog.StatusText().isEmpty()) && t.elapsed() < 10000)
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // Only a positive page id counts as success, so a timeout or a status-only stop returns
        // false.
        return shown > 0;
    };
    dialog.Open(kv::cfg::ListedParamDevice(list, 7), 0, 1);
    if (!wait()) {
        std::fprintf(stderr, "the basic page did not open: %s\n", dialog.StatusText().toUtf8().constData());
        list.RemoveAll();
        return 1;
    }
    // Keyed by page op, so pages are timed in ascending op order.
    std::map<int, QTreeWidgetItem*> first;  // one item per page
    for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it) {
        const int op = (*it)->data(0, Qt::UserRole).toInt();
        // Items with op 0 have no page and are skipped. Only the first item for each op is kept,
        // and only when the dialog has a page for that op.
        if (op && !first.count(op) && dialog.Page(static_cast<kv::cfg::ShowOp>(op))) first[op] = *it;
    }
    std::printf("%-28s %10s %10s\n", "page", "median ms", "max ms");
    for (const auto& [op, item] : first) {
        std::vector<double> ms;
        for (int i = 0; i < opens; ++i) {
            // Reset before each choice so that wait() sees this open's signal and not the previous
            // one.
            shown = -1;
            QElapsedTimer t;
            t.start();
            dialog.ChooseItem(item);
            // A page that fails to open ends its own series, but the timings already taken are
            // still reported.
            if (!wait()) break;
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        if (ms.empty()) {
            std::printf("%-28s %s\n", item->text(0).toUtf8().constData(), "did not open");
            continue;
        }
        std::sort(ms.begin(), ms.end());
        // The median is element size/2; with 50 opens that is index 25, the upper of the two
        // middle values.
        std::printf("%-28s %10.2f %10.2f\n", item->text(0).toUtf8().constData(), ms[ms.size() / 2],
                    ms.back());
    }
    list.RemoveAll();
    lib.Cleanup();
    server.Stop();
    return 0;
}
