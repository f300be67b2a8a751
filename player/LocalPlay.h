#pragma once
// One play window's player: every playback request of Player goes through CLocalPlay, so the
// rest of the program never calls a play library itself. CKlyLocalPlay plays our recording
// files through KLYPlayCtrl. Ports are positive; every call on a port <= 0 does nothing.
#include <cstdint>
#include <memory>
#include <string>

class CLocalPlay {
public:
    virtual ~CLocalPlay() = default;
    // The port (> 0), or -1 when the file cannot be opened.
    virtual int OpenFile(const std::string& path, std::uint32_t window) = 0;
    virtual int Play(int port, std::uint32_t window) = 0;
    virtual int Pause(int port) = 0;
    virtual int CloseFile(int port) = 0;
    virtual int Destroy(int port) = 0;
    virtual int Fast(int port) = 0;
    virtual int Slow(int port) = 0;
    virtual int OneByOne(int port) = 0;
    // Seconds since 1970; 0 or -1 when there is no time.
    virtual std::int64_t GetPlayTime(int port) = 0;
    virtual int SetPlayByTime(int port, std::int64_t t) = 0;
    virtual int SetVolume(int port, int percent) = 0;
    virtual int SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) = 0;
    virtual int CapPic(int port, const std::string& path) = 0;
    // Converts the file opened last to `destination`; type 1 is AVI. Nonzero when started.
    virtual int ConvertFile(int port, int type, const std::string& destination) {
        (void)port, (void)type, (void)destination;
        return 0;
    }
    virtual int Type() const = 0;

    int GetSpeedLevel() const { return speedLevel_; }
    // Fast and Slow step the level between -5 and 5; the library is asked to step either way.
    void StepSpeed(int delta) { speedLevel_ = std::max(-5, std::min(5, speedLevel_ + delta)); }

protected:
    int speedLevel_ = 0;
    std::string path_;
};

class CKlyLocalPlay final : public CLocalPlay {
public:
    CKlyLocalPlay();
    ~CKlyLocalPlay() override;
    int OpenFile(const std::string& path, std::uint32_t window) override;
    int Play(int port, std::uint32_t window) override;
    int Pause(int port) override;
    int CloseFile(int port) override;
    int Destroy(int port) override;
    int Fast(int port) override;
    int Slow(int port) override;
    int OneByOne(int port) override;
    std::int64_t GetPlayTime(int port) override;
    int SetPlayByTime(int port, std::int64_t t) override;
    int SetVolume(int port, int percent) override;
    int SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) override;
    int CapPic(int port, const std::string& path) override;
    int ConvertFile(int port, int type, const std::string& destination) override;
    int Type() const override { return 1; }

private:
    bool paused_ = false;
};

// MP4 files: FFmpeg reads the file; its pictures, stamped with the file's clock (its creation
// time, else its last change less its length), go through the play library's stream mode, so
// they decode in the shared pool and draw like a recording. A thread of the port paces them.
class CLCLocalPlay final : public CLocalPlay {
public:
    CLCLocalPlay();
    ~CLCLocalPlay() override;
    int OpenFile(const std::string& path, std::uint32_t window) override;
    int Play(int port, std::uint32_t window) override;
    int Pause(int port) override;
    int CloseFile(int port) override;
    int Destroy(int port) override;
    int Fast(int port) override;
    int Slow(int port) override;
    int OneByOne(int port) override;
    std::int64_t GetPlayTime(int port) override;
    int SetPlayByTime(int port, std::int64_t t) override;
    int SetVolume(int port, int percent) override;
    int SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) override;
    int CapPic(int port, const std::string& path) override;
    int Type() const override { return 2; }
    // Seconds since 1970 of the file's first picture.
    std::int64_t StartTime() const { return startTime_; }

private:
    struct Reader;
    void Feed();
    void Stop();

    std::unique_ptr<Reader> reader_;
    std::int64_t startTime_ = 0;
};

// A player of the given type (1: our recordings, 2: MP4); null for a type Player cannot play.
std::unique_ptr<CLocalPlay> MakeLocalPlay(int type);
