/*
 * Declares the C-linkage constants, info structs and callback types of the play-library entry
 * points. It also holds one X-macro list giving every entry point with its result, parameters and
 * arguments. Expanding that list with a different X yields declarations, definitions or checks
 * from a single source, so a signature is changed only here.
 */
#pragma once
// Entry points of the play library "dhplay" (library type 3 of the play-library facade), as
// our stand-in exports them from libdhplay.so: plain C names, ports are ints, windows and
// user values are pointer-sized. Picture formats: 0 BMP, 1 JPEG.
#include <stdint.h>

extern "C" {

// Values of DhFrameInfo::type.
enum { DHPLAY_FRAME_VIDEO = 0, DHPLAY_FRAME_AUDIO = 1 };
// Values of the format argument of PLAY_CatchPicEx; PLAY_CatchPicEx rejects any other value.
enum { DHPLAY_PICTURE_BMP = 0, DHPLAY_PICTURE_JPEG = 1 };

// A decoded picture (I420 planes) or a piece of 16-bit sound.
struct DhDecodeInfo {
    // Starts of the Y, U and V planes, each row stride[p] bytes after the previous one.
    unsigned char* plane[3];
    int stride[3];
    unsigned char* audio;
    int audioLength;
};

struct DhFrameInfo {
    int type;  // DHPLAY_FRAME_VIDEO or DHPLAY_FRAME_AUDIO
    int width;
    int height;
    // Filled from the engine's current frame rate for the port.
    int rate;
    int stamp;  // milliseconds into the file
};

// Called with the port and the user value given when the callback was registered.
typedef void (*DhFileEndCallBack)(int port, intptr_t user);
// A picture of 32-bit pixels (bytes B, G, R, 0xFF); type 0.
typedef void (*DhDisplayCallBack)(int port, char* buffer, int size, int width, int height, int stamp,
                                  int type, intptr_t user);
// Both pointers refer to structures built for the single call.
typedef void (*DhDecodeCallBack)(int port, const DhDecodeInfo* decode, const DhFrameInfo* frame,
                                 intptr_t user);
// waiting comes from the engine's source-buffer notice, while value and user are those given at
// registration.
typedef void (*DhSourceBufCallBack)(int port, int waiting, int value, intptr_t user);
}

// X(result, name, parameters, arguments): every entry point, in one list for the library, the
// facade's wrapper and the tests' logging library.
#define KV_DHPLAY_ENTRY_POINTS(X)                                                                           \
    X(int, PLAY_GetFreePort, (int* port), (port))                                                           \
    X(int, PLAY_ReleasePort, (int port), (port))                                                            \
    X(int, PLAY_OpenFile, (int port, const char* path), (port, path))                                       \
    X(int, PLAY_CloseFile, (int port), (port))                                                              \
    X(int, PLAY_Play, (int port, void* window), (port, window))                                             \
    X(int, PLAY_Stop, (int port), (port))                                                                   \
    X(int, PLAY_Pause, (int port, int pause), (port, pause))                                                \
    X(int, PLAY_Fast, (int port), (port))                                                                   \
    X(int, PLAY_Slow, (int port), (port))                                                                   \
    X(int, PLAY_SetPlayPos, (int port, float pos), (port, pos))                                             \
    X(float, PLAY_GetPlayPos, (int port), (port))                                                           \
    X(int, PLAY_SetFileEndMsg, (int port, void* window, unsigned int message), (port, window, message))     \
    X(int, PLAY_SetFileEndCallBack, (int port, DhFileEndCallBack cb, intptr_t user), (port, cb, user))      \
    X(int, PLAY_GetVolume, (int port), (port))                                                              \
    X(int, PLAY_SetVolume, (int port, unsigned short volume), (port, volume))                               \
    X(int, PLAY_PlaySound, (int port), (port))                                                              \
    X(int, PLAY_StopSound, (void), ())                                                                      \
    X(int, PLAY_GetFileHeadLength, (void), ())                                                              \
    X(int, PLAY_OpenStream, (int port, unsigned char* header, int length, int bufferSize),                  \
      (port, header, length, bufferSize))                                                                   \
    X(int, PLAY_SetStreamOpenMode, (int port, int mode), (port, mode))                                      \
    X(int, PLAY_InputData, (int port, unsigned char* data, int length), (port, data, length))               \
    X(int, PLAY_CloseStream, (int port), (port))                                                            \
    X(int, PLAY_GetStreamOpenMode, (int port), (port))                                                      \
    X(int, PLAY_GetFileTime, (int port), (port))                                                            \
    X(int, PLAY_GetPlayedTime, (int port), (port))                                                          \
    X(int, PLAY_GetFileTotalFrames, (int port), (port))                                                     \
    X(int, PLAY_GetPlayedFrames, (int port), (port))                                                        \
    X(int, PLAY_GetCurrentFrameNum, (int port), (port))                                                     \
    X(int, PLAY_GetCurrentFrameRate, (int port), (port))                                                    \
    X(int, PLAY_SetPlayedTimeEx, (int port, int ms), (port, ms))                                            \
    X(int, PLAY_OneByOne, (int port), (port))                                                               \
    X(int, PLAY_OneByOneBack, (int port), (port))                                                           \
    X(int, PLAY_SetDisplayCallBack, (int port, DhDisplayCallBack cb, intptr_t user), (port, cb, user))      \
    X(int, PLAY_CatchPicEx, (int port, const char* path, int format), (port, path, format))                 \
    X(int, PLAY_SetVisibleDecodeCallBack, (int port, DhDecodeCallBack cb, intptr_t user), (port, cb, user)) \
    X(int, PLAY_SetDisplayBuf, (int port, int count), (port, count))                                        \
    X(int, PLAY_GetDisplayBuf, (int port), (port))                                                          \
    X(int, PLAY_GetLastError, (int port), (port))                                                           \
    X(int, PLAY_GetPictureSize, (int port, int* width, int* height), (port, width, height))                 \
    X(int, PLAY_PlaySoundShare, (int port), (port))                                                         \
    X(int, PLAY_StopSoundShare, (int port), (port))                                                         \
    X(int, PLAY_SetSourceBufCallBack,                                                                       \
      (int port, unsigned int threshold, DhSourceBufCallBack cb, int value, intptr_t user),                 \
      (port, threshold, cb, value, user))
