// Throughput of the camera client's TCP receiver: interleaved RTP packets of several sizes pushed
// through a socket pair, cut and handed to a callback. Prints MB/s and packets/s per case.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

// Shared with the receiver's callback and read by RunCase's wait loop; relaxed order is enough
// because only the totals matter.
std::atomic<uint64_t> g_packets{0};
std::atomic<uint64_t> g_bytes{0};

// Counts each delivered packet and adds its length n; returns 0.
int OnMedia(QvStreamSession*, uint32_t, const uint8_t*, uint32_t n, uint32_t, uint32_t, const QvMediaDesc*,
            void*) {
    g_packets.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    return 0;
}

void RunCase(int framing, size_t payload, int count) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    QvReceiver* rc = nullptr;
    HI_CLIENT_TRANS_TCPRecv_Create(&rc, fds[0], &OnMedia, nullptr, nullptr);
    rc->framing = static_cast<uint32_t>(framing);
    rc->receiveTimeoutMs = 5000;
    // Reset before the receiver starts so each case counts only its own packets.
    g_packets = 0;
    g_bytes = 0;
    // One packet is built once, and its bytes are written count times.
    const std::string pkt = kvfake::FakeCamera::Interleaved(framing, 96, 1, 1, std::string(payload, 'x'));
    const auto t0 = std::chrono::steady_clock::now();
    HI_CLIENT_TRANS_Recv_Start(rc);
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            size_t done = 0;
            // Loops over partial writes, so a packet is always sent whole; gives up on error or a
            // closed socket.
            while (done < pkt.size()) {
                ssize_t n = write(fds[1], pkt.data() + done, pkt.size() - done);
                if (n <= 0) return;
                done += static_cast<size_t>(n);
            }
        }
    });
    // The clock is read before the join, so the time ends at the last delivery, not at the
    // writer's exit.
    while (g_packets.load() < static_cast<uint64_t>(count))
        std::this_thread::yield();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    writer.join();
    HI_CLIENT_TRANS_Recv_Destroy(rc);
    close(fds[0]);
    close(fds[1]);
    // Example: 24,000,000 bytes in 0.5 s prints 48.0 MB/s and 40000 packets/s for 20000 packets.
    printf("framing %d payload %7zu B: %9.1f MB/s %10.0f packets/s\n", framing, payload,
           g_bytes.load() / s / 1e6, count / s);
}

}  // namespace

int main() {
    for (int framing : {3, 4}) {
        for (size_t payload : {1200u, 16000u, 60000u})
            RunCase(framing, payload, 20000);
    }
    RunCase(4, 400000, 500);  // a large key frame
    return 0;
}
