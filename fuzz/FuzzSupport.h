#pragma once
// What the harnesses share: a private scratch folder for parsers that read files, and a check
// that stops the run (as a crash the fuzzer saves) when a property does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every harness defines this one entry; the libFuzzer build links libFuzzer's main, the
// replay build renames it per harness (fuzz/CMakeLists.txt).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined once for all harnesses (FuzzSupport.cpp): quiets the log.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace kvfuzz {

// A folder of this process, made on first use and removed at exit.
const std::string& ScratchDir();
// Writes the bytes to ScratchDir()/name (replacing it) and returns the path.
std::string WriteScratch(std::string_view name, const std::uint8_t* data, std::size_t size);
std::string WriteScratch(std::string_view name, std::string_view text);
std::string ReadScratch(std::string_view name);

// Drops the program's log lines (set once before the first input).
void Quiet();

// Prints the failed property and aborts.
[[noreturn]] void Fail(const char* file, int line, const char* what);

// Fails with the place where the two texts first differ when they are not equal.
void CheckSame(const char* file, int line, const char* what, std::string_view a, std::string_view b);

}  // namespace kvfuzz

#define KVFUZZ_CHECK(cond)                                      \
    do {                                                        \
        if (!(cond)) ::kvfuzz::Fail(__FILE__, __LINE__, #cond); \
    } while (0)

#define KVFUZZ_CHECK_SAME(a, b) ::kvfuzz::CheckSame(__FILE__, __LINE__, #a " == " #b, (a), (b))
