/*
 * Maps every QUDA_Interface operation onto the PlayAVLib wrapper it owns, passing the library port
 * and the arguments through and returning the library's result. InitLib and CleanUp make no
 * library call, and destruction calls the library's Destroy. Some operations are more than a plain
 * pass-through. Stream open mode goes to the library's decoder-mode call, and audio compression
 * drops the library's result. Picture capture spreads the caller's eight values over the library's
 * eight parameters, and the four registrations are defined out of line.
 */
#pragma once
// The family of library types 0 and 1, over the play library "PlayAVLib".
#include <memory>

#include "playhub/QUDA_Interface.h"
#include "playhub/TZ_PlayAVSDK_Imp.h"

class IClass_KWE final : public QUDA_Interface {
public:
    explicit IClass_KWE(std::unique_ptr<TZ_PlayAVSDK_Imp> sdk) : sdk_(std::move(sdk)) {}
    // Lets the library release its state before it is unloaded.
    ~IClass_KWE() override;

    // No library call: this family has no start-up or clean-up step, and both operations report 0.
    int PlayAV_InitLib() override { return 0; }
    int PlayAV_CleanUp() override { return 0; }
    // The destructor calls the library's Destroy too, so after an explicit call here the library
    // receives it a second time when the family is destroyed.
    int PlayAV_Destroy() override { return sdk_->PlayAV_Destroy(); }
    int PlayAV_GetPort(int* port) override { return sdk_->PlayAV_GetPort(port); }
    int PlayAV_FreePort(int port) override { return sdk_->PlayAV_FreePort(port); }
    int PlayAV_OpenFile(int port, const char* path) override { return sdk_->PlayAV_OpenFile(port, path); }
    int PlayAV_CloseFile(int port) override { return sdk_->PlayAV_CloseFile(port); }
    int PlayAV_Play(int port, void* window) override { return sdk_->PlayAV_Play(port, window); }
    int PlayAV_Stop(int port) override { return sdk_->PlayAV_Stop(port); }
    int PlayAV_Pause(int port, int pause) override { return sdk_->PlayAV_Pause(port, pause); }
    int PlayAV_Fast(int port) override { return sdk_->PlayAV_Fast(port); }
    int PlayAV_FastEx(int port, int level) override { return sdk_->PlayAV_FastEx(port, level); }
    int PlayAV_Slow(int port) override { return sdk_->PlayAV_Slow(port); }
    int PlayAV_SlowEx(int port, int level) override { return sdk_->PlayAV_SlowEx(port, level); }
    int PlayAV_SetPlayPos(int port, float position) override {
        return sdk_->PlayAV_SetPlayPos(port, position);
    }
    float PlayAV_GetPlayedPos(int port) override { return sdk_->PlayAV_GetPlayedPos(port); }
    int PlayAV_SetFileEndMsg(int port, void* window, unsigned int message) override {
        return sdk_->PlayAV_SetFileEndMsg(port, window, message);
    }
    int PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t facadePort) override;
    int PlayAV_GetVolume(int port, unsigned short* volume) override {
        return sdk_->PlayAV_GetVolume(port, volume);
    }
    int PlayAV_SetVolume(int port, unsigned short volume) override {
        return sdk_->PlayAV_SetVolume(port, volume);
    }
    int PlayAV_SetAudioCompress(int port, int value) override {
        // The library's result is not read; this operation always reports 0.
        sdk_->PlayAV_SetAudioCompress(port, value);
        return 0;
    }
    int PlayAV_PlaySound(int port) override { return sdk_->PlayAV_PlaySound(port); }
    int PlayAV_StopSound(int port) override { return sdk_->PlayAV_StopSound(port); }
    int PlayAV_GetFileHeadLength() override { return sdk_->PlayAV_GetFileHeadLength(); }
    int PlayAV_OpenStream(int port, unsigned char* header, int length, int bufferSize, int value) override {
        return sdk_->PlayAV_OpenStream(port, header, length, bufferSize, value);
    }
    // No separate stream-open-mode entry is used: the mode goes to the decoder-mode call, exactly
    // as PlayAV_SetDecoderMode below does.
    int PlayAV_SetStreamOpenMode(int port, int mode) override {
        return sdk_->PlayAV_SetDecoderMode(port, mode);
    }
    int PlayAV_SetDecoderMode(int port, int mode) override { return sdk_->PlayAV_SetDecoderMode(port, mode); }
    int PlayAV_InputData(int port, unsigned char* data, int length, int value) override {
        return sdk_->PlayAV_InputData(port, data, length, value);
    }
    int PlayAV_CloseStream(int port) override { return sdk_->PlayAV_CloseStream(port); }
    int PlayAV_GetOpenStreamMode(int port, int* mode) override {
        return sdk_->PlayAV_GetOpenStreamMode(port, mode);
    }
    int PlayAV_GetFileTime(int port) override { return sdk_->PlayAV_GetFileTime(port); }
    int PlayAV_GetPlayedTime(int port) override { return sdk_->PlayAV_GetPlayedTime(port); }
    int PlayAV_GetFileTotalFramesNum(int port) override { return sdk_->PlayAV_GetFileTotalFramesNum(port); }
    int PlayAV_GetPlayedFramesNum(int port) override { return sdk_->PlayAV_GetPlayedFramesNum(port); }
    int PlayAV_GetCurrentFrameNum(int port) override { return sdk_->PlayAV_GetCurrentFrameNum(port); }
    int PlayAV_GetCurrentFrameRate(int port) override { return sdk_->PlayAV_GetCurrentFrameRate(port); }
    int PlayAV_SetPlayTime(int port, int time) override { return sdk_->PlayAV_SetPlayTime(port, time); }
    int PlayAV_OneByOne(int port) override { return sdk_->PlayAV_OneByOne(port); }
    int PlayAV_OneByOneBack(int port) override { return sdk_->PlayAV_OneByOneBack(port); }
    // Defined out of line: a trampoline stands in for the caller's function, and the facade port
    // becomes the library's user value.
    int PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    // All eight values go across in order with no checks; which of them mean what is left to the
    // library.
    int PlayAV_CapturePicture(int port, const intptr_t (&v)[8]) override {
        return sdk_->PlayAV_CapturePicture(port, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    int PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    // Unlike the other three registrations, this one forwards the caller's function and user value
    // without a trampoline.
    int PlayAV_SetRGBDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) override;
    int PlayAV_SetDisplayBuffNum(int port, int count) override {
        return sdk_->PlayAV_SetDisplayBuffNum(port, count);
    }
    int PlayAV_GetDisplayBuffNum(int port) override { return sdk_->PlayAV_GetDisplayBuffNum(port); }
    // The export QUDA_PLAY_GetSdkVersion returns 0 without calling this.
    int PlayAV_GetSdkVersion() override { return sdk_->PlayAV_GetSdkVersion(); }
    int PlayAV_GetLastError(int port) override { return sdk_->PlayAV_GetLastError(port); }
    int PlayAV_GetPictureSize(int port, int* width, int* height) override {
        return sdk_->PlayAV_GetPictureSize(port, width, height);
    }
    int PlayAV_PlaySoundShare(int port) override { return sdk_->PlayAV_PlaySoundShare(port); }
    int PlayAV_StopSoundShare(int port) override { return sdk_->PlayAV_StopSoundShare(port); }
    int PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                    QUDA_SourceBufCallBack callback, int fourth,
                                    intptr_t facadePort) override;

private:
    // Dereferenced without a check by every forwarding method and by the destructor, so the family
    // must be built with a non-null wrapper.
    std::unique_ptr<TZ_PlayAVSDK_Imp> sdk_;
};
