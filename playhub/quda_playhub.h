/*
 * QUDA_PlayHub: one play interface over four makers' play libraries.
 *
 * Load libQUDA_PlayHub.so (link it, or dlopen it and look the functions up by these names).
 * Call QUDA_PLAY_InitLib first, then take a port of a library type with QUDA_PLAY_GetPort and
 * drive it with the port functions; QUDA_PLAY_FreePort gives the port back, QUDA_PLAY_CleanUp
 * ends everything. The play library of a type is loaded on first use, as
 * "lib<name>.so" from the folder of libQUDA_PlayHub.so first, then by the system's search:
 *
 *   type 0, 1  libPlayAVLib.so    type 2  libPlayCtrl.so
 *   type 3     libdhplay.so       type 4  libzlplaysdk.so
 *
 * QUDA_PLAY_SetFactorySDKFile names another file for a type. A play library that needs
 * libraries of its own should carry the run path $ORIGIN.
 *
 * Types on Linux x86-64 (this interface was 32-bit on its first platform):
 * - A window handle is a void*: the X11 window id of a window on the program's display, cast
 *   to a pointer (NULL: no window). Pictures are drawn over the whole window; the end-of-file
 *   message of QUDA_PLAY_SetFileEndMsg arrives as a ClientMessage of type "KV_PLAY_NOTICE"
 *   with data.l[0] = the message number and data.l[1] = the play library's own port.
 * - User values, and the eight values of QUDA_PLAY_CapturePicture, are intptr_t, so they can
 *   carry pointers. A file path in the capture values is a const char* cast to intptr_t.
 * - Every other value is an int (32 bits); PlayFrameInfo is 24 bytes.
 *
 * Results: QUDA_PLAY_InitLib gives 0 (QUDA_PLAY_OK) or QUDA_PLAY_ERR_INIT; QUDA_PLAY_SetFactorySDKFile
 * gives 0, -1 before QUDA_PLAY_InitLib, QUDA_PLAY_ERR_PARAM for a type outside 0..4 or a
 * missing path or one of 260 characters or more; QUDA_PLAY_CleanUp gives 0. Every port
 * function gives the play library's result, or 0 (0.0) for a port of 0 or less, a port that
 * is not open, a null pointer where a result is to be written, or a call before
 * QUDA_PLAY_InitLib.
 *
 * Callbacks run on the play libraries' threads with the facade port and the caller's user
 * value. Once QUDA_PLAY_FreePort or QUDA_PLAY_CleanUp has returned, no callback of the ports
 * they ended runs any more (a callback may free its own port). QUDA_PLAY_CleanUp and
 * QUDA_PLAY_SetFactorySDKFile stop, close and give back every port of the libraries they
 * unload, and must not be called from inside a callback.
 */
#ifndef QUDA_PLAYHUB_H
#define QUDA_PLAYHUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUDA_PLAY_OK 0
#define QUDA_PLAY_ERR_INIT (-2)     /* "Initial lib failure" */
#define QUDA_PLAY_ERR_NOT_INIT (-3) /* "Lib not initialized" */
#define QUDA_PLAY_ERR_PARAM (-4)    /* "Invalid paramter" */
#define QUDA_PLAY_ERR_LOAD (-5)     /* "Load dll failure" */

#define QUDA_PLAY_MAX_PATH 260

/* What the decoded-frame and display callbacks get about a picture (24 bytes). */
typedef struct PlayFrameInfo {
    int32_t width;
    int32_t height;
    int32_t kind;  /* 0 video, 1 audio where the library tells; else the library's frame type */
    int32_t rate;  /* frames per second, 0 when the library gives none */
    int64_t stamp; /* the library's time stamp (milliseconds) */
} PlayFrameInfo;

/* C99 has no static assertion: an array of negative size stops the build instead. */
typedef char QUDA_PlayFrameInfoIs24Bytes[sizeof(PlayFrameInfo) == 24 ? 1 : -1];

