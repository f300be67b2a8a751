#pragma once
// The one interface through which the facade drives a play library: one implementation per
// library family, each a thin mapping onto its library's entry points. Every operation but
// 0, 1, 2, 23 and 45 takes the library's own port first. Registration operations get the
// facade port as the library's user value, and the family hands the library its own
// trampoline, which finds the caller's callback by that port.
#include <cstdint>

#include "playhub/quda_playhub.h"

class QUDA_Interface {
public:
    virtual ~QUDA_Interface() = default;

    virtual int PlayAV_InitLib() = 0;
    virtual int PlayAV_CleanUp() = 0;
    virtual int PlayAV_Destroy() = 0;
    virtual int PlayAV_GetPort(int* port) = 0;
    virtual int PlayAV_FreePort(int port) = 0;
    virtual int PlayAV_OpenFile(int port, const char* path) = 0;
    virtual int PlayAV_CloseFile(int port) = 0;
    virtual int PlayAV_Play(int port, void* window) = 0;
    virtual int PlayAV_Stop(int port) = 0;
    virtual int PlayAV_Pause(int port, int pause) = 0;
    virtual int PlayAV_Fast(int port) = 0;
    virtual int PlayAV_FastEx(int port, int level) = 0;
    virtual int PlayAV_Slow(int port) = 0;
    virtual int PlayAV_SlowEx(int port, int level) = 0;
    virtual int PlayAV_SetPlayPos(int port, float position) = 0;
    virtual float PlayAV_GetPlayedPos(int port) = 0;
    virtual int PlayAV_SetFileEndMsg(int port, void* window, unsigned int message) = 0;
    virtual int PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t facadePort) = 0;
    virtual int PlayAV_GetVolume(int port, unsigned short* volume) = 0;
    virtual int PlayAV_SetVolume(int port, unsigned short volume) = 0;
    virtual int PlayAV_SetAudioCompress(int port, int value) = 0;
    virtual int PlayAV_PlaySound(int port) = 0;
    virtual int PlayAV_StopSound(int port) = 0;
    virtual int PlayAV_GetFileHeadLength() = 0;
    virtual int PlayAV_OpenStream(int port, unsigned char* header, int length, int bufferSize, int value) = 0;
    virtual int PlayAV_SetStreamOpenMode(int port, int mode) = 0;
    virtual int PlayAV_SetDecoderMode(int port, int mode) = 0;
    virtual int PlayAV_InputData(int port, unsigned char* data, int length, int value) = 0;
    virtual int PlayAV_CloseStream(int port) = 0;
    virtual int PlayAV_GetOpenStreamMode(int port, int* mode) = 0;
    virtual int PlayAV_GetFileTime(int port) = 0;
    virtual int PlayAV_GetPlayedTime(int port) = 0;
    virtual int PlayAV_GetFileTotalFramesNum(int port) = 0;
    virtual int PlayAV_GetPlayedFramesNum(int port) = 0;
    virtual int PlayAV_GetCurrentFrameNum(int port) = 0;
    virtual int PlayAV_GetCurrentFrameRate(int port) = 0;
    virtual int PlayAV_SetPlayTime(int port, int time) = 0;
    virtual int PlayAV_OneByOne(int port) = 0;
    virtual int PlayAV_OneByOneBack(int port) = 0;
    virtual int PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) = 0;
    virtual int PlayAV_CapturePicture(int port, const intptr_t (&values)[8]) = 0;
    virtual int PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) = 0;
    // Passed on unchanged: the library calls the caller's function with its own port.
    virtual int PlayAV_SetRGBDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) = 0;
    virtual int PlayAV_SetDisplayBuffNum(int port, int count) = 0;
    virtual int PlayAV_GetDisplayBuffNum(int port) = 0;
    virtual int PlayAV_GetSdkVersion() = 0;
    virtual int PlayAV_GetLastError(int port) = 0;
    virtual int PlayAV_GetPictureSize(int port, int* width, int* height) = 0;
    virtual int PlayAV_PlaySoundShare(int port) = 0;
    virtual int PlayAV_StopSoundShare(int port) = 0;
    virtual int PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                            QUDA_SourceBufCallBack callback, int fourth,
                                            intptr_t facadePort) = 0;
};
