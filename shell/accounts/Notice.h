#pragma once
// A message the account rules ask the dialog to show in the application message box. Text and
// caption are source texts: the dialog translates them (ConvertString) when it shows them.
#include <string>

namespace kv {

// Icon flags of the application message box.
constexpr unsigned kNoticeNoIcon = 0;
constexpr unsigned kNoticeStop = 0x10;
constexpr unsigned kNoticeExclamation = 0x30;

struct Notice {
    std::string text;
    std::string caption;
    unsigned icon = kNoticeNoIcon;
    bool topmost = false;
    bool operator==(const Notice&) const = default;
};

}  // namespace kv
