#pragma once
// One entry of the polling list: a name, a window mode, a dwell in seconds and one page of
// windows. A polling round shows the entries one after the other. Entries copy deeply (the
// settings page edits a copy of the view's list and hands a copy back).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "liveview/polling/CPollItem.h"

class CPoll {
public:
    static constexpr std::size_t kNameSize = 60;

    // Mode 1, empty name, dwell 0, no page.
    CPoll() = default;
    CPoll(const CPoll& other);
    CPoll& operator=(const CPoll& other);
    CPoll(CPoll&&) noexcept = default;
    CPoll& operator=(CPoll&&) noexcept = default;
    ~CPoll() = default;

    std::uint32_t GetMode() const { return mode_; }
    void SetMode(std::uint32_t mode) { mode_ = mode; }
    const std::string& GetName() const { return name_; }
    // A name shorter than 60 bytes is kept whole, a longer one as its first 59 bytes (cut on a
    // character boundary), so the stored field always ends with a zero byte.
    void SetName(std::string_view name);
    // The name field exactly as a file held it (up to 60 bytes).
    void SetStoredName(std::string_view bytes);
    std::uint32_t GetDwell() const { return dwell_; }
    void SetDwell(std::uint32_t dwell) { dwell_ = dwell; }

    CPollItem* GetPage() { return page_.get(); }
    const CPollItem* GetPage() const { return page_.get(); }
    // Attaches the entry's page (an entry holds one); 0 for a null page, else 1.
    int AddPage(std::unique_ptr<CPollItem> page);

    bool operator==(const CPoll& other) const;

private:
    std::uint32_t mode_ = 1;
    std::string name_;
    std::uint32_t dwell_ = 0;
    std::unique_ptr<CPollItem> page_;
};

// The polling list in file order.
using PollList = std::vector<CPoll>;
