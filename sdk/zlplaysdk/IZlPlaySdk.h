/*
 * Declares the C interface of the zlplaysdk play library: the type of its end-of-file callback and
 * one X-macro listing each exported entry point. A user defines X(result, name, parameters,
 * arguments) and passes it to KV_ZLPLAYSDK_ENTRY_POINTS, which expands X once per entry point, so
 * the library, the facade's wrapper and the logging library are all built from this single list;
 * ZlPlaySdk.cpp expands it with KV_CHECK_ENTRY_POINT. The parameter list holds types and names for
 * declaring a function, and the argument list holds only the names for forwarding a call, so
 * ZLPLAY_StopSound gives (void) and (). Each entry returns int except ZLPLAY_GetPlayPos, which
 * returns float.
 */
#pragma once
// Entry points of the play library "zlplaysdk" (library type 4 of the play-library facade), as
// our stand-in exports them from libzlplaysdk.so: plain C names, ports are ints, windows and
// user values are pointer-sized. Picture formats: 0 BMP, 1 JPEG.
#include <stdint.h>

extern "C" {
// The callback receives the port it was set on and, unchanged, the user value passed to
// ZLPLAY_SetFileEndCallBack; intptr_t is wide enough to carry a pointer. It is declared inside
// extern "C" so that the function type has C linkage, like the plain C names of the entry points.
// In ZlPlaySdk.cpp a null callback clears the port's end-of-file notice instead of registering a
// call.
typedef void (*ZlFileEndCallBack)(int port, intptr_t user);
}

// X(result, name, parameters, arguments): every entry point, in one list for the library, the
// facade's wrapper and the tests' logging library.
#define KV_ZLPLAYSDK_ENTRY_POINTS(X)                                                                      \
    X(int, ZLPLAY_GetFreePort, (int* port), (port))                                                       \
    X(int, ZLPLAY_ReleasePort, (int port), (port))                                                        \
    X(int, ZLPLAY_OpenFile, (int port, const char* path), (port, path))                                   \
    X(int, ZLPLAY_CloseFile, (int port), (port))                                                          \
    X(int, ZLPLAY_Play, (int port, void* window), (port, window))                                         \
    X(int, ZLPLAY_Stop, (int port), (port))                                                               \
    X(int, ZLPLAY_Pause, (int port, int pause), (port, pause))                                            \
    X(int, ZLPLAY_Fast, (int port), (port))                                                               \
    X(int, ZLPLAY_Slow, (int port), (port))                                                               \
    X(int, ZLPLAY_SetPlayPos, (int port, float pos), (port, pos))                                         \
    X(float, ZLPLAY_GetPlayPos, (int port), (port))                                                       \
    X(int, ZLPLAY_SetFileEndMsg, (int port, void* window, unsigned int message), (port, window, message)) \
    X(int, ZLPLAY_SetFileEndCallBack, (int port, ZlFileEndCallBack cb, intptr_t user), (port, cb, user))  \
    X(int, ZLPLAY_GetVolume, (int port), (port))                                                          \
    X(int, ZLPLAY_SetVolume, (int port, unsigned short volume), (port, volume))                           \
    X(int, ZLPLAY_PlaySound, (int port), (port))                                                          \
    X(int, ZLPLAY_StopSound, (void), ())                                                                  \
    X(int, ZLPLAY_GetFileHeadLength, (void), ())                                                          \
    X(int, ZLPLAY_OpenStream, (int port, unsigned char* header, int length, int bufferSize),              \
      (port, header, length, bufferSize))                                                                 \
    X(int, ZLPLAY_SetStreamOpenMode, (int port, int mode), (port, mode))                                  \
    X(int, ZLPLAY_InputData, (int port, unsigned char* data, int length), (port, data, length))           \
    X(int, ZLPLAY_CloseStream, (int port), (port))                                                        \
    X(int, ZLPLAY_GetStreamOpenMode, (int port), (port))                                                  \
    X(int, ZLPLAY_GetFileTime, (int port), (port))                                                        \
    X(int, ZLPLAY_GetPlayedTime, (int port), (port))                                                      \
    X(int, ZLPLAY_GetFileTotalFrames, (int port), (port))                                                 \
    X(int, ZLPLAY_GetPlayedFrames, (int port), (port))                                                    \
    X(int, ZLPLAY_GetCurrentFrameNum, (int port), (port))                                                 \
    X(int, ZLPLAY_GetCurrentFrameRate, (int port), (port))                                                \
    X(int, ZLPLAY_SetPlayedTimeEx, (int port, int ms), (port, ms))                                        \
    X(int, ZLPLAY_OneByOne, (int port), (port))                                                           \
    X(int, ZLPLAY_OneByOneBack, (int port), (port))                                                       \
    X(int, ZLPLAY_CatchPicEx, (int port, const char* path, int format), (port, path, format))             \
    X(int, ZLPLAY_SetDisplayBuf, (int port, int count), (port, count))                                    \
    X(int, ZLPLAY_GetDisplayBuf, (int port), (port))                                                      \
    X(int, ZLPLAY_GetLastError, (int port), (port))                                                       \
    X(int, ZLPLAY_GetPictureSize, (int port, int* width, int* height), (port, width, height))             \
    X(int, ZLPLAY_PlaySoundShare, (int port), (port))                                                     \
    X(int, ZLPLAY_StopSoundShare, (int port), (port))
