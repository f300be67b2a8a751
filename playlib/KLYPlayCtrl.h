#pragma once
// KLYPlayCtrl: the file and stream play library of the playback program and the remote
// playback dialog. A port plays one recording file or one packet stream into one window.
//
// Conventions of this implementation:
// - Windows are u32 surface ids of the video engine (0 = none: nothing is drawn, but
//   snapshots still work).
// - Ports are ints from 1 up; calls with an unknown, closed, zero or negative port do nothing
//   and return 0. OpenFile and OpenStream return -1 on failure.
// - Speed: a level from -5 to 5; playing runs at 2^level times normal speed. Fast and Slow
//   step it by one, SetSpeed sets it. From level 3 (x8) only key frames are shown; sound only
//   plays at level 0.
// - Position: percent (0 to 100) of the time from the file's first to its last picture.
// - Times: seconds since 1970 UTC, as in recording files. Packet times have whole seconds;
//   the pictures of a second are spread over it at the file's frame rate. Seeking by time
//   shows the first picture at or after the time, decoded from the key frame before it.
//   Pictures before a file's first key frame cannot be decoded and are not shown.
// - The end-of-file notice: when a playing file has shown its last picture, the message given
//   to SetFileEndMsg is posted once to the window given there through kv::PlayNoticeRouter,
//   with lParam = the port (see PlayNoticeRouter.h for how a window receives it).
// - The drawing callback gets (drawing context, picture width, picture height, user value).
//   The library does not paint: the window calls kv::playctrl::DrawOsd at the end of each
//   paint with its painter as the drawing context (see KLYPlayCtrlExt.h).
// - Conversion: mode 1 = AVI (remux, no re-encoding); start and end are percentages of the
//   file's time span (0 and 0 mean the whole file); jobs run one after another.
#include <cstdint>

using KLYVS_DrawOSDFunc = void (*)(void* dc, int width, int height, void* user);

int KLYVS_PlAY_Init();
int KLYVS_PlAY_UnInit();

// File mode.
int KLYVS_PlAY_OpenFile(std::uint32_t window, const char* path);
int KLYVS_PlAY_Play(int port, std::uint32_t reserved);
int KLYVS_PlAY_Pause(int port, int pause);
int KLYVS_PlAY_Stop(int port);
int KLYVS_PlAY_CloseFile(int port);
int KLYVS_PlAY_Destory(int port);
int KLYVS_PlAY_SetSpeed(int port, int level);
int KLYVS_PlAY_Fast(int port);
int KLYVS_PlAY_Slow(int port);
int KLYVS_PlAY_OneByOne(int port);
int KLYVS_PlAY_OneByOneBack(int port);
std::int64_t KLYVS_PlAY_GetPlayTime(int port);
int KLYVS_PlAY_SetPlayByTime(int port, std::uint32_t timeLow, std::uint32_t timeHigh);
int KLYVS_PlAY_SetPlayPos(int port, int percent);
int KLYVS_PlAY_GetPlayPos(int port);

// Sound (file and stream mode); volume 0 to 10000.
int KLYVS_PlAY_SetVolume(int port, int volume);
int KLYVS_PlAY_PlaySound(int port);
int KLYVS_PlAY_StopSound(int port);

int KLYVS_PlAY_SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message);
// A 24-bit BMP of the picture on screen at its full size; nonzero when saved.
int KLYVS_PLAY_CapPic(int port, const char* path, int reserved);
int KLYVS_PlAY_RegisterDrawOSDFuncPtr(int port, KLYVS_DrawOSDFunc func, void* user);

// Conversion.
int KLYVS_PlAY_ConvertFile(const char* source, const char* destination, int mode, int startPercent,
                           int endPercent);
int KLYVS_PlAY_GetCutPos(int reserved);
int KLYVS_PlAY_GetCutCurNum(int reserved);
// 9999 stops every conversion; a file port stops the conversions of its file.
int KLYVS_PlAY_StopConvert(int port);

// Stream mode.
int KLYVS_PlAY_OpenStream(std::uint32_t window, int reserved1, int reserved2, int reserved3);
int KLYVS_PlAY_InputData(int port, int reserved, const std::uint8_t* data, std::uint32_t length);
int KLYVS_PlAY_CloseStream(int port);
