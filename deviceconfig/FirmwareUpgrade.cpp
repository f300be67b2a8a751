/*
 * Sends a firmware file to a device in three steps: a begin request, the file in numbered pieces,
 * then an end request. Start checks the path and name on the GUI thread. It then hands a shared
 * Job to the device poster, whose worker runs Job::Run. Progress is posted back through PostToGui.
 * The outcome comes back to Uploaded, which either starts the settle timer or ends with a reason.
 * Cancel, the destructor and Finish all stop the shared Job or drop it. Answers from a dropped or
 * replaced Job are ignored, because each GUI callback checks that job_ is still the same Job.
 */
#include "deviceconfig/FirmwareUpgrade.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "device/DeviceFactory.h"
#include "device/kly/FirmwareUpload.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "wire/DeviceParams.h"

namespace kv {

namespace {

// With the 100 ms interval set in the constructor, 300 steps make a 30 s settle wait.
constexpr int kSettleSteps = 300;

// What the upload on the device's worker came to.
enum UploadResult : int {
    kUploaded = 0,
    kNoFirmwareFamily,
    kUnreadable,
    kTooLarge,
    kBeginRefused,
    kPieceRefused,
    kEndRefused,
    kCancelled,
    kEmpty,
    kTimedOut,
    kConnectionLost,
};

// What the operator is told after "update fail" for each failed upload.
const char* ReasonOf(int result) {
    // kUploaded and kCancelled never reach this switch, because Uploaded returns before it. A null
    // result makes the message a plain "update fail" with no reason.
    switch (result) {
        case kNoFirmwareFamily:
            return "this device takes no firmware";
        case kUnreadable:
            return "the firmware file cannot be read";
        case kTooLarge:
            return "the firmware file is larger than the device can take";
        case kEmpty:
            return "the firmware file is empty";
        case kBeginRefused:
            return "the device refused the upgrade";
        case kPieceRefused:
            return "the device refused a piece of the file";
        case kTimedOut:
            return "the device did not answer in time";
        case kConnectionLost:
            return "the connection to the device was lost";
        case kEndRefused:
            return "the device refused the end of the upgrade";
        default:
            return nullptr;
    }
}

}  // namespace

// Shared between the GUI thread and the device worker. Fields the worker writes and the GUI reads
// are atomics.
struct FirmwareUpgrade::Job {
    std::filesystem::path path;
    std::string name;
    std::atomic<bool> cancel{false};
    // Progress is coalesced: the worker keeps the latest value and posts at most every 20 ms and
    // only when no post is pending, so a fast link does not keep the GUI thread busy with a call
    // per piece; the value when it ends is always posted.
    std::atomic<int> value{0};
    std::atomic<int> maximum{0};
    std::atomic<bool> posted{false};
    // Holds the index of the refused piece, for the log only. It stays -1 unless UpdateFile
    // returns false.
    std::atomic<int> failedPiece{-1};
    std::chrono::milliseconds answerWait{kFirmwareAnswerWait};
    std::chrono::steady_clock::time_point lastPost{};

    int Run(CDevice& device, const std::function<void()>& post) {
        const int result = Upload(device, post);
        Flush(post);  // the bar keeps the last accepted piece, also when one is refused
        return result;
    }

