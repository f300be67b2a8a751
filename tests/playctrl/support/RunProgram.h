#pragma once
// Runs a program (no shell) and collects its exit code, standard output and standard error.
#include <string>
#include <vector>

namespace kvtest {

struct ProgramResult {
    int exitCode = -1;  // -1 when it could not be started or was killed
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::vector<std::string>& argv);

// "key=value" lines of ffprobe's default writer; later keys of the same name get a suffix
// "#2", "#3" (one per stream).
std::vector<std::pair<std::string, std::string>> KeyValues(const std::string& text);
std::string Value(const std::vector<std::pair<std::string, std::string>>& kv, const std::string& key,
                  int nth = 1);

}  // namespace kvtest
