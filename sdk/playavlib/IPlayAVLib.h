/*
 * Declares the C-linkage interface of PlayAVLib: one frame record, three callback pointer types,
 * and a single X-macro listing every entry point with its result, name, parameter list and
 * argument list. A user defines X and expands KV_PLAYAVLIB_ENTRY_POINTS(X) to produce
 * declarations, forwarding wrappers or checks from the same list, so changing a signature here
 * changes each expansion with it. Every callback gets back the port it was registered for and the
 * caller's pointer-sized user value unchanged. Pictures and frame records reach the caller only
 * through these callbacks.
 */
#pragma once
// Entry points of the play library "PlayAVLib" (library types 0 and 1 of the play-library
// facade), as our stand-in exports them from libPlayAVLib.so: plain C names, ports are ints,
// windows and user values are pointer-sized.
//
// Picture callbacks get the picture and a 24-byte frame record laid out like the facade's
// PlayFrameInfo, so the facade hands both on unchanged. The source-buffer callback gets the
// bytes still waiting, then the second and fourth values given at its registration.
#include <stdint.h>

extern "C" {

struct PlayAVFrameInfo {
    int32_t width;
    int32_t height;
    // Set to 0 for every picture PlayAVLib.cpp hands on.
    int32_t kind;   // 0 video
    // Read from the engine for the port when each picture is delivered, not stored with the
    // picture.
    int32_t rate;   // frames per second
    // Sixty-four bits hold milliseconds since 1970. After four 32-bit fields it starts at byte 16
    // with no padding, which gives the 24-byte total.
    int64_t stamp;  // milliseconds since 1970
};
// Guards the layout the facade relies on when it passes this record on unchanged as its
// PlayFrameInfo. An added field, or padding inserted before stamp, fails the build instead of
// shifting fields under the facade.
static_assert(sizeof(PlayAVFrameInfo) == 24, "PlayAVFrameInfo is 24 bytes");

// Called at end of file with the port and the user value given at registration. Registering a null
// function clears the callback.
typedef void (*PlayAVFileEndCallBack)(int port, intptr_t user);
// Shared by the display, decoded-YUV and RGB-decoded registrations: buffer and size give the
// picture's bytes, frame its record, and user the registration value.
typedef void (*PlayAVFrameCallBack)(int port, char* buffer, int size, PlayAVFrameInfo* frame, intptr_t user);
// waiting is the count of bytes still waiting in the source buffer, reported against the threshold
// given at registration. Registering a null function clears the callback and resets the threshold
// to 0.
typedef void (*PlayAVSourceBufCallBack)(int port, int waiting, int second, int fourth, intptr_t user);
}

// X(result, name, parameters, arguments): every entry point, in one list for the library, the
// facade's wrapper and the tests' logging library.
#define KV_PLAYAVLIB_ENTRY_POINTS(X)                                                                         \
    X(int, PlayAV_Destroy, (void), ())                                                                       \
    X(int, PlayAV_GetPort, (int* port), (port))                                                              \
    X(int, PlayAV_FreePort, (int port), (port))                                                              \
    X(int, PlayAV_OpenFile, (int port, const char* path), (port, path))                                      \
    X(int, PlayAV_CloseFile, (int port), (port))                                                             \
    X(int, PlayAV_Play, (int port, void* window), (port, window))                                            \
    X(int, PlayAV_Stop, (int port), (port))                                                                  \
    X(int, PlayAV_Pause, (int port, int pause), (port, pause))                                               \
    X(int, PlayAV_Fast, (int port), (port))                                                                  \
    X(int, PlayAV_FastEx, (int port, int level), (port, level))                                              \
    X(int, PlayAV_Slow, (int port), (port))                                                                  \
    X(int, PlayAV_SlowEx, (int port, int level), (port, level))                                              \
    X(int, PlayAV_SetPlayPos, (int port, float pos), (port, pos))                                            \
    X(float, PlayAV_GetPlayedPos, (int port), (port))                                                        \
    X(int, PlayAV_SetFileEndMsg, (int port, void* window, unsigned int message), (port, window, message))    \
    X(int, PlayAV_SetFileEndCallBack, (int port, PlayAVFileEndCallBack cb, intptr_t user), (port, cb, user)) \
    X(int, PlayAV_GetVolume, (int port, unsigned short* volume), (port, volume))                             \
    X(int, PlayAV_SetVolume, (int port, unsigned short volume), (port, volume))                              \
    X(int, PlayAV_SetAudioCompress, (int port, int value), (port, value))                                    \
    X(int, PlayAV_PlaySound, (int port), (port))                                                             \
    X(int, PlayAV_StopSound, (int port), (port))                                                             \
    X(int, PlayAV_GetFileHeadLength, (void), ())                                                             \
    X(int, PlayAV_OpenStream, (int port, unsigned char* header, int length, int bufferSize, int value),      \
      (port, header, length, bufferSize, value))                                                             \
    X(int, PlayAV_SetDecoderMode, (int port, int mode), (port, mode))                                        \
    X(int, PlayAV_InputData, (int port, unsigned char* data, int length, int value),                         \
      (port, data, length, value))                                                                           \
    X(int, PlayAV_CloseStream, (int port), (port))                                                           \
    X(int, PlayAV_GetOpenStreamMode, (int port, int* mode), (port, mode))                                    \
    X(int, PlayAV_GetFileTime, (int port), (port))                                                           \
    X(int, PlayAV_GetPlayedTime, (int port), (port))                                                         \
    X(int, PlayAV_GetFileTotalFramesNum, (int port), (port))                                                 \
    X(int, PlayAV_GetPlayedFramesNum, (int port), (port))                                                    \
    X(int, PlayAV_GetCurrentFrameNum, (int port), (port))                                                    \
    X(int, PlayAV_GetCurrentFrameRate, (int port), (port))                                                   \
    X(int, PlayAV_SetPlayTime, (int port, int time), (port, time))                                           \
    X(int, PlayAV_OneByOne, (int port), (port))                                                              \
    X(int, PlayAV_OneByOneBack, (int port), (port))                                                          \
    X(int, PlayAV_SetDisplayCallBack, (int port, PlayAVFrameCallBack cb, intptr_t user), (port, cb, user))   \
    X(int, PlayAV_CapturePicture,                                                                            \
      (int port, intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6, intptr_t v7,  \
       intptr_t v8),                                                                                         \
      (port, v1, v2, v3, v4, v5, v6, v7, v8))                                                                \
    X(int, PlayAV_SetDecVideoCallBack, (int port, PlayAVFrameCallBack cb, intptr_t user), (port, cb, user))  \
    X(int, PlayAV_SetRGBDecVideoCallBack, (int port, PlayAVFrameCallBack cb, intptr_t user),                 \
      (port, cb, user))                                                                                      \
    X(int, PlayAV_SetDisplayBuffNum, (int port, int count), (port, count))                                   \
    X(int, PlayAV_GetDisplayBuffNum, (int port), (port))                                                     \
    X(int, PlayAV_GetSdkVersion, (void), ())                                                                 \
    X(int, PlayAV_GetLastError, (int port), (port))                                                          \
    X(int, PlayAV_GetPictureSize, (int port, int* width, int* height), (port, width, height))                \
    X(int, PlayAV_PlaySoundShare, (int port), (port))                                                        \
    X(int, PlayAV_StopSoundShare, (int port), (port))                                                        \
    X(int, PlayAV_SetSourceBufCallBack,                                                                      \
      (int port, unsigned int threshold, int second, PlayAVSourceBufCallBack cb, int fourth, intptr_t user), \
      (port, threshold, second, cb, fourth, user))
