#pragma once
// Writes a zip archive (the published format, deflate at the default level) over minizip. Each
// file goes in under its bare name with its last-write time (local time) and its mode. The
// archive is written to a temporary file beside the target and renamed over it only when it
// was closed without error, so a failed export never leaves a broken archive or destroys an
// older one. The archive is created 0600: the group file in it carries device passwords.
#include <string>

class CZipper {
public:
    CZipper() = default;
    ~CZipper();
    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;

    // Starts a new archive that will replace `path` when it is closed. False when the folder
    // cannot be written.
    bool OpenZip(const std::string& path);
    // Adds the file by its full path under its bare name. False when the file cannot be read
    // (the archive stays usable) or cannot be written to the archive.
    bool AddFileToZip(const std::string& fullPath);
    // Finishes the archive and puts it in place. False when any part of the archive could not
    // be written; the target is then left as it was.
    bool CloseZip();
    bool IsOpen() const { return zip_ != nullptr; }

private:
    void Abandon();

    void* zip_ = nullptr;
    std::string target_;
    std::string temporary_;
    bool failed_ = false;
};
