#pragma once
// Runs a program (no shell) and collects its exit code, standard output and standard error;
// and what ffprobe says of a file.
#include <filesystem>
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

// The codec ffprobe finds in the file's first video stream; empty when ffprobe refuses it.
std::string ProbeVideoCodec(const std::filesystem::path& file);

}  // namespace kvtest
