#pragma once
// The two ways a stand-in library reaches the device simulator outside a running session: the
// login that opens a session's connection, and a question to the search listener.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/sim/SimTimeouts.h"

namespace kv::sim {

// Connects and logs in with a family; a failed connect or a refused login leaves the client
// closed. The reply is filled only on success.
// `abort`, when given, is looked at once the connection stands: set, the login is not sent (an
// abort on another thread that finds the client connected closes it instead).
Status ConnectAndLogin(SimClient& client, std::uint32_t family, const std::string& host, std::uint16_t port,
                       const std::string& user, const std::string& password, LoginReply* reply,
                       const std::atomic<bool>* abort = nullptr);

// Asks the search listener for the cameras of a family, over a connection of its own that is
// closed again before this returns.
Status SearchFamily(const SimEndpoint& listener, const SimTimeouts& timeouts, std::uint32_t family,
                    std::vector<SearchAnswer>* out);

}  // namespace kv::sim
