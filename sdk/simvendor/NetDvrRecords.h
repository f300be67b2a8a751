#pragma once
// The record layouts the Hik-shaped network libraries (the Hik and I8 stand-ins) share field
// for field. Each library keeps its own record types and sizes and encodes them through these;
// the time fields are the six-u32 calendar record. The caller passes a record of the full size.
#include <algorithm>
#include <cstdint>

#include "sdk/simvendor/SimRecordBytes.h"

namespace kv::sim::netdvr {

// File search condition: u32 channel at 0, file type 4, lock state 8, card number used 12,
// char[32] card number 16, start 48, stop 72.
template <class Cond>
void PutFileCond(const Cond& c, std::uint8_t* out) {
    rec::PutU32(out, c.channel);
    rec::PutU32(out + 4, c.fileType);
    rec::PutU32(out + 8, c.lockState);
    rec::PutU32(out + 12, c.useCardNo);
    rec::PutText(out + 16, c.cardNo, 32);
    rec::PutTime(out + 48, c.start);
    rec::PutTime(out + 72, c.stop);
}

template <class Cond>
void GetFileCond(const std::uint8_t* in, Cond& c) {
    using Time = decltype(c.start);
    c.channel = rec::GetU32(in);
    c.fileType = rec::GetU32(in + 4);
    c.lockState = rec::GetU32(in + 8);
    c.useCardNo = rec::GetU32(in + 12);
    c.cardNo = rec::GetText(in + 16, 32);
    c.start = rec::GetTime<Time>(in + 48);
    c.stop = rec::GetTime<Time>(in + 72);
}

// A found file, 188 bytes: the name's 100 bytes at 0 as they are, start 100, stop 124,
// u32 size 148, u8 file type 185.
template <class Found>
void PutFoundFile(const Found& d, std::uint8_t* out) {
    std::copy(d.name.begin(), d.name.end(), out);
    rec::PutTime(out + 100, d.start);
    rec::PutTime(out + 124, d.stop);
    rec::PutU32(out + 148, d.size);
    out[185] = d.fileType;
}

template <class Found>
void GetFoundFile(const std::uint8_t* in, Found& d) {
    using Time = decltype(d.start);
    std::copy_n(in, d.name.size(), d.name.begin());
    d.start = rec::GetTime<Time>(in + 100);
    d.stop = rec::GetTime<Time>(in + 124);
    d.size = rec::GetU32(in + 148);
    d.fileType = in[185];
}

// Device-side backup, 88 bytes: u32 channel 0, start 4, stop 28, char[32] disk 52,
// u8 with player 84.
template <class Cond>
void PutBackupCond(const Cond& c, std::uint8_t* out) {
    rec::PutU32(out, c.channel);
    rec::PutTime(out + 4, c.start);
    rec::PutTime(out + 28, c.stop);
    rec::PutText(out + 52, c.disk, 32);
    out[84] = c.withPlayer;
}

template <class Cond>
void GetBackupCond(const std::uint8_t* in, Cond& c) {
    using Time = decltype(c.start);
    c.channel = rec::GetU32(in);
    c.start = rec::GetTime<Time>(in + 4);
    c.stop = rec::GetTime<Time>(in + 28);
    c.disk = rec::GetText(in + 52, 32);
    c.withPlayer = in[84];
}

}  // namespace kv::sim::netdvr
