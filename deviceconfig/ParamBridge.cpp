#include "deviceconfig/ParamBridge.h"

#include <cstring>
#include <functional>

#include <QPointer>
#include <QTimer>

#include "device/DeviceCapabilities.h"
#include "platform/GuiDispatcher.h"
#include "platform/WorkerJobs.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {

namespace {

using Clock = std::chrono::steady_clock;

// The pages address "no channel" as -1; the device takes channel 0 for blocks of the device.
int ArgOf(const BlockRead& r, int configChannel, int channel, int port) {
    const int arg = r.arg == BlockRead::Port ? port : r.arg == BlockRead::Channel ? channel : configChannel;
    return arg < 0 ? 0 : arg;
}

}  // namespace

bool ReadsBackAfterSave(ShowOp op) {
    // The 3G page's write is a dial command whose outcome it reads once the modem had time.
    return op != ShowOp::ThreeG && !ShowReads(op).empty();
}

ShowResult RunShow(IParamDevice& device, ShowOp op, int configChannel, int channel, int port) {
    ShowResult out;
    const std::vector<BlockRead> reads = ShowReads(op);
    if (reads.empty()) return out;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        QByteArray block(static_cast<qsizetype>(kv::ParamBlockSize(reads[i].type)), '\0');
        auto bytes =
            std::span(reinterpret_cast<std::uint8_t*>(block.data()), static_cast<std::size_t>(block.size()));
        const bool ok = device.GetParam(ArgOf(reads[i], configChannel, channel, port), reads[i].type, bytes);
        const bool last = i + 1 == reads.size();
        if (!ok) {
            // The PTZ block is optional beside the serial block; the page opens on the latter.
            if (op == ShowOp::Pan && !last) {
                block.fill('\0');
            } else if (op == ShowOp::Mask && !last) {
                // The mask page takes the video size from it; without it, the page assumes CIF.
                block.clear();
            } else {
                out.failText = "read parameters failed";
                out.blocks.clear();
                return out;
            }
        }
        if (op == ShowOp::Capture && i == 0) {
            const auto* base = reinterpret_cast<const char*>(block.constData());
            std::string version(base + 64, strnlen(base + 64, 24));
            std::string shortVersion;
            const bool fresh = CaptureVersionOk(version, &shortVersion);
            device.SetSoftVersion(shortVersion);
            if (!fresh) {
                out.failText = kVersionTooLow;
                return out;
            }
            continue;
        }
        out.blocks.push_back(block);
    }
    out.opened = true;
    return out;
}

// One worker runs the calls in order, so a device call that hangs never holds the GUI thread.
// The bridge does not wait for it when it goes: calls not started yet have nobody left to
// answer, and the one under way holds the device and finds no bridge to tell.
ParamBridge::ParamBridge(QObject* parent)
    : QObject(parent),
      noAnswerAfter_(kNoAnswerAfter),
      worker_(std::make_unique<WorkerJobs>("param-bridge", 1, std::chrono::milliseconds(0))) {}

ParamBridge::~ParamBridge() = default;

void ParamBridge::SetDevice(std::shared_ptr<IParamDevice> device, int configChannel, const QString& name) {
    device_ = std::move(device);
    configChannel_ = configChannel;
    name_ = name;
    ++session_;
}

void ParamBridge::SetAnswerWaits(std::chrono::milliseconds noAnswer, std::chrono::milliseconds late) {
    noAnswerAfter_ = noAnswer;
    lateWait_ = late;
}

void ParamBridge::Run(std::function<std::function<void()>()> work, bool quiet) {
    if (!quiet && pending_++ == 0) emit busyChanged(true);
    worker_->Post([self = QPointer<ParamBridge>(this), work = std::move(work), quiet] {
        std::function<void()> done = work();
        // Looked at on the GUI thread only: a bridge gone by then has nobody left to tell.
        PostToGui([self, done = std::move(done), quiet] {
            if (!self) return;
            done();
            if (!quiet) self->Done();
        });
    });
}

void ParamBridge::Done() {
    if (--pending_ == 0) emit busyChanged(false);
}

