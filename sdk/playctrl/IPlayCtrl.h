/*
 * Declares the C-linkage interface of PlayCtrl: frame-type codes, a display record, a decode
 * record, three callback pointer types, and one X-macro listing every entry point. Expanding
 * KV_PLAYCTRL_ENTRY_POINTS(X) with a chosen X produces declarations, wrappers or checks from the
 * same list. Unlike PlayAVLib, the display callback gets a single record pointer that carries the
 * user value, while the decode and source-buffer callbacks take the port and user as arguments.
 * Stamps here are int milliseconds into the file. Pictures are delivered by callback, or copied
 * into a caller's buffer by GetJPEG and GetBMP.
 */
#pragma once
// Entry points of the play library "PlayCtrl" (library type 2 of the play-library facade), as
// our stand-in exports them from libPlayCtrl.so: plain C names, ports are ints, windows and
// user values are pointer-sized. The library has no end-of-file callback and no volume read.
//
// Frame types: 3 a decoded picture in I420 (Y, then U, then V, rows without padding), 7 a
// picture of 32-bit pixels (bytes B, G, R, 0xFF), 101 16-bit sound.
#include <stdint.h>

extern "C" {

// Values for the type fields of both records. PlayCtrl.cpp sets 7 in display records and 3 in
// decoded records.
enum { PLAYM4_TYPE_I420 = 3, PLAYM4_TYPE_RGB32 = 7, PLAYM4_TYPE_AUDIO16 = 101 };

// Handed alone to the display callback, with no port argument, so user is the only way back to the
// caller's state.
struct PlayM4DisplayInfo {
    // The RGB32 picture at 4 bytes per pixel: a 640x480 picture without row padding is 640*480*4 =
    // 1228800 bytes.
    char* buffer;
    int length;
    int width;
    int height;
    // An int of milliseconds reaches 2147483647, about 24.8 days.
    int stamp;  // milliseconds into the file
    int type;
    // The value given to SetDisplayCallBackEx, carried in the record instead of as an argument.
    intptr_t user;
};

// Describes an I420 picture for the decode callback. Unlike the display record it carries the
// frame rate, and it leaves the port and user to the callback's arguments.
struct PlayM4FrameInfo {
    int width;
    int height;
    int stamp;  // milliseconds into the file
    int type;
    int rate;
};

typedef void (*PlayM4DisplayCallBack)(const PlayM4DisplayInfo* info);
// size for an I420 picture is the Y plane plus quarter-size U and V planes: at 640x480 that is
// 307200 + 76800 + 76800 = 460800 bytes. PlayCtrl.cpp always passes 0 as reserved.
typedef void (*PlayM4DecCallBack)(int port, char* buffer, int size, PlayM4FrameInfo* frame, intptr_t user,
                                  intptr_t reserved);
// value is the int given at registration, passed back unchanged after the waiting byte count.
typedef void (*PlayM4SourceBufCallBack)(int port, int waiting, int value, intptr_t user);
}

// X(result, name, parameters, arguments): every entry point, in one list for the library, the
// facade's wrapper and the tests' logging library.
#define KV_PLAYCTRL_ENTRY_POINTS(X)                                                                       \
    X(int, PlayM4_GetPort, (int* port), (port))                                                           \
    X(int, PlayM4_FreePort, (int port), (port))                                                           \
    X(int, PlayM4_OpenFile, (int port, const char* path), (port, path))                                   \
    X(int, PlayM4_CloseFile, (int port), (port))                                                          \
    X(int, PlayM4_Play, (int port, void* window), (port, window))                                         \
    X(int, PlayM4_Stop, (int port), (port))                                                               \
    X(int, PlayM4_Pause, (int port, int pause), (port, pause))                                            \
    X(int, PlayM4_Fast, (int port), (port))                                                               \
    X(int, PlayM4_Slow, (int port), (port))                                                               \
    X(int, PlayM4_SetPlayPos, (int port, float pos), (port, pos))                                         \
    X(float, PlayM4_GetPlayPos, (int port), (port))                                                       \
    X(int, PlayM4_SetFileEndMsg, (int port, void* window, unsigned int message), (port, window, message)) \
    X(int, PlayM4_SetVolume, (int port, unsigned short volume), (port, volume))                           \
    X(int, PlayM4_PlaySound, (int port), (port))                                                          \
    X(int, PlayM4_StopSound, (void), ())                                                                  \
    X(int, PlayM4_GetFileHeadLength, (void), ())                                                          \
    X(int, PlayM4_OpenStream, (int port, unsigned char* header, int length, int bufferSize),              \
      (port, header, length, bufferSize))                                                                 \
    X(int, PlayM4_SetStreamOpenMode, (int port, int mode), (port, mode))                                  \
    X(int, PlayM4_InputData, (int port, unsigned char* data, int length), (port, data, length))           \
    X(int, PlayM4_CloseStream, (int port), (port))                                                        \
    X(int, PlayM4_GetStreamOpenMode, (int port), (port))                                                  \
    X(int, PlayM4_GetFileTime, (int port), (port))                                                        \
    X(int, PlayM4_GetPlayedTime, (int port), (port))                                                      \
    X(int, PlayM4_GetFileTotalFrames, (int port), (port))                                                 \
    X(int, PlayM4_GetPlayedFrames, (int port), (port))                                                    \
    X(int, PlayM4_GetCurrentFrameNum, (int port), (port))                                                 \
    X(int, PlayM4_GetCurrentFrameRate, (int port), (port))                                                \
    X(int, PlayM4_SetPlayedTimeEx, (int port, int ms), (port, ms))                                        \
    X(int, PlayM4_OneByOne, (int port), (port))                                                           \
    X(int, PlayM4_OneByOneBack, (int port), (port))                                                       \
    X(int, PlayM4_SetDisplayCallBackEx, (int port, PlayM4DisplayCallBack cb, intptr_t user),              \
      (port, cb, user))                                                                                   \
    X(int, PlayM4_GetJPEG, (int port, unsigned char* buffer, unsigned int size, unsigned int* used),      \
      (port, buffer, size, used))                                                                         \
    X(int, PlayM4_GetBMP, (int port, unsigned char* buffer, unsigned int size, unsigned int* used),       \
      (port, buffer, size, used))                                                                         \
    X(int, PlayM4_SetDecCallBackMend, (int port, PlayM4DecCallBack cb, intptr_t user), (port, cb, user))  \
    X(int, PlayM4_SetDisplayBuf, (int port, int count), (port, count))                                    \
    X(int, PlayM4_GetDisplayBuf, (int port), (port))                                                      \
    X(int, PlayM4_GetLastError, (int port), (port))                                                       \
    X(int, PlayM4_GetPictureSize, (int port, int* width, int* height), (port, width, height))             \
    X(int, PlayM4_PlaySoundShare, (int port), (port))                                                     \
    X(int, PlayM4_StopSoundShare, (int port), (port))                                                     \
    X(int, PlayM4_SetSourceBufCallBack,                                                                   \
      (int port, unsigned int threshold, PlayM4SourceBufCallBack cb, int value, intptr_t user),           \
      (port, threshold, cb, value, user))
