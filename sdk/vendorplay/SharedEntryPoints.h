/*
 * Expands, where it is used, into exported extern "C" functions named by pasting a prefix onto
 * each shared suffix, each forwarding its arguments to the VendorPlayer that engine() returns. The
 * results are the engine's own: mostly 1 or 0, with the error kept for GetLastError, and plain
 * values from the getters. Only argument shapes are adapted here, so every entry point's behaviour
 * lives in VendorPlayer.
 */
#pragma once
// The entry points that PlayCtrl, dhplay and zlplaysdk share but for their prefix (PlayM4_,
// PLAY_, ZLPLAY_), defined once over a library's VendorPlayer `engine()`.
#include "sdk/vendorplay/ExportCheck.h"
#include "sdk/vendorplay/VendorPlayer.h"

// P is pasted as a token, so it must be a plain identifier, and engine must be callable with no
// arguments. A few entries reshape their call. Pause turns any non-zero int into true. Fast and
// Slow step the speed by +1 and -1. OpenStream drops its fourth argument. GetFileHeadLength
// answers kFileHeadLength without looking at a port. GetStreamOpenMode returns 0 when the engine
// fills in no mode. StopSound without a port stops every port, while StopSoundShare stops one.
#define KV_DEFINE_SHARED_PLAY_ENTRY_POINTS(P, engine)                                    \
    KV_PLAY_EXPORT int P##OpenFile(int port, const char* path) {                         \
        return engine().OpenFile(port, path);                                            \
    }                                                                                    \
    KV_PLAY_EXPORT int P##CloseFile(int port) {                                          \
        return engine().CloseFile(port);                                                 \
    }                                                                                    \
    KV_PLAY_EXPORT int P##Play(int port, void* window) {                                 \
        return engine().Play(port, window);                                              \
    }                                                                                    \
    KV_PLAY_EXPORT int P##Stop(int port) {                                               \
        return engine().Stop(port);                                                      \
    }                                                                                    \
    KV_PLAY_EXPORT int P##Pause(int port, int pause) {                                   \
        return engine().Pause(port, pause != 0);                                         \
    }                                                                                    \
    KV_PLAY_EXPORT int P##Fast(int port) {                                               \
        return engine().StepSpeed(port, 1);                                              \
    }                                                                                    \
    KV_PLAY_EXPORT int P##Slow(int port) {                                               \
        return engine().StepSpeed(port, -1);                                             \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetPlayPos(int port, float pos) {                              \
        return engine().SetPos(port, pos);                                               \
    }                                                                                    \
    KV_PLAY_EXPORT float P##GetPlayPos(int port) {                                       \
        return engine().GetPos(port);                                                    \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetFileEndMsg(int port, void* window, unsigned int message) {  \
        return engine().SetFileEndMsg(port, window, message);                            \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetVolume(int port, unsigned short volume) {                   \
        return engine().SetVolume(port, volume);                                         \
    }                                                                                    \
    KV_PLAY_EXPORT int P##PlaySound(int port) {                                          \
        return engine().PlaySound(port);                                                 \
    }                                                                                    \
    KV_PLAY_EXPORT int P##StopSound(void) {                                              \
        return engine().StopAllSound();                                                  \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetFileHeadLength(void) {                                      \
        return kv::vendorplay::VendorPlayer::kFileHeadLength;                            \
    }                                                                                    \
    KV_PLAY_EXPORT int P##OpenStream(int port, unsigned char* header, int length, int) { \
        return engine().OpenStream(port, header, length);                                \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetStreamOpenMode(int port, int mode) {                        \
        return engine().SetStreamMode(port, mode);                                       \
    }                                                                                    \
    KV_PLAY_EXPORT int P##InputData(int port, unsigned char* data, int length) {         \
        return engine().InputData(port, data, length);                                   \
    }                                                                                    \
    KV_PLAY_EXPORT int P##CloseStream(int port) {                                        \
        return engine().CloseStream(port);                                               \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetStreamOpenMode(int port) {                                  \
        int mode = 0;                                                                    \
        engine().GetStreamMode(port, &mode);                                             \
        return mode;                                                                     \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetFileTime(int port) {                                        \
        return engine().FileTime(port);                                                  \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetPlayedTime(int port) {                                      \
        return engine().PlayedTime(port);                                                \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetFileTotalFrames(int port) {                                 \
        return engine().TotalFrames(port);                                               \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetPlayedFrames(int port) {                                    \
        return engine().PlayedFrames(port);                                              \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetCurrentFrameNum(int port) {                                 \
        return engine().CurrentFrame(port);                                              \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetCurrentFrameRate(int port) {                                \
        return engine().FrameRate(port);                                                 \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetPlayedTimeEx(int port, int ms) {                            \
        return engine().SetPlayedTimeMs(port, ms);                                       \
    }                                                                                    \
    KV_PLAY_EXPORT int P##OneByOne(int port) {                                           \
        return engine().OneByOne(port);                                                  \
    }                                                                                    \
    KV_PLAY_EXPORT int P##OneByOneBack(int port) {                                       \
        return engine().OneByOneBack(port);                                              \
    }                                                                                    \
    KV_PLAY_EXPORT int P##SetDisplayBuf(int port, int count) {                           \
        return engine().SetDisplayBuffers(port, count);                                  \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetDisplayBuf(int port) {                                      \
        return engine().GetDisplayBuffers(port);                                         \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetLastError(int port) {                                       \
        return engine().LastError(port);                                                 \
    }                                                                                    \
    KV_PLAY_EXPORT int P##GetPictureSize(int port, int* width, int* height) {            \
        return engine().PictureSize(port, width, height);                                \
    }                                                                                    \
    KV_PLAY_EXPORT int P##PlaySoundShare(int port) {                                     \
        return engine().PlaySoundShare(port);                                            \
    }                                                                                    \
    KV_PLAY_EXPORT int P##StopSoundShare(int port) {                                     \
        return engine().StopSound(port);                                                 \
    }