    int Upload(CDevice& device, const std::function<void()>& post) {
        auto* firmware = device.As<IFirmwareUpdate>();
        if (!firmware || !DeviceFactory::Instance().Has(device.GetDeviceType(), kCapFirmwareUpdate))
            return kNoFirmwareFamily;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) return kUnreadable;
        if (size == 0) return kEmpty;
        if (size > kFirmwareMaxBytes) return kTooLarge;
        std::ifstream in(path, std::ios::binary);
        if (!in) return kUnreadable;
        // With a size of 2500, full is 2 and rest is 500, so maximum is 3 and the loop sends
        // pieces 0, 1 and 2. A size of exactly 2000 leaves rest at 0, so only two pieces are sent.
        const std::size_t full = static_cast<std::size_t>(size / kFirmwarePiece);
        const std::size_t rest = static_cast<std::size_t>(size % kFirmwarePiece);
        maximum = static_cast<int>(full + 1);
        // Posts once before the begin request, so the bar learns its maximum before any piece goes
        // out.
        Flush(post);
        // The cancel flag is checked before each request. Once the begin request has gone, a
        // cancel still sends no end request.
        if (cancel) return kCancelled;
        const auto begun = std::chrono::steady_clock::now();
        if (!firmware->UpdateRequest(0, FirmwareRequest(name, 1).data()))
            return Why(kBeginRefused, begun, device);
        std::array<char, kFirmwarePiece> data{};
        for (std::size_t i = 0; i < full + (rest ? 1 : 0); ++i) {
            if (cancel) return kCancelled;
            const std::size_t length = i < full ? kFirmwarePiece : rest;
            // A short read means the file changed or failed after its size was taken. The result
            // is then reported as unreadable rather than sending a short piece.
            if (!in.read(data.data(), static_cast<std::streamsize>(length))) return kUnreadable;
            const auto header =
                EncodePieceHeader({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(length)});
            const auto sent = std::chrono::steady_clock::now();
            if (!firmware->UpdateFile(0, header.data(), data.data())) {
                failedPiece = static_cast<int>(i);
                return Why(kPieceRefused, sent, device);
            }
            Report(static_cast<int>(i), post);
        }
        if (cancel) return kCancelled;
        const auto ending = std::chrono::steady_clock::now();
        if (!firmware->UpdateRequest(0, FirmwareRequest(name, 0).data()))
            return Why(kEndRefused, ending, device);
        return kUploaded;
    }

    // The library answers only yes or no: a no that took the answer's whole wait was no answer;
    // a quick no after which the device is logged out, or no longer gives its basic block on the
    // same link (the logout follows a dropped link only once the device's messages are handled),
    // was a lost connection.
    int Why(int refused, std::chrono::steady_clock::time_point sent, CDevice& device) const {
        // Each timing starts just before its own request, so a slow earlier piece does not count
        // against this one.
        if (std::chrono::steady_clock::now() - sent >= answerWait) return kTimedOut;
        if (!device.IsLoggedIn()) return kConnectionLost;
        std::array<std::uint8_t, BaseParam::kSize> base{};
        const auto asked = std::chrono::steady_clock::now();
        auto* remote = device.As<IRemoteParams>();
        // No remote-params interface, or a failed read of the base block, counts as a lost link.
        // The exception is a read that itself used the whole wait, which counts as no answer.
        if (!remote || remote->GetParam(0, BaseParam::kType, base.data()) == 0)
            return std::chrono::steady_clock::now() - asked >= answerWait ? kTimedOut : kConnectionLost;
        return refused;
    }

    // Posts only when 20 ms have passed since the last post. Skipped values are not lost, because
    // the next post reads value as it is then.
    void Report(int v, const std::function<void()>& post) {
        value = v;
        if (std::chrono::steady_clock::now() - lastPost >= std::chrono::milliseconds(20)) Flush(post);
    }
    void Flush(const std::function<void()>& post) {
        // The GUI lambda clears posted before it reads value. So a Report that arrives after the
        // clear posts again.
        if (posted.exchange(true)) return;  // the pending post reads the latest value
        lastPost = std::chrono::steady_clock::now();
        post();
    }
};