void ParamBridge::Show(ShowOp op, int channel, int port) {
    if (!device_) {
        emit readFailed(op, QString::fromUtf8("read parameters failed"));
        return;
    }
    Run([this, device = device_, op, config = configChannel_, channel, port]() -> std::function<void()> {
        ShowResult r = RunShow(*device, op, config, channel, port);
        return [this, op, channel, r = std::move(r)] {
            if (r.opened)
                emit pageRead(op, channel, r.blocks);
            else
                emit readFailed(op, QString::fromStdString(r.failText));
        };
    });
}

// A write that got no answer, whose page is read until the device answers.
struct ParamBridge::LateRead {
    std::shared_ptr<IParamDevice> device;
    ShowOp op;
    int config;
    int save;  // the page's save it answers
    WriteTarget target;
    Clock::time_point until;
};

bool ParamBridge::Save(ShowOp op, int channel, const QByteArray& block) {
    const int type = SaveType(op);
    if (!device_ || type < 0) return false;
    const BlockRead write{type, type == PARAM_RS || type == PARAM_RS_EX ? BlockRead::Port
                                : ShowReads(op).back().arg == BlockRead::ConfigChannel
                                    ? BlockRead::ConfigChannel
                                    : BlockRead::Channel};
    const int arg = ArgOf(write, configChannel_, channel, channel);
    auto late = std::make_shared<LateRead>(
        LateRead{device_, op, configChannel_, ++saves_[op], WriteTarget{session_, channel, name_}, {}});
    Run([this, late, type, arg, block, noAnswerAfter = noAnswerAfter_]() -> std::function<void()> {
        const auto sent = Clock::now();
        const bool ok =
            late->device->SetParam(arg, type,
                                   std::span(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                             static_cast<std::size_t>(block.size())));
        const WriteAnswer answer = ok                                    ? WriteAnswer::Taken
                                   : Clock::now() - sent < noAnswerAfter ? WriteAnswer::Refused
                                                                         : WriteAnswer::NoAnswer;
        // The page shows what the device holds after the write. One that got no answer is told
        // at once: its reads wait for the device, behind what the operator asks meanwhile.
        QList<QByteArray> held;
        if (answer != WriteAnswer::NoAnswer && ReadsBackAfterSave(late->op)) {
            ShowResult r =
                RunShow(*late->device, late->op, late->config, late->target.channel, late->target.channel);
            if (r.opened) held = std::move(r.blocks);
        }
        return [this, late, answer, held = std::move(held)] {
            emit saveEnded(late->op, answer, held, late->target);
            if (answer != WriteAnswer::NoAnswer || !ReadsBackAfterSave(late->op) || !Current(late->target))
                return;
            auto next = std::make_shared<LateRead>(*late);
            next->until = Clock::now() + lateWait_;
            ReadLate(std::move(next));
        };
    });
    return true;
}

void ParamBridge::ReadLate(std::shared_ptr<const LateRead> late) {
    Run(
        [this, late, noAnswerAfter = noAnswerAfter_]() -> std::function<void()> {
            const auto asked = Clock::now();
            ShowResult r =
                RunShow(*late->device, late->op, late->config, late->target.channel, late->target.channel);
            const bool waited = Clock::now() - asked >= noAnswerAfter;
            return [this, late, waited, r = std::move(r)] {
                // A newer save of the page, or pages opened anew, have their own answers.
                if (!Current(late->target) || saves_[late->op] != late->save) return;
                if (r.opened) {
                    emit lateAnswer(late->op, r.blocks, late->target);
                    return;
                }
                if (Clock::now() >= late->until) return;
                // A read that failed at once does not make the next one ask at once.
                if (waited)
                    ReadLate(late);
                else
                    QTimer::singleShot(kLateReadPause, this, [this, late] { ReadLate(late); });
            };
        },
        true);
}

bool ParamBridge::Write(int type, int channel, const QByteArray& block, std::function<void(bool ok)> done) {
    if (!device_) return false;
    const int arg = channel < 0 ? 0 : channel;
    Run(
        [device = device_, type, arg, block, done = std::move(done)]() -> std::function<void()> {
            const bool ok = device->SetParam(arg, type,
                                             std::span(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                                       static_cast<std::size_t>(block.size())));
            return [done, ok] {
                if (done) done(ok);
            };
        },
        true);
    return true;
}

}  // namespace kv::cfg
