#pragma once
// Uploads a firmware file to the configured device, for the basic page and the device web
// window. Lives on the GUI thread; the file is read and sent on the device command path: a
// 72-byte begin request, the file in 1000-byte pieces each with its {index, length} header, an
// end request. Progress and the end come back through the GUI dispatcher. After the end request
// the device restarts: the bar counts the settle time down on a timer, never blocking.
//
// Refused before any byte goes out: an empty path, a file name over 63 bytes (it would not fit
// the request), an empty file, a file over 65,536,000 bytes (piece numbers are 16 bits), a file
// that cannot be read. A failed piece ends the upload without the end request, which would make
// the device take a partial image; the message names why (refused, no answer, connection lost).
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/DeviceCapabilities.h"
#include "hub/DeviceCommandQueue.h"

namespace kv {

inline constexpr std::size_t kFirmwarePiece = 1000;
inline constexpr std::uint64_t kFirmwareMaxBytes = 65'536'000;
inline constexpr std::size_t kFirmwareNameMax = 63;
// A refused piece whose answer took this long got no answer.
inline constexpr std::chrono::milliseconds kFirmwareAnswerWait = kNoAnswerAfter;

// The name sent in the request: the path after its last '/' or '\'.
QString FirmwareFileName(const QString& path);

class FirmwareUpgrade : public QObject {
    Q_OBJECT
public:
    using Translate = std::function<QString(const char*)>;
    // poster runs the upload on the configured device; translate looks the texts up in the
    // operator's language table (none: the texts as they stand).
    explicit FirmwareUpgrade(DevicePoster poster, Translate translate = {}, QObject* parent = nullptr);
    ~FirmwareUpgrade() override;

    // How long a piece's "no" may take before it is told as no answer (kFirmwareAnswerWait).
    void SetAnswerWait(std::chrono::milliseconds wait);
    // The wait after the end request (300 steps of the bar); 30 s unless set.
    void SetSettleTime(std::chrono::milliseconds total);
    bool Running() const { return running_; }

public slots:
    void Start(const QString& filePath);
    // Stops before the next piece (no end request is sent), or ends the settle wait.
    void Cancel();

signals:
    void Progress(int value, int maximum);
    void Ended(bool ok, const QString& message);

private:
    struct Job;
    void Finish(bool ok, const char* text);
    void Uploaded(CommandOutcome outcome, int result);
    void SettleStep();
    QString Text(const char* text) const;

    DevicePoster poster_;
    Translate translate_;
    std::shared_ptr<Job> job_;
    QTimer settle_;
    int settleValue_ = 0;
    std::chrono::milliseconds answerWait_ = kFirmwareAnswerWait;
    bool running_ = false;
};

// Connects a page that emits UpgradeRequested(const QString&) and has the slots
// SetUpgradeProgress(int, int) and UpgradeEnded(bool, const QString&); false when it lacks one.
bool AttachUpgradePage(QObject* page, FirmwareUpgrade* upgrade);

}  // namespace kv
