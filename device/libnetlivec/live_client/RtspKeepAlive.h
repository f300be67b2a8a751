#pragma once
// Keeps an RTSP session alive while its stream plays: a request that carries the session id
// (GET_PARAMETER where the server offers it, else OPTIONS), sent well within the session time-out
// the server named. It runs on the stream's receive thread, which also skips the answers.
#include <chrono>
#include <cstdint>
#include <string>

class RtspKeepAlive {
public:
    struct Request {
        int socket = -1;      // where requests go (the RTSP connection, or the tunnel's upstream)
        bool tunnel = false;  // requests are Base64-encoded
        std::string method;
        std::string url;
        std::string session;  // the id alone
        std::string trailer;  // further header lines ("User-Agent: ...\r\n")
        uint32_t cseq = 1;    // of the first request
        int intervalMs = 30000;
    };
    explicit RtspKeepAlive(Request request);

    // Milliseconds until the next request is due (0 when due now), -1 when none will be sent.
    int DueInMs() const;
    // Sends the request when it is due. A failed send (the connection is gone) ends the keeping.
    void SendIfDue();
    int Socket() const { return request_.socket; }
    // Reads and drops what the server sent on the connection (its answers); a closed connection
    // ends the keeping. For a stream whose media comes another way (UDP).
    void Drain();
    bool Active() const { return !failed_ && request_.socket >= 0; }
    uint32_t Sent() const { return request_.cseq - firstCseq_; }

private:
    Request request_;
    uint32_t firstCseq_;
    std::chrono::steady_clock::time_point due_;
    bool failed_ = false;
};
