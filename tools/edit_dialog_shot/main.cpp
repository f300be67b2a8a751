// The device edit dialog while a reconnecting edit waits for the device and after the device
// did not disconnect, and the recording notice tip of the main window, for a look on a real X
// server:
//
//   edit_dialog_shot --shot <folder>   saves edit_waiting.png, edit_failed.png and
//                                       recording_notice.png there and ends
//
// tools/edit_dialog_shot/shot.sh runs it on Xvfb.
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "device/CDevice.h"
#include "devicetree/CVDeviceBaseDialog.h"
#include "devicetree/CVideoDeviceDialog.h"
#include "hub/DeviceCommandQueue.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/CLanguageCfg.h"
#include "uikit/CMessageBoxDlg.h"

namespace {

// Commands that never reach a device: the logout either never answers or fails at once.
class SampleCommands : public kv::IDeviceCommands {
public:
    SampleCommands(CDevice& device, bool answers) : device_(device), answers_(answers) {}
    void Post(int, Work, Done done) override {
        if (answers_) kv::PostToGui([done] { done(kv::CommandOutcome::kDone, 0); });
    }
    void PostOwned(std::shared_ptr<CDevice>, Work, Done) override {}
    void PostReplacing(int deviceId, int, Work work, Done done) override {
        Post(deviceId, std::move(work), std::move(done));
    }
    CDevice::CallbackGuard Hold(int) override { return device_.GuardCallback(); }

private:
    CDevice& device_;
    const bool answers_;
};

std::unique_ptr<CDevice> SampleCamera() {
    auto device = std::make_unique<CDevice>();
    device->SetDeviceId(1240);
    device->Stored().SetName("gate camera");
    device->Stored().SetAddress("192.168.1.64");
    device->Stored().SetChannelCount(1);
    device->SetLoggedIn(1);
    return device;
}

bool Save(QWidget& window, const std::string& path) {
    // From the screen: the dialogs' own windows read back empty on Xvfb.
    const QRect frame = window.frameGeometry();
    const QPixmap picture =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (picture.save(QString::fromStdString(path), "PNG")) return true;
    std::fprintf(stderr, "edit_dialog_shot: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string folder =
        argc == 3 && std::string(argv[1]) == "--shot" ? std::string(argv[2]) + "/" : "";
    const auto waitingDevice = SampleCamera(), failedDevice = SampleCamera();
    SampleCommands silent(*waitingDevice, false), refusing(*failedDevice, true);
    kv::RegistrationContext waitingContext, failedContext;
    waitingContext.commands = &silent;
    failedContext.commands = &refusing;

    // The address changes, so OK reconnects.
    CVideoDeviceDialog waiting(*waitingDevice, waitingContext), failed(*failedDevice, failedContext);
    for (CVideoDeviceDialog* dialog : {&waiting, &failed}) {
        dialog->Form()->AddressEdit()->setText("192.168.1.65");
        dialog->show();
        dialog->OnBnClickedOk();
    }
    waiting.move(0, 0);
    failed.move(waiting.frameGeometry().right() + 20, 0);

    CMessageBoxDlg tip;
    tip.SetMessage(ConvertString("Kelvane").c_str(),
                   ConvertString("no record drive can take the recording").c_str());
    tip.ReShow();

    if (!folder.empty()) {
        // After the tip's slide in (a step each 100 ms).
        QTimer::singleShot(3000, [&] {
            bool ok = Save(waiting, folder + "edit_waiting.png");
            ok = Save(failed, folder + "edit_failed.png") && ok;
            ok = Save(tip, folder + "recording_notice.png") && ok;
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