typedef void (*QUDA_FileEndCallBack)(int port, intptr_t user);
typedef void (*QUDA_FrameCallBack)(int port, char* buffer, int size, PlayFrameInfo* frame, intptr_t user);
typedef void (*QUDA_SourceBufCallBack)(int port, int first, int second, int third, intptr_t user);

/* Library */
int QUDA_PLAY_InitLib(void);
int QUDA_PLAY_CleanUp(void);
int QUDA_PLAY_SetFactorySDKFile(int type, const char* path);
int QUDA_PLAY_GetPort(int type, int* port);
int QUDA_PLAY_FreePort(int port);
int QUDA_PLAY_GetFileHeadLength(int type);
int QUDA_PLAY_GetSdkVersion(void);
int QUDA_PLAY_Destroy(void);

/* Files */
int QUDA_PLAY_OpenFile(int port, const char* path);
int QUDA_PLAY_CloseFile(int port);
int QUDA_PLAY_GetFileTime(int port);
int QUDA_PLAY_GetFileTotalFramesNum(int port);

/* Playing */
int QUDA_PLAY_Play(int port, void* window);
int QUDA_PLAY_Stop(int port);
int QUDA_PLAY_Pause(int port, int pause);
int QUDA_PLAY_Fast(int port);
int QUDA_PLAY_FastEx(int port, int level);
int QUDA_PLAY_Slow(int port);
int QUDA_PLAY_SlowEx(int port, int level);
int QUDA_PLAY_OneByOne(int port);
int QUDA_PLAY_OneByOneBack(int port);
int QUDA_PLAY_SetPlayPos(int port, float position);
float QUDA_PLAY_GetPlayedPos(int port);
int QUDA_PLAY_SetPlayTime(int port, int time);
int QUDA_PLAY_GetPlayedTime(int port);
int QUDA_PLAY_GetPlayedFramesNum(int port);
int QUDA_PLAY_GetCurrentFrameNum(int port);
int QUDA_PLAY_GetCurrentFrameRate(int port);
int QUDA_PLAY_GetPictureSize(int port, int* width, int* height);
int QUDA_PLAY_SetDisplayBuffNum(int port, int count);
int QUDA_PLAY_GetDisplayBuffNum(int port);
int QUDA_PLAY_GetLastError(int port);
int QUDA_PLAY_CapturePicture(int port, intptr_t value1, intptr_t value2, intptr_t value3, intptr_t value4,
                             intptr_t value5, intptr_t value6, intptr_t value7, intptr_t value8);

/* Sound */
int QUDA_PLAY_GetVolume(int port, unsigned short* volume);
int QUDA_PLAY_SetVolume(int port, unsigned short volume);
int QUDA_PLAY_SetAudioCompress(int port, int value);
int QUDA_PLAY_PlaySound(int port);
int QUDA_PLAY_StopSound(int port);
int QUDA_PLAY_PlaySoundShare(int port);
int QUDA_PLAY_StopSoundShare(int port);

/* Streams */
int QUDA_PLAY_OpenStream(int port, unsigned char* header, int length, int bufferSize, int value);
int QUDA_PLAY_SetStreamOpenMode(int port, int mode);
int QUDA_PLAY_SetDecoderMode(int port, int mode);
int QUDA_PLAY_InputData(int port, unsigned char* data, int length, int value);
int QUDA_PLAY_CloseStream(int port);
int QUDA_PLAY_GetOpenStreamMode(int port, int* mode);

/* Notices and callbacks */
int QUDA_PLAY_SetFileEndMsg(int port, void* window, unsigned int message);
int QUDA_PLAY_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t user);
int QUDA_PLAY_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t user);
int QUDA_PLAY_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user);
/* Handed to the play library unchanged: it calls back with its own port. */
int QUDA_PLAY_SetRGBDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user);
int QUDA_PLAY_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                   QUDA_SourceBufCallBack callback, int fourth, intptr_t user);

#ifdef __cplusplus
}
#endif

#endif /* QUDA_PLAYHUB_H */
