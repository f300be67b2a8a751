// The play facade as an outside program drives it, over the real play libraries: a port of a
// library type, a stream opened and fed in chunks of any size, a hostile recording file opened,
// and the calls around them in the order the input gives. Pictures handed to the callbacks are
// as large as they say; positions stay fractions of the file; every port is given back at the
// end, and a port that is gone answers 0.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "playhub/quda_playhub.h"

namespace {

// The next values of the input; zeros once it is used up.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool Done() const { return n_ == 0; }
    std::uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint32_t U16() { return Byte() | (std::uint32_t{Byte()} << 8); }
    std::uint32_t U32() { return U16() | (U16() << 16); }
    // Up to n of the next bytes.
    std::vector<std::uint8_t> Take(std::size_t n) {
        n = std::min(n, n_);
        std::vector<std::uint8_t> out(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return out;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

std::atomic<long> gTouched{0};

// Reads the first and the last byte of a picture: ASan stops a buffer smaller than its size.
void Touch(const char* buffer, int size, const PlayFrameInfo* frame) {
    if (buffer && size > 0) gTouched += buffer[0] + buffer[size - 1];
    if (frame) gTouched += frame->width + frame->height;
}

void OnFrame(int, char* buffer, int size, PlayFrameInfo* frame, intptr_t) {
    Touch(buffer, size, frame);
}
void OnEnd(int, intptr_t) {
    ++gTouched;
}
void OnSource(int, int, int, int, intptr_t) {
    ++gTouched;
}

void Setup() {
    static const bool ready = [] {
        // Sound goes through the libraries' own path into no device.
        ::setenv("KV_AUDIO_OUTPUT", "null", 0);
        KVFUZZ_CHECK(QUDA_PLAY_InitLib() == QUDA_PLAY_OK);
        static const char* const kFiles[] = {"libPlayAVLib.so", "libPlayAVLib.so", "libPlayCtrl.so",
                                             "libdhplay.so", "libzlplaysdk.so"};
        for (int type = 0; type < 5; ++type) {
            const std::string path = std::string(KV_PLAY_LIBRARY_DIR) + "/" + kFiles[type];
            KVFUZZ_CHECK(QUDA_PLAY_SetFactorySDKFile(type, path.c_str()) == QUDA_PLAY_OK);
        }
        return true;
    }();
    (void)ready;
}

// The facade's answers on a port that is gone.
void CheckGone(int port) {
    int w = 0, h = 0;
    KVFUZZ_CHECK(QUDA_PLAY_GetFileTime(port) == 0);
    KVFUZZ_CHECK(QUDA_PLAY_Play(port, nullptr) == 0);
    KVFUZZ_CHECK(QUDA_PLAY_GetPictureSize(port, &w, &h) == 0);
    KVFUZZ_CHECK(QUDA_PLAY_GetPlayedPos(port) == 0.0f);
}

void Queries(int port) {
    const float pos = QUDA_PLAY_GetPlayedPos(port);
    KVFUZZ_CHECK(pos >= 0.0f && pos <= 1.0f);
    KVFUZZ_CHECK(QUDA_PLAY_GetFileTime(port) >= 0);
    KVFUZZ_CHECK(QUDA_PLAY_GetPlayedTime(port) >= 0);
    const int total = QUDA_PLAY_GetFileTotalFramesNum(port);
    KVFUZZ_CHECK(total >= 0);
    const int current = QUDA_PLAY_GetCurrentFrameNum(port);
    KVFUZZ_CHECK(current >= 0 && (total == 0 || current < total));
    (void)QUDA_PLAY_GetPlayedFramesNum(port);
    (void)QUDA_PLAY_GetCurrentFrameRate(port);
    int w = 0, h = 0;
    if (QUDA_PLAY_GetPictureSize(port, &w, &h) == 1) KVFUZZ_CHECK(w > 0 && h > 0);
    unsigned short volume = 0;
    (void)QUDA_PLAY_GetVolume(port, &volume);
    int mode = 0;
    (void)QUDA_PLAY_GetOpenStreamMode(port, &mode);
    (void)QUDA_PLAY_GetDisplayBuffNum(port);
    (void)QUDA_PLAY_GetLastError(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    Script in(data, size);
    constexpr std::size_t kMaxPorts = 3;
    constexpr int kMaxSteps = 64;
    std::vector<int> ports;
    auto take = [&](int type) {
        int port = 0;
        if (ports.size() < kMaxPorts && QUDA_PLAY_GetPort(type, &port) == 1) ports.push_back(port);
    };
    take(in.Byte() % 5);
    const std::string picture = kvfuzz::ScratchDir() + "/shot";
    for (int step = 0; step < kMaxSteps && !in.Done() && !ports.empty(); ++step) {
        const std::uint8_t op = in.Byte();
        const int port = ports[(op >> 5) % ports.size()];
        switch (op % 24) {
            case 0: {  // a stream, with a recording's header or without one
                std::vector<std::uint8_t> head = in.Take(in.Byte() & 1 ? 512 : 0);
                (void)QUDA_PLAY_OpenStream(port, head.empty() ? nullptr : head.data(),
                                           static_cast<int>(head.size()), 1 << 20, 0);
                break;
            }
            case 1:
            case 2: {  // stream bytes in a piece of any size
                std::vector<std::uint8_t> piece = in.Take(in.U16());
                (void)QUDA_PLAY_InputData(port, piece.empty() ? nullptr : piece.data(),
                                          static_cast<int>(piece.size()), 0);
                break;
            }
            case 3:
                (void)QUDA_PLAY_CloseStream(port);
                break;
            case 4: {  // a recording file of the next bytes (a file of its own: one opened before stays)
                const std::vector<std::uint8_t> file = in.Take(in.U32());
                const std::string path =
                    kvfuzz::WriteScratch("play" + std::to_string(step) + ".dat", file.data(), file.size());
                (void)QUDA_PLAY_OpenFile(port, path.c_str());
                break;
            }
            case 5:
                (void)QUDA_PLAY_CloseFile(port);
                break;
            case 6:
                (void)QUDA_PLAY_Play(port, nullptr);
                break;
            case 7:
                (void)QUDA_PLAY_Pause(port, in.Byte() & 1);
                break;
            case 8:
                (void)QUDA_PLAY_Stop(port);
                break;
            case 9:
                (void)(in.Byte() & 1 ? QUDA_PLAY_Fast(port) : QUDA_PLAY_Slow(port));
                break;
            case 10: {
                const int level = static_cast<std::int8_t>(in.Byte());
                (void)(in.Byte() & 1 ? QUDA_PLAY_FastEx(port, level) : QUDA_PLAY_SlowEx(port, level));
                break;
            }
            case 11:
                (void)(in.Byte() & 1 ? QUDA_PLAY_OneByOne(port) : QUDA_PLAY_OneByOneBack(port));
                break;
            case 12: {  // any float: NaN and infinities too
                const std::uint32_t bits = in.U32();
                float position;
                std::memcpy(&position, &bits, sizeof position);
                (void)QUDA_PLAY_SetPlayPos(port, position);
                break;
            }
            case 13:
                (void)QUDA_PLAY_SetPlayTime(port, static_cast<int>(in.U32()));
                break;
            case 14:
            case 15:
                Queries(port);
                break;
            case 16:
                (void)QUDA_PLAY_SetVolume(port, static_cast<unsigned short>(in.U16()));
                (void)QUDA_PLAY_SetDisplayBuffNum(port, static_cast<std::int8_t>(in.Byte()));
                break;
            case 17: {
                const int mode = static_cast<std::int8_t>(in.Byte());
                (void)(in.Byte() & 1 ? QUDA_PLAY_SetStreamOpenMode(port, mode)
                                     : QUDA_PLAY_SetDecoderMode(port, mode));
                (void)QUDA_PLAY_SetAudioCompress(port, mode);
                break;
            }
            case 18: {  // a picture file (the families read the size, format and path they need)
                const intptr_t width = 16 * (in.Byte() % 64), height = 16 * (in.Byte() % 64);
                const intptr_t format = in.Byte() & 1;
                (void)QUDA_PLAY_CapturePicture(port, 0, 0, width, height, format,
                                               reinterpret_cast<intptr_t>(picture.c_str()), format, 0);
                break;
            }
            case 19: {  // callbacks set or removed
                const std::uint8_t which = in.Byte();
                const bool on = which & 1;
                (void)QUDA_PLAY_SetDisplayCallBack(port, on ? OnFrame : nullptr, 0);
                (void)QUDA_PLAY_SetDecVideoCallBack(port, which & 2 ? OnFrame : nullptr, 0);
                (void)QUDA_PLAY_SetFileEndCallBack(port, which & 4 ? OnEnd : nullptr, 0);
                (void)QUDA_PLAY_SetSourceBufCallBack(port, in.Byte(), 0, which & 8 ? OnSource : nullptr, 0,
                                                     0);
                break;
            }
            case 20:
                (void)(in.Byte() & 1 ? QUDA_PLAY_PlaySound(port) : QUDA_PLAY_PlaySoundShare(port));
                (void)QUDA_PLAY_StopSound(port);
                break;
            case 21:  // another port, of any type
                take(in.Byte() % 5);
                break;
            case 22: {  // a port given back
                if (QUDA_PLAY_FreePort(port) == 1) {
                    ports.erase(std::find(ports.begin(), ports.end(), port));
                    CheckGone(port);
                }
                break;
            }
            default:
                (void)QUDA_PLAY_GetFileHeadLength(in.Byte() % 6);
                (void)QUDA_PLAY_StopSoundShare(port);
                break;
        }
    }
    for (int port : ports) {
        KVFUZZ_CHECK(QUDA_PLAY_FreePort(port) == 1);
        CheckGone(port);
    }
    return 0;
}
