/*
 * Declares the family's slot table over CAVSDKApi: each slot forwards to one KLYVS_ call on a kit
 * that the constructor receives and the table keeps by reference. Slots 1 to 21 override the base
 * table's entries, and slots 22 to 32 are further virtuals declared here. Callers pass a Handle
 * that each slot narrows to the library's int id, except for slots 28 to 32.
 */
#pragma once
// The maker's family's table of calls into its device library: one slot per KLYVS_ call, the
// device id first. The table reaches the library through IKlyDecodeKit, so tests can point it
// at a recording double.
#include <cstdint>

#include "device/CAVSDKApi.h"
#include "sdk/klydecodekit/IKlyDecodeKit.h"

class CKlySDKApi : public CAVSDKApi {
public:
    // Only a reference to the kit is kept, so the kit must outlive the table.
    explicit CKlySDKApi(IKlyDecodeKit& kit);

    // Hands out the same kit as a non-const reference, even through a const table.
    IKlyDecodeKit& Kit() const { return kit_; }

    // The id is not passed on: the library logs in from the encoded record alone.
    int Login(Handle id, const _stDeviceLoginInfo& record) override;                      // 1
    // The ignored argument never reaches the library; only the id and the flag do.
    int Logout(Handle id, int ignored, int flag) override;                                // 2
    int ShowPlay(Handle id, int ch) override;                                             // 3
    int HidePlay(Handle id, int ch) override;                                             // 4
    int RealPlay(Handle id, int ch, const void* request) override;                        // 5
    int StopRealPlay(Handle id, int ch) override;                                         // 6
    int ChangeWindow(Handle id, int ch, kv::SurfaceId window, int flag) override;         // 7
    int SetVolume(Handle id, int ch, std::uint16_t volume) override;                      // 8
    int SetMute(Handle id, int ch, int mute) override;                                    // 9
    int OpenSound(Handle id, int ch) override;                                            // 10
    int CloseSound(Handle id, int ch) override;                                           // 11
    int CapturePicture(Handle id, int ch, const char* path) override;                     // 12
    // type picks the library call from the three parameter lists; any other type answers 0 without
    // a call.
    int GetParam(Handle id, int ch, int type, void* block) override;                      // 13
    // Also accepts PARAM_RESET, which restores the factory settings and reads no block.
    int SetParam(Handle id, int ch, int type, const void* block) override;                // 14
    // Only PARAM_RS reaches the library; every other type answers 0.
    int SetDefaultParam(Handle id, int ch, int type) override;                            // 15
    // A null command answers 0 without a call.
    int PTZControl(Handle id, int ch, const _stPTZCommand* command) override;             // 16
    int StartTalk(Handle id) override;                                                    // 17
    int SetTalkVolume(Handle id, std::uint16_t volume) override;                          // 18
    int StopTalk(Handle id) override;                                                     // 19
    int Reboot(Handle id) override;                                                       // 20
    int GetLog(Handle id, void* buffer) override;                                         // 21
    virtual int StopRealPlayEx(Handle id, int ch, int flag);                              // 22
    virtual int SetStreamType(Handle id, int ch, int stream);                             // 23
    virtual int OpenSoundVoice(Handle id, int ch, int on);                                // 24
    virtual int ResetParam(Handle id);                                                    // 25
    virtual int UpdateRequest(Handle id, int a, const void* request);                     // 26
    virtual int UpdateFile(Handle id, int a, const void* pieceHeader, const void* data);  // 27
    // Slots 28-32 pass the caller's arguments on unchanged (the callers put the id first).
    virtual int SetSrcRect(int a, int b, const kv::DeviceRect* c, int d);   // 28
    virtual int GetSrcRect(int a, int b, kv::DeviceRect* c);                // 29
    virtual int ClearAlarm(int a, int b, const std::uint8_t* c);            // 30
    virtual int StartRemoteManRecord(int a, int b, const std::uint8_t* c);  // 31
    virtual int StopRemoteManRecord(int a, int b, const std::uint8_t* c);   // 32

private:
    // A reference, so the table cannot be pointed at another kit after construction.
    IKlyDecodeKit& kit_;
};
