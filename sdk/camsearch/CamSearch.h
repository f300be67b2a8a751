#pragma once
// The stand-in for the LangChi search library over the device simulator's search listener.
// A found camera's identifier is its serial number, text B its model, text A its firmware
// version and the value its web port.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sdk/camsearch/ICamSearch.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/sim/SimTimeouts.h"

namespace kv::lc {

class CamSearch final : public ICamSearch {
public:
    struct Options {
        sim::SimTimeouts timeouts;
        std::optional<sim::SimEndpoint> search;  // nullopt: KV_DEVSIM_SEARCH or the shipped world's
    };

    CamSearch();
    explicit CamSearch(Options options);
    ~CamSearch() override;

    int Init() override;
    int Release() override;
    int Search(int waitMs, SearchFunc func, int flag) override;
    int SearchAgain(int waitMs, SearchFunc func, int flag) override;
    int ModifyNetParam(const std::uint8_t* mac, const char* identifier, const char* ip, const char* mask,
                       const char* gateway, const char* textB, const char* textA, std::uint16_t port2,
                       std::uint16_t port, std::uint16_t value, int flag) override;

    // Network changes the cameras took so far.
    int ChangesAccepted() const { return changes_.load(); }

private:
    int StartRound(int waitMs, SearchFunc func);
    void JoinRounds();

    Options options_;
    std::mutex m_;
    int users_ = 0;
    struct Round {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Round> rounds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> changes_{0};
};

}  // namespace kv::lc
