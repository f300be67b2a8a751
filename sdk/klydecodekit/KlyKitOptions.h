#pragma once
// Settings of the maker's device library stand-in: every wait it makes (tests scale them
// down), where it searches, and which sound backends it uses.
#include <cstdlib>
#include <optional>
#include <string>

#include "sdk/sim/SimEndpoint.h"
#include "sdk/sim/SimTimeouts.h"

struct KlyKitOptions {
    // connect, reply, search (how long a search listens), reconnect (pause between repairs).
    kv::sim::SimTimeouts timeouts;
    // The simulator's search listener; unset: KV_DEVSIM_SEARCH or the shipped world's port.
    std::optional<kv::sim::SimEndpoint> searchEndpoint;
    // Backends of kv::CreateAudioOutput / kv::CreateAudioInput ("" = their defaults).
    std::string audioOutput;
    std::string audioInput;

    // Environment variable that scales every wait of the stand-ins (tools and scripts run
    // against a fast simulator with it): "0.1" makes each wait a tenth as long.
    static constexpr const char* kScaleEnv = "KV_SIM_TIMEOUT_SCALE";

    // The defaults, with the waits scaled by kScaleEnv when it holds a positive number.
    static KlyKitOptions FromEnvironment() {
        KlyKitOptions options;
        if (const char* v = std::getenv(kScaleEnv)) {
            const double scale = std::atof(v);
            if (scale > 0) options.timeouts = options.timeouts.Scaled(scale);
        }
        return options;
    }
};
