#pragma once
// Socket routines of the camera client: timed connects, sends and receives on POSIX sockets.
// Sockets are -1 when closed; sends never raise SIGPIPE.
#include <cstddef>
#include <cstdint>
#include <string>

// 1 ready, 0 time-out, -1 error. A negative time-out waits without limit.
int NetWaitReadable(int fd, int timeoutMs);
int NetWaitWritable(int fd, int timeoutMs);

// Dotted IPv4 address only: -2 bad address or port, -12 connect failed or timed out.
int QV_NET_ConnectTimed(const char* ip, uint16_t port, int* outSocket, int timeoutMs);
// Resolves a host name (or dotted address) first, then connects with the time-out; 0 or -12.
int NetConnectHost(const char* host, uint16_t port, int* outSocket, int timeoutMs);
// Whole buffer, waiting up to the time-out for writability before each send; 0 or -1.
int QV_NET_SendTimed(int fd, const void* data, size_t length, int timeoutMs);
// Waits once, then reads until *count bytes came or the peer stops sending; 0 when at least one
// byte came (or none was asked for), -1 otherwise. *count is set to the bytes read.
int QV_NET_RecvTimed(int fd, void* buffer, size_t* count, int timeoutMs);
// Shuts the socket down, closes it and sets it to -1.
void NetCloseSocket(int* fd);
// Wakes every thread blocked on the socket without releasing its number.
void NetShutdownSocket(int fd);
// Local port of a bound or connected socket, 0 on error.
uint16_t NetLocalPort(int fd);

// Reads one protocol answer: header lines up to an empty line, then Content-Length bytes of body
// and, with trailingBlank, further lines up to the next empty line. Bytes read past the answer
// are appended to *surplus (which is consumed first). 0, -13 time-out or socket error,
// -15 a length that does not fit the capacity or cannot be read.
int NetReadAnswer(int fd, char* buffer, size_t capacity, size_t* outLength, std::string* surplus,
                  bool trailingBlank, int waitMs);
