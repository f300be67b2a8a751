#pragma once
// Pins the time zone to UTC before any test of the program runs, so that times written as
// dates in the tests do not depend on the machine's zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kvtest {

struct UtcTestEnvironment : ::testing::Environment {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Registers the environment with GoogleTest; call once, at namespace scope.
    static const ::testing::Environment* Register() {
        return ::testing::AddGlobalTestEnvironment(new UtcTestEnvironment);
    }
};

}  // namespace kvtest