QString FirmwareFileName(const QString& path) {
    // lastIndexOf gives -1 when a separator is missing, so mid(0) keeps the whole string. For
    // example, "C:\fw/a.bin" gives "a.bin".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

FirmwareUpgrade::FirmwareUpgrade(DevicePoster poster, Translate translate, QObject* parent)
    : QObject(parent), poster_(std::move(poster)), translate_(std::move(translate)) {
    settle_.setInterval(std::chrono::milliseconds(100));
    connect(&settle_, &QTimer::timeout, this, &FirmwareUpgrade::SettleStep);
}

FirmwareUpgrade::~FirmwareUpgrade() {
    // A worker still sending stops before its next piece; its answer is dropped.
    if (job_) job_->cancel = true;
}

void FirmwareUpgrade::SetAnswerWait(std::chrono::milliseconds wait) {
    answerWait_ = wait;
}

void FirmwareUpgrade::SetSettleTime(std::chrono::milliseconds total) {
    settle_.setInterval(total / kSettleSteps);
}

QString FirmwareUpgrade::Text(const char* text) const {
    return translate_ ? translate_(text) : QString::fromUtf8(text);
}

void FirmwareUpgrade::Start(const QString& filePath) {
    if (running_) return;
    if (filePath.isEmpty()) {
        emit Ended(false, Text("please select upgrade file"));
        return;
    }
    const QByteArray name = FirmwareFileName(filePath).toUtf8();
    // The limit is on UTF-8 bytes, not characters. A path that ends in a separator yields an empty
    // name and is refused here.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) > kFirmwareNameMax) {
        LogLine("firmware upgrade refused: the file name must have 1 to 63 bytes");
        emit Ended(false,
                   Text("update fail") + QStringLiteral(": ") + Text("the firmware file name is too long"));
        return;
    }
    // The worker holds this Job through its own lambda copies. The Job therefore outlives a reset
    // of job_ or the destruction of this object.
    auto job = std::make_shared<Job>();
    job->answerWait = answerWait_;
    job->path = std::filesystem::path(filePath.toStdString());
    job->name = name.toStdString();
    job_ = job;
    running_ = true;
    // The QPointer turns null when this object is destroyed. Posts and answers that arrive after
    // that are then dropped.
    QPointer<FirmwareUpgrade> self(this);
    auto post = [self, job] {
        PostToGui([self, job] {
            job->posted = false;
            if (self && self->job_ == job) emit self->Progress(job->value, job->maximum);
        });
    };
    poster_([job, post](CDevice& device) { return job->Run(device, post); },
            [self, job](CommandOutcome outcome, int result) {
                if (self && self->job_ == job) self->Uploaded(outcome, result);
            });
}

void FirmwareUpgrade::Cancel() {
    if (!running_) return;
    // During the settle wait the upload has already been accepted. Cancelling only cuts the wait
    // short and still ends with success.
    if (settle_.isActive()) {
        settle_.stop();
        emit Progress(0, kSettleSteps);
        Finish(true, "updated success");
        return;
    }
    job_->cancel = true;
}

void FirmwareUpgrade::Uploaded(CommandOutcome outcome, int result) {
    // Any outcome other than done is logged as unreadable. The reason shown to the operator comes
    // from the outcome instead.
    if (outcome != CommandOutcome::kDone) result = kUnreadable;
    switch (result) {
        case kUploaded:
            settleValue_ = 0;
            emit Progress(0, kSettleSteps);
            // Each timer tick calls SettleStep, which moves the bar one step. After 299 advances
            // it resets the bar and finishes with success.
            settle_.start();
            return;
        case kCancelled:
            LogLine("firmware upgrade cancelled before the end request");
            Finish(false, "upgrade cancelled");
            return;
        case kPieceRefused:
            LogLine("firmware upgrade: the device refused piece %d; no end request sent",
                    job_->failedPiece.load());
            break;
        default:
            LogLine("firmware upgrade failed (%d)", result);
            break;
    }
    const char* reason = outcome == CommandOutcome::kDone ? ReasonOf(result) : "the device is gone";
    running_ = false;
    job_.reset();
    emit Ended(false,
               reason ? Text("update fail") + QStringLiteral(": ") + Text(reason) : Text("update fail"));
}

void FirmwareUpgrade::SettleStep() {
    if (settleValue_ < kSettleSteps - 1) {
        emit Progress(++settleValue_, kSettleSteps);
        return;
    }
    settle_.stop();
    emit Progress(0, kSettleSteps);
    Finish(true, "updated success");
}

void FirmwareUpgrade::Finish(bool ok, const char* text) {
    running_ = false;
    job_.reset();
    emit Ended(ok, Text(text));
}

bool AttachUpgradePage(QObject* page, FirmwareUpgrade* upgrade) {
    // By name: the pages are built apart from this library.
    return QObject::connect(page, SIGNAL(UpgradeRequested(QString)), upgrade, SLOT(Start(QString))) &&
           QObject::connect(upgrade, SIGNAL(Progress(int, int)), page, SLOT(SetUpgradeProgress(int, int))) &&
           QObject::connect(upgrade, SIGNAL(Ended(bool, QString)), page, SLOT(UpgradeEnded(bool, QString)));
}

}  // namespace kv
