/*
 * Deep-copies, compares and names poll entries. The page is owned through a unique pointer, so a
 * copy clones the page and equality compares page contents.
 */
#include "liveview/polling/CPoll.h"

#include "platform/Text.h"

CPoll::CPoll(const CPoll& other)
    : mode_(other.mode_),
      name_(other.name_),
      dwell_(other.dwell_),
      page_(other.page_ ? std::make_unique<CPollItem>(*other.page_) : nullptr) {}

CPoll& CPoll::operator=(const CPoll& other) {
    // Builds the deep copy first and then move-assigns it, so a copy that throws leaves this entry
    // unchanged.
    if (this != &other) *this = CPoll(other);
    return *this;
}

void CPoll::SetName(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    name_ = std::string(kv::Utf8Prefix(name, kNameSize - 1));
}

void CPoll::SetStoredName(std::string_view bytes) {
    // At most 60 bytes are kept, ending at the first zero byte; 60 bytes with no zero byte are
    // kept whole.
    bytes = bytes.substr(0, kNameSize);
    name_ = std::string(bytes.substr(0, bytes.find('\0')));
}

int CPoll::AddPage(std::unique_ptr<CPollItem> page) {
    if (!page) return 0;
    page_ = std::move(page);
    return 1;
}

bool CPoll::operator==(const CPoll& other) const {
    if (mode_ != other.mode_ || name_ != other.name_ || dwell_ != other.dwell_) return false;
    if (!page_ || !other.page_) return !page_ && !other.page_;
    return *page_ == *other.page_;
}
