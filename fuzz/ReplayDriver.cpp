// The harnesses without libFuzzer (the AddressSanitizer build of the tests): replays a
// harness's seed corpus, then a bounded number of simple mutations of each seed (bit flips,
// special bytes, cuts, repeats, insertions), deterministic from the seed's position so that a
// failure reruns the same way. The input that was running when a sanitizer stops the program
// is saved as "fuzz-crash-<harness>" in the working folder.
//   kv_fuzz_replay <harness> <corpus folder> [mutations per seed] [seconds at most]
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplayHarnesses.h"

namespace fs = std::filesystem;

namespace {

const char* g_harness = "";
const std::vector<std::uint8_t>* g_current = nullptr;

char g_crashName[256] = "";

// Runs from a sanitizer's report or from the abort of a failed property: plain system calls.
void SaveCurrentInput() {
    if (g_current == nullptr) return;
    const int fd = ::open(g_crashName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, g_current->data(), g_current->size());
    ::close(fd);
    static const char kSaved[] = "kv_fuzz_replay: the failing input is saved as fuzz-crash-<harness>\n";
    if (written >= 0) (void)!::write(2, kSaved, sizeof kSaved - 1);
}

void OnAbort(int) {
    SaveCurrentInput();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One of a few mutations that libFuzzer also makes, applied once.
std::vector<std::uint8_t> Mutate(std::vector<std::uint8_t> in, std::mt19937& rng) {
    static constexpr std::uint8_t kSpecial[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '<',
                                                '>',  '"',  '=',  '/',  '\n', '%'};
    auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    switch (pick(7)) {
        case 0:  // flip a bit
            if (!in.empty()) in[pick(in.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 1:  // a special byte
            if (!in.empty()) in[pick(in.size())] = kSpecial[pick(std::size(kSpecial))];
            break;
        case 2:  // cut the end
            in.resize(pick(in.size() + 1));
            break;
        case 3: {  // drop a range
            const std::size_t at = pick(in.size() + 1), n = std::min(in.size() - at, pick(16) + 1);
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 4: {  // repeat a range
            const std::size_t at = pick(in.size() + 1), n = std::min(in.size() - at, pick(64) + 1);
            const std::vector<std::uint8_t> part(in.begin() + static_cast<std::ptrdiff_t>(at),
                                                 in.begin() + static_cast<std::ptrdiff_t>(at + n));
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
            break;
        }
        case 5: {  // insert random bytes
            const std::size_t at = pick(in.size() + 1), n = pick(8) + 1;
            std::vector<std::uint8_t> bytes(n);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng());
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            break;
        }
        default:  // an extreme little-endian 32-bit number
            if (in.size() >= 4) {
                static constexpr std::uint32_t kNumbers[] = {0,          1,          0x7fffffff,
                                                             0x80000000, 0xffffffff, 0xffff};
                const std::uint32_t v = kNumbers[pick(std::size(kNumbers))];
                std::memcpy(&in[pick(in.size() - 3)], &v, 4);
            }
            break;
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <harness> <corpus folder> [mutations per seed] [seconds at most]\n",
                     argv[0]);
        return 2;
    }
    g_harness = argv[1];
    const KvFuzzEntry entry = KvFindFuzzHarness(g_harness);
    if (entry == nullptr) {
        std::fprintf(stderr, "kv_fuzz_replay: no harness %s\n", g_harness);
        return 2;
    }
    const int mutations = argc > 3 ? std::atoi(argv[3]) : 100;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 10.0;
    LLVMFuzzerInitialize(&argc, &argv);
    std::snprintf(g_crashName, sizeof g_crashName, "fuzz-crash-%s", g_harness);
    __sanitizer_set_death_callback(SaveCurrentInput);
    std::signal(SIGABRT, OnAbort);

    std::vector<fs::path> seeds;
    for (const auto& e : fs::directory_iterator(argv[2]))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "kv_fuzz_replay: no seeds in %s\n", argv[2]);
        return 2;
    }

    // The seeds first, each whole, then their mutations until the count or the time runs out.
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const fs::path& p : seeds)
        inputs.push_back(ReadAll(p));
    long runs = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        g_current = &inputs[i];
        entry(inputs[i].data(), inputs[i].size());
        ++runs;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (std::size_t i = 0; i < inputs.size() && std::chrono::steady_clock::now() < deadline; ++i) {
        std::mt19937 rng(static_cast<std::uint32_t>(i * 7919 + 17));
        for (int m = 0; m < mutations && std::chrono::steady_clock::now() < deadline; ++m) {
            // Up to three mutations stacked, so that a change can reach past one field.
            std::vector<std::uint8_t> input = inputs[i];
            const int depth = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < depth; ++d)
                input = Mutate(std::move(input), rng);
            g_current = &input;
            entry(input.data(), input.size());
            ++runs;
        }
    }
    g_current = nullptr;
    std::printf("%s: %zu seeds, %ld runs\n", g_harness, inputs.size(), runs);
    return 0;
}
