/*
 * Backs the helpers every harness shares. The scratch folder is made by a function-local static on
 * the first ScratchDir call and is removed by its destructor at exit, and WriteScratch and
 * ReadScratch work on names inside it. LLVMFuzzerInitialize runs Quiet once before any input. Fail
 * prints where a property broke and aborts, so the fuzzer keeps the input as a crash, and
 * CheckSame locates the first differing byte before calling Fail.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kvfuzz {

namespace {

struct Scratch {
    Scratch() {
        // Memory-backed when the system has it: the stores write their files atomically
        // (with fsync) once per input.
        const char* base = std::getenv("TMPDIR");
        // When TMPDIR is unset or empty, /dev/shm is used if it exists, and /tmp otherwise.
        if (base == nullptr || *base == '\0')
            base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/kvfuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern's own buffer. Without a folder no harness can
        // run, so a failure aborts.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("kvfuzz: mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        // This uses the error_code overload, so a failed removal at exit does not throw.
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

const std::string& ScratchDir() {
    static const Scratch scratch;
    return scratch.path;
}

std::string WriteScratch(std::string_view name, const std::uint8_t* data, std::size_t size) {
    return WriteScratch(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string WriteScratch(std::string_view name, std::string_view text) {
    const std::string path = ScratchDir() + "/" + std::string(name);
    // trunc makes a shorter input fully replace a longer one written for an earlier input.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // An open failure also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!out) Fail(__FILE__, __LINE__, "cannot write the scratch file");
    return path;
}

std::string ReadScratch(std::string_view name) {
    std::ifstream in(ScratchDir() + "/" + std::string(name), std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Quiet() {
    // A log line per refused input would cost more than the parse; KVFUZZ_LOG=1 keeps them.
    const char* keep = std::getenv("KVFUZZ_LOG");
    // Lines are kept only when KVFUZZ_LOG is set to text that does not start with '0'. For
    // example, "1" keeps them and "0" drops them.
    if (keep == nullptr || *keep == '\0' || *keep == '0') kv::SetLogSink([](std::string_view) {});
}

void Fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "kvfuzz: property failed at %s:%d: %s\n", file, line, what);
    // The flush makes sure the message is out before abort ends the process.
    std::fflush(stderr);
    std::abort();
}

void CheckSame(const char* file, int line, const char* what, std::string_view a, std::string_view b) {
    if (a == b) return;
    std::size_t at = 0;
    // at ends on the first differing byte. When one text is a prefix of the other, at is the
    // shorter length.
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    auto show = [at](std::string_view s) {
        std::string out;
        // This shows at most 48 bytes from the difference onward. Each byte is printed as "%02x "
        // (three characters plus the terminator), which fits hex[5].
        for (std::size_t i = at; i < s.size() && i < at + 48; ++i) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(s[i]));
            out += hex;
        }
        return out;
    };
    std::fprintf(stderr, "kvfuzz: first difference at byte %zu of %zu and %zu\n  %s\n  %s\n", at, a.size(),
                 b.size(), show(a).c_str(), show(b).c_str());
    // This prints up to 80 characters of a just before the difference: at = 100 prints bytes 20 to
    // 99, and at = 30 prints bytes 0 to 29.
    std::fprintf(stderr, "  before it: %.*s\n", static_cast<int>(std::min<std::size_t>(at, 80)),
                 a.data() + (at > 80 ? at - 80 : 0));
    Fail(file, line, what);
}

}  // namespace kvfuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kvfuzz::Quiet();
    return 0;
}
