#pragma once
// The ports of one vendor play library stand-in (PlayAVLib, PlayCtrl, dhplay, zlplaysdk): each
// port plays a recording file or a stream of recording packets through the suite's play
// library and video engine, into the caller's window and the library's callbacks. The four
// libraries differ only in their entry points, which map onto this class.
//
// Units: positions are fractions of the file (0 to 1) by time; file and played times are
// seconds from the file's first picture; a time to seek to is milliseconds from there; frame
// numbers count the file's pictures from 0; picture stamps are milliseconds from the first
// picture of the file or stream. Speed: a level from -5 to 5 (2^level times normal).
// Every member is safe to call from any thread. Calls from inside a port's picture callbacks
// into that port fail (the picture being shown holds its decoder), except those that only
// read the play state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/vendorplay/PortSurface.h"

namespace kv::vendorplay {

// Error codes a library keeps per port (GetLastError).
enum VendorError : int {
    kErrNone = 0,
    kErrPort = 1,         // no such port, or all ports in use
    kErrParameter = 2,    // a null pointer or a value out of range
    kErrOrder = 3,        // the call does not fit the port's state (nothing open, wrong mode)
    kErrOpen = 4,         // the file cannot be read or is no recording file
    kErrNoPicture = 5,    // nothing shown yet
    kErrBufferSmall = 6,  // the caller's buffer cannot hold the picture
    kErrWrite = 7,        // the picture file could not be written
    kErrInCallback = 8,   // called from inside the port's own picture callback
    kErrNoSound = 9,      // no sound output on this machine
};

enum class PictureFormat { Bmp, Jpeg };

class VendorPlayer {
public:
    static constexpr int kMaxPorts = 500;
    // Bytes in front of a recording's packets: what a stream is opened with.
    static constexpr int kFileHeadLength = 512;  // _stRecordFileHeader::kSize

    using EndCallback = std::function<void()>;
    // Bytes still waiting in the port's source buffer.
    using SourceCallback = std::function<void(int waiting)>;

    VendorPlayer();
    ~VendorPlayer();
    VendorPlayer(const VendorPlayer&) = delete;
    VendorPlayer& operator=(const VendorPlayer&) = delete;

    // 1 with a free port number in *port (0 up), else 0.
    int GetPort(int* port);
    // Ends whatever the port plays and frees it.
    int FreePort(int port);
    // Frees every port (the library's own state goes with them).
    int FreeAllPorts();

    int OpenFile(int port, const char* path);
    int CloseFile(int port);
    // `header` is the recording's first kFileHeadLength bytes, or null.
    int OpenStream(int port, const std::uint8_t* header, int length);
    int InputData(int port, const std::uint8_t* data, int length);
    int CloseStream(int port);

    int Play(int port, void* window);
    int Stop(int port);
    int Pause(int port, bool pause);
    int StepSpeed(int port, int delta);
    int SetSpeed(int port, int level);
    int OneByOne(int port);
    int OneByOneBack(int port);
    int SetPos(int port, float pos);
    float GetPos(int port);
    int SetPlayedTimeMs(int port, int ms);

    int FileTime(int port);
    int PlayedTime(int port);
    int TotalFrames(int port);
    int PlayedFrames(int port);
    int CurrentFrame(int port);
    int FrameRate(int port);
    int PictureSize(int port, int* width, int* height);

    // Volume 0 to 0xFFFF.
    int SetVolume(int port, std::uint16_t volume);
    int GetVolume(int port, std::uint16_t* volume);
    // Sound of this port only (PlaySound) or beside the other ports' (PlaySoundShare).
    int PlaySound(int port);
    int PlaySoundShare(int port);
    int StopSound(int port);
    // The library's sound, whatever port plays it.
    int StopAllSound();

    // Values the libraries keep for their callers.
    int SetStreamMode(int port, int mode);
    int GetStreamMode(int port, int* mode);
    int SetDisplayBuffers(int port, int count);
    int GetDisplayBuffers(int port);
    int SetAudioCompress(int port, int value);

    int CaptureFile(int port, const char* path, PictureFormat format);
    // The picture as file bytes into the caller's buffer; *used gets their number.
    int CaptureBuffer(int port, PictureFormat format, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* used);

    int SetFileEndMsg(int port, void* window, std::uint32_t message);
    // Empty functions remove a callback; removal waits for calls on other threads.
    int SetFileEnd(int port, EndCallback cb);
    int SetDisplay(int port, RgbCallback cb);
    int SetRgbDecoded(int port, RgbCallback cb);
    int SetDecoded(int port, YuvCallback cb);
    // Called after data was taken in while fewer than `threshold` bytes wait.
    int SetSourceBuffer(int port, std::uint32_t threshold, SourceCallback cb);

    int LastError(int port);
    // For arguments a library itself finds wrong: the port's error becomes kErrParameter; 0.
    int Reject(int port);

    // Milliseconds from the first picture of a port's file or stream for a picture number of
    // the callbacks.
    std::int64_t StampMs(int port, std::int64_t pts);

private:
    struct Port;
    std::shared_ptr<Port> Find(int port);
    // The port, unless the call comes from inside its picture callbacks (error set).
    std::shared_ptr<Port> Use(int port);
    int Fail(int port, int error);
    void SetError(int port, int error);
    void ClosePlayers(Port& p);

    std::mutex m_;
    std::map<int, std::shared_ptr<Port>> ports_;
    std::map<int, int> errors_;  // last error by port number, kept after a port is freed
};

}  // namespace kv::vendorplay
