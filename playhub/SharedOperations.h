#pragma once
// The operations that the PlayCtrl, dhplay and zlplaysdk families map alike, but for their
// library's prefix (PlayM4_, PLAY_, ZLPLAY_); inside a family class whose wrapper is `sdk_`.
// Speed levels are ignored, sound stops without a port, the stream mode serves both mode
// operations, and results written for the caller come from the library's own results.
#define KV_PLAYHUB_SHARED_OPERATIONS(P)                                                                \
    int PlayAV_InitLib() override {                                                                    \
        return 0;                                                                                      \
    }                                                                                                  \
    int PlayAV_CleanUp() override {                                                                    \
        return 0;                                                                                      \
    }                                                                                                  \
    int PlayAV_Destroy() override {                                                                    \
        return 0;                                                                                      \
    }                                                                                                  \
    int PlayAV_OpenFile(int port, const char* path) override {                                         \
        return sdk_->P##OpenFile(port, path);                                                          \
    }                                                                                                  \
    int PlayAV_CloseFile(int port) override {                                                          \
        return sdk_->P##CloseFile(port);                                                               \
    }                                                                                                  \
    int PlayAV_Play(int port, void* window) override {                                                 \
        return sdk_->P##Play(port, window);                                                            \
    }                                                                                                  \
    int PlayAV_Stop(int port) override {                                                               \
        return sdk_->P##Stop(port);                                                                    \
    }                                                                                                  \
    int PlayAV_Pause(int port, int pause) override {                                                   \
        return sdk_->P##Pause(port, pause);                                                            \
    }                                                                                                  \
    int PlayAV_Fast(int port) override {                                                               \
        return sdk_->P##Fast(port);                                                                    \
    }                                                                                                  \
    int PlayAV_FastEx(int port, int) override {                                                        \
        return sdk_->P##Fast(port);                                                                    \
    }                                                                                                  \
    int PlayAV_Slow(int port) override {                                                               \
        return sdk_->P##Slow(port);                                                                    \
    }                                                                                                  \
    int PlayAV_SlowEx(int port, int) override {                                                        \
        return sdk_->P##Slow(port);                                                                    \
    }                                                                                                  \
    int PlayAV_SetPlayPos(int port, float position) override {                                         \
        return sdk_->P##SetPlayPos(port, position);                                                    \
    }                                                                                                  \
    float PlayAV_GetPlayedPos(int port) override {                                                     \
        return sdk_->P##GetPlayPos(port);                                                              \
    }                                                                                                  \
    int PlayAV_SetFileEndMsg(int port, void* window, unsigned int message) override {                  \
        return sdk_->P##SetFileEndMsg(port, window, message);                                          \
    }                                                                                                  \
    int PlayAV_SetVolume(int port, unsigned short volume) override {                                   \
        return sdk_->P##SetVolume(port, volume);                                                       \
    }                                                                                                  \
    int PlayAV_SetAudioCompress(int, int) override {                                                   \
        return 1;                                                                                      \
    }                                                                                                  \
    int PlayAV_PlaySound(int port) override {                                                          \
        return sdk_->P##PlaySound(port);                                                               \
    }                                                                                                  \
    int PlayAV_StopSound(int) override {                                                               \
        return sdk_->P##StopSound();                                                                   \
    }                                                                                                  \
    int PlayAV_GetFileHeadLength() override {                                                          \
        return sdk_->P##GetFileHeadLength();                                                           \
    }                                                                                                  \
    int PlayAV_OpenStream(int port, unsigned char* header, int length, int bufferSize, int) override { \
        return sdk_->P##OpenStream(port, header, length, bufferSize);                                  \
    }                                                                                                  \
    int PlayAV_SetStreamOpenMode(int port, int mode) override {                                        \
        return sdk_->P##SetStreamOpenMode(port, mode);                                                 \
    }                                                                                                  \
    int PlayAV_SetDecoderMode(int port, int mode) override {                                           \
        return sdk_->P##SetStreamOpenMode(port, mode);                                                 \
    }                                                                                                  \
    int PlayAV_InputData(int port, unsigned char* data, int length, int) override {                    \
        return sdk_->P##InputData(port, data, length);                                                 \
    }                                                                                                  \
    int PlayAV_CloseStream(int port) override {                                                        \
        return sdk_->P##CloseStream(port);                                                             \
    }                                                                                                  \
    int PlayAV_GetOpenStreamMode(int port, int* mode) override {                                       \
        *mode = sdk_->P##GetStreamOpenMode(port);                                                      \
        return 1;                                                                                      \
    }                                                                                                  \
    int PlayAV_GetFileTime(int port) override {                                                        \
        return sdk_->P##GetFileTime(port);                                                             \
    }                                                                                                  \
    int PlayAV_GetPlayedTime(int port) override {                                                      \
        return sdk_->P##GetPlayedTime(port);                                                           \
    }                                                                                                  \
    int PlayAV_GetFileTotalFramesNum(int port) override {                                              \
        return sdk_->P##GetFileTotalFrames(port);                                                      \
    }                                                                                                  \
    int PlayAV_GetPlayedFramesNum(int port) override {                                                 \
        return sdk_->P##GetPlayedFrames(port);                                                         \
    }                                                                                                  \
    int PlayAV_GetCurrentFrameNum(int port) override {                                                 \
        return sdk_->P##GetCurrentFrameNum(port);                                                      \
    }                                                                                                  \
    int PlayAV_GetCurrentFrameRate(int port) override {                                                \
        return sdk_->P##GetCurrentFrameRate(port);                                                     \
    }                                                                                                  \
    int PlayAV_SetPlayTime(int port, int time) override {                                              \
        return sdk_->P##SetPlayedTimeEx(port, time);                                                   \
    }                                                                                                  \
    int PlayAV_OneByOne(int port) override {                                                           \
        return sdk_->P##OneByOne(port);                                                                \
    }                                                                                                  \
    int PlayAV_OneByOneBack(int port) override {                                                       \
        return sdk_->P##OneByOneBack(port);                                                            \
    }                                                                                                  \
    int PlayAV_SetRGBDecVideoCallBack(int, QUDA_FrameCallBack, intptr_t) override {                    \
        return 0;                                                                                      \
    }                                                                                                  \
    int PlayAV_SetDisplayBuffNum(int port, int count) override {                                       \
        return sdk_->P##SetDisplayBuf(port, count);                                                    \
    }                                                                                                  \
    int PlayAV_GetDisplayBuffNum(int port) override {                                                  \
        return sdk_->P##GetDisplayBuf(port);                                                           \
    }                                                                                                  \
    int PlayAV_GetSdkVersion() override {                                                              \
        return 0;                                                                                      \
    }                                                                                                  \
    int PlayAV_GetLastError(int port) override {                                                       \
        return sdk_->P##GetLastError(port);                                                            \
    }                                                                                                  \
    int PlayAV_GetPictureSize(int port, int* width, int* height) override {                            \
        int w = 0;                                                                                     \
        int h = 0;                                                                                     \
        if (!sdk_->P##GetPictureSize(port, &w, &h)) return 0;                                          \
        *width = w;                                                                                    \
        *height = h;                                                                                   \
        return 1;                                                                                      \
    }                                                                                                  \
    int PlayAV_PlaySoundShare(int port) override {                                                     \
        return sdk_->P##PlaySoundShare(port);                                                          \
    }                                                                                                  \
    int PlayAV_StopSoundShare(int port) override {                                                     \
        return sdk_->P##StopSoundShare(port);                                                          \
    }
