#pragma once
// A peer program on 127.0.0.1 that prints the port it listens on as its first line (the python
// servers of the tests): started without a shell, its port read back, ended with SIGTERM.
#include <string>
#include <vector>

namespace kvtest {

class PortPrintingPeer {
public:
    // argv[0] is the program's path. Its standard error goes to /dev/null when quietErrors.
    explicit PortPrintingPeer(const std::vector<std::string>& argv, bool quietErrors = false);
    ~PortPrintingPeer();
    PortPrintingPeer(const PortPrintingPeer&) = delete;
    PortPrintingPeer& operator=(const PortPrintingPeer&) = delete;

    // 0 when the program could not start or printed no port (a missing module ends it early).
    int port() const { return port_; }

private:
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace kvtest
