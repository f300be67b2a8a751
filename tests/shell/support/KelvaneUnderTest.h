#pragma once
// Kelvane started by an end-to-end test in the test's home and driven through its control
// socket: the fixture starts `kelvane_`, and its TearDown asks it to end.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "hub/HubControlSocket.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"

namespace kvtest {

class KelvaneUnderTest : protected KelvaneHome {
protected:
    // One line to the control socket and its answer ("" when none came within 3 s).
    std::string Send(const std::string& command) const {
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, kControlAnswerMs);
    }
    void Do(const std::string& command) const { ASSERT_EQ(Send(command), "OK\n") << command; }
    // Asks a started program to end and expects it gone within kProgramEndLimit; `why` is printed when not.
    void QuitKelvane(const std::string& why = std::string()) {
        if (!kelvane_) return;
        Send("quit");
        EXPECT_TRUE(kelvane_->WaitExit(kProgramEndLimit)) << "Kelvane did not end\n" << why << ShutdownLog();
    }

    std::optional<Child> kelvane_;
};

}  // namespace kvtest
