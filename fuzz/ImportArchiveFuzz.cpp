// The configuration import: any archive is imported or refused as a whole; nothing lands
// outside the program folder and only configuration names land in it.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "shell/config/ConfigArchive.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string archive = kvfuzz::WriteScratch("import.zip", data, size);
    const fs::path folder = fs::path(kvfuzz::ScratchDir()) / "program";
    std::error_code ec;
    // The folder is emptied for each input, so files from an earlier input cannot pass or fail
    // this one.
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    const kv::ImportResult r = kv::ImportConfig(archive, folder.string() + "/");

    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // A subfolder is not a regular file, so this check and the next fail on any nesting or
        // link.
        KVFUZZ_CHECK(e.is_regular_file() && !e.is_symlink());
        KVFUZZ_CHECK(e.path().parent_path() == folder);
        found.insert(e.path().filename().string());
    }
    std::set<std::string> outside;
    // Any name in the scratch folder besides the archive and the program folder was written
    // outside the program folder.
    for (const auto& e : fs::directory_iterator(kvfuzz::ScratchDir()))
        outside.insert(e.path().filename().string());
    outside.erase("import.zip");
    outside.erase("program");
    KVFUZZ_CHECK(outside.empty());
    if (r.status != kv::ImportStatus::Imported) {
        KVFUZZ_CHECK(found.empty());  // all or nothing
        return 0;
    }
    // The result's written list must name exactly the files that are present.
    KVFUZZ_CHECK(found == std::set<std::string>(r.written.begin(), r.written.end()));
    // Each file must carry one of the default configuration names.
    const std::vector<std::string> names = kv::ImportOptions{}.names;
    for (const std::string& name : found)
        KVFUZZ_CHECK(std::find(names.begin(), names.end(), name) != names.end());
    return 0;
}
