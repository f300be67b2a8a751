/*
 * Connects and then logs in, closing the client on each failure so no failed call leaves it
 * connected; the search uses a client of its own that is closed on every path.
 */
#include "sdk/simvendor/SimConnect.h"

namespace kv::sim {

Status ConnectAndLogin(SimClient& client, std::uint32_t family, const std::string& host, std::uint16_t port,
                       const std::string& user, const std::string& password, LoginReply* reply,
                       const std::atomic<bool>* abort) {
    Status st = client.Connect(host, port);
    // An abort seen after the connect is reported as NotConnected and skips the login.
    if (st == Status::Ok && abort && abort->load()) st = Status::NotConnected;
    LoginReply r;
    if (st == Status::Ok) st = client.Login(family, user, password, &r);
    if (st != Status::Ok) {
        client.Close();
        return st;
    }
    if (reply) *reply = r;
    return Status::Ok;
}

Status SearchFamily(const SimEndpoint& listener, const SimTimeouts& timeouts, std::uint32_t family,
                    std::vector<SearchAnswer>* out) {
    SimClient client(timeouts);
    Status st = client.Connect(listener.address, listener.port);
    if (st == Status::Ok) st = client.Search(family, out);
    client.Close();
    return st;
}

}  // namespace kv::sim
