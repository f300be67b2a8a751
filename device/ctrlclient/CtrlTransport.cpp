/*
 * Adapts the TCP and UDP clients to the Transport interface through one template that forwards
 * each call unchanged. The connection record's protocol byte picks which client is built.
 */
#include "device/ctrlclient/CtrlTransport.h"

#include "device/ctrlclient/CUdpClient.h"
#include "device/ctrlclient/CtrlServerConfig.h"
#include "device/pltserver/CTcpClient.h"

namespace kv::ctrl {

namespace {

template <class Client>
class TransportOf final : public Transport {
public:
    // Gives MakeTransport the concrete client for setup the interface does not offer, such as the
    // TCP connect timeout.
    Client& client() { return client_; }
    void RegisterCallback(int id, Callback callback, void* user) override {
        // Transport::Callback has the same signature as CUdpClient::MessageCallback, so the
        // pointer is passed straight through.
        client_.RegisterCallback(id, callback, user);
    }
    int Open(const char* address, int port) override { return client_.Open(address, port); }
    int SendMessage(std::uint16_t command, std::uint16_t word, const char* body,
                    std::uint16_t length) override {
        return client_.SendMessage(command, word, body, length);
    }
    void Close() override { client_.Close(); }
    void Cancel() override { client_.Cancel(); }

private:
    Client client_;
};

}  // namespace

std::unique_ptr<Transport> MakeTransport(std::uint8_t protocol, std::chrono::milliseconds connectTimeout) {
    if (protocol == CtrlServerConfig::kProtocolTcp) {
        auto t = std::make_unique<TransportOf<CTcpClient>>();
        t->client().SetConnectTimeout(connectTimeout);
        return t;
    }
    // connectTimeout is used only for TCP; a protocol byte other than 0 or 1 gives nullptr.
    if (protocol == CtrlServerConfig::kProtocolUdp) return std::make_unique<TransportOf<CUdpClient>>();
    return nullptr;
}

}  // namespace kv::ctrl
