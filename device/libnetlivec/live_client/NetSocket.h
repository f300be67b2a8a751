#pragma once
// Socket routines of the camera client: timed connects, sends and receives on POSIX sockets.
// Sockets are -1 when closed; sends never raise SIGPIPE.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Every exchange of the client is bounded as a whole: a peer that trickles its answer one byte
// at a time holds the caller no longer than the exchange's wait.
using NetDeadline = std::chrono::steady_clock::time_point;
// The deadline timeoutMs from now; a negative time-out never expires.
NetDeadline NetDeadlineIn(int timeoutMs);
// Milliseconds left before the deadline (0 when passed), for poll().
int NetRemainingMs(NetDeadline deadline);

// 1 ready, 0 time-out, -1 error. A negative time-out waits without limit.
int NetWaitReadable(int fd, int timeoutMs);
int NetWaitWritable(int fd, int timeoutMs);

// Dotted IPv4 address only: -2 bad address or port, -12 connect failed or timed out.
int QV_NET_ConnectTimed(const char* ip, uint16_t port, int* outSocket, int timeoutMs);
// Resolves a host name (or dotted address) first, then connects with the time-out; 0 or -12.
int NetConnectHost(const char* host, uint16_t port, int* outSocket, int timeoutMs);
// Whole buffer within the time-out; 0 or -1.
int QV_NET_SendTimed(int fd, const void* data, size_t length, int timeoutMs);
int NetSendAll(int fd, const void* data, size_t length, NetDeadline deadline);
// One receive of up to `capacity` bytes once the socket is readable: the byte count, 0 when the
// peer closed, -1 on an error, -2 when the deadline passed first.
long NetRecvSome(int fd, void* buffer, size_t capacity, NetDeadline deadline);
// Exactly `length` bytes before the deadline; 0, or -1 (error, close or time-out).
int NetRecvExact(int fd, void* buffer, size_t length, NetDeadline deadline);
// Shuts the socket down, closes it and sets it to -1.
void NetCloseSocket(int* fd);
// Wakes every thread blocked on the socket without releasing its number.
void NetShutdownSocket(int fd);
// Local port of a bound or connected socket, 0 on error.
uint16_t NetLocalPort(int fd);

// The whole length of the interleaved media frame at p ("$", channel, u16 length, data): its
// length plus the 4 bytes in front. 0 when p starts no such frame or its first 4 bytes are not
// all at hand.
size_t NetInterleavedFrameLength(const uint8_t* p, size_t avail);

// Reads one protocol answer within waitMs: header lines up to an empty line, then Content-Length
// bytes of body and, with trailingBlank, further lines up to the next empty line. Bytes read past
// the answer are appended to *surplus (which is consumed first). With `interleaved`, media frames
// ("$", channel, u16 length, data) that come before the answer are moved there (at most
// kNetMaxEarlyMedia bytes are kept, the rest is skipped). 0, -13 time-out or socket error, -15 a
// length that does not fit the capacity or cannot be read.
constexpr size_t kNetMaxEarlyMedia = 256 * 1024;
int NetReadAnswer(int fd, char* buffer, size_t capacity, size_t* outLength, std::string* surplus,
                  bool trailingBlank, int waitMs, std::string* interleaved = nullptr);
