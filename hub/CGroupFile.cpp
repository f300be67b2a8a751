#include "hub/CGroupFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// C's atoi without its undefined overflow: leading blanks, a sign, digits up to the first
// other character; no digits give 0; out-of-range values stop at the int limits.
int Number(const pugi::xml_node& e, const char* name) {
    const char* text = e.attribute(name).value();
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// What a text holds once read: bytes that are not UTF-8 read as GBK, and control characters,
// which XML cannot carry, dropped. Loading decides it once, before a setter cuts the text to
// its field; saving applies it again to texts that devices set, so what is written is what the
// next load keeps.
std::string FieldText(std::string_view raw) {
    std::string text = kv::DecodeLegacyText(raw);
    std::erase_if(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    return text;
}

std::string Text(const pugi::xml_node& e, const char* name) {
    return FieldText(e.attribute(name).value());
}

// The fields the texts are kept in, with their terminating NUL.
constexpr std::size_t kNodeNameField = _stTreeNodeInfo::kNameSize;
constexpr std::size_t kAddressField = sizeof(_stDeviceLoginInfo{}.address);
constexpr std::size_t kLoginField = sizeof(_stDeviceLoginInfo{}.userName);
constexpr std::size_t kNumberField = sizeof(_stDeviceLoginInfo{}.platformDevNum);  // also the version

class GroupReader {
public:
    GroupReader(const CGroupFile::Targets& t, CGroupFile::LoadResult& r) : t_(t), r_(r) {}

    // Reads one element into its node and then its children; false when the element is left
    // out (its node is then dropped by the caller).
    bool ParseGroupNode(_stTreeNodeInfo& node, const pugi::xml_node& element) {
        const std::string_view name = element.name();
        bool kept = false;
        if (name == "Group") {
            node.type = TREE_NODE_AREA;
            if (element.attribute("name")) node.SetName(Text(element, "name"));
            kept = true;
        } else if (name == "Device") {
            kept = ParseDevice(node, element);
        } else if (name == "Chann") {
            kept = ParseChannel(node, element);
        } else {
            Skip("element <%s> is not part of a group file", element.name());
        }
        if (!kept) return false;
        // Each child links after the one before it, so that wide lists load in linear time.
        _stTreeNodeInfo* lastChild = nullptr;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            auto childNode = std::make_unique<_stTreeNodeInfo>();
            childNode->parent = &node;
            if (!ParseGroupNode(*childNode, child)) continue;
            std::unique_ptr<_stTreeNodeInfo>& slot = lastChild ? lastChild->nextSibling : node.firstChild;
            slot = std::move(childNode);
            lastChild = slot.get();
        }
        return true;
    }

private:
    template <class... A>
    void Skip(const char* format, A... args) {
        ++r_.skipped;
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        kv::LogLine("group file: %s; left out", line);
    }

    bool ParseDevice(_stTreeNodeInfo& node, const pugi::xml_node& e) {
        const int code = Number(e, "factory");
        const std::string text = Text(e, "name");
        const char* deviceName = text.c_str();
        std::unique_ptr<CDevice> device = t_.factory.CreateDevice(code);
        if (!device) {
            Skip("device \"%s\" has factory code %d, which no device family has", deviceName, code);
            return false;
        }
        if (auto* relay = device->As<kv::IPlatformRelay>()) {
            relay->SetPlatformLibrary(t_.platformLibrary);
            relay->SetDevNum(Text(e, "devNum").c_str());
        }
        device->Stored().SetName(deviceName);
        device->Stored().SetLoginType(static_cast<std::uint8_t>(Number(e, "loginType")));
        device->Stored().SetLoginNetMode(Number(e, "loginNetMode"));
        const std::string address = Text(e, "ip");
        device->Stored().SetAddress(address.c_str());
        device->Stored().SetAddress2(address.c_str());
        device->Stored().SetControlPort(static_cast<std::uint16_t>(Number(e, "controlPort")));
        device->Stored().SetMediaPort(static_cast<std::uint16_t>(Number(e, "mediaPort")));
        device->Stored().SetUserName(Text(e, "userName").c_str());
        device->Stored().SetPassword(Text(e, "password").c_str());
        int channels = Number(e, "chanCount");
        if (channels > CDevice::kMaxChannels || channels < 0) {
            kv::LogLine("group file: device \"%s\" has %d channels; %d are kept", deviceName, channels,
                        std::clamp(channels, 0, CDevice::kMaxChannels));
            channels = std::clamp(channels, 0, CDevice::kMaxChannels);
        }
        device->Stored().SetChannelCount(channels);
        device->SetDevNumId(Text(e, "devNumID").c_str());
        device->SetSoftVersion(Text(e, "devSoftVer").c_str());
        const int id = Number(e, "deviceID");
        device->SetDeviceId(id);
        CDevice* listed = device.get();
        t_.devices.AddDevice(device);
        if (device) {
            // The list keeps the first device of an id; a second one would be a device nobody
            // logs in, frees or finds.
            Skip("device \"%s\" repeats device id %d", deviceName, id);
            return false;
        }
        r_.greatestDeviceId = std::max(r_.greatestDeviceId, id);
        ++r_.devices;
        node.type = TREE_NODE_DEVICE;
        node.SetName(deviceName);
        node.device = listed;
        listed->SetMessageCallback(t_.messageCallback, t_.callbackUser);
        listed->SetDataCallback(t_.dataCallback, t_.callbackUser);
        return true;
    }

    bool ParseChannel(_stTreeNodeInfo& node, const pugi::xml_node& e) {
        if (!node.parent || node.parent->type != TREE_NODE_DEVICE || !node.parent->device) {
            Skip("channel \"%s\" is not inside a device", Text(e, "name").c_str());
            return false;
        }
        CDevice* device = node.parent->device;
        const int channel = Number(e, "chanNum");
        const std::string name = Text(e, "name");
        node.type = TREE_NODE_CHANNEL;
        node.SetName(name);
        node.channel = channel;
        device->Stored().SetChannelName(channel, name.c_str());
        device->Stored().SetChannelStream(channel, static_cast<std::uint8_t>(Number(e, "streamtype")));
        const int window = Number(e, "preWndIndex");
        if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return true;
        if (channel < 0 || channel >= device->Stored().GetChannelCount()) {
            kv::LogLine("group file: channel %d of \"%s\" is beyond its %d channels; window %d stays empty",
                        channel, device->Stored().GetName(), device->Stored().GetChannelCount(), window);
            return true;
        }
        t_.windows.Assign(window, device, channel);
        return true;
    }

    const CGroupFile::Targets& t_;
    CGroupFile::LoadResult& r_;
};

const char* ElementName(std::uint32_t type) {
    switch (type) {
        case TREE_NODE_DEVICE:
            return "Device";
        case TREE_NODE_CHANNEL:
            return "Chann";
        default:
            return "Group";
    }
}

bool WritesFactory(int type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
            return true;
        default:
            return false;
    }
}

void SetNumber(pugi::xml_node& e, const char* name, long value) {
    e.append_attribute(name).set_value(std::to_string(value).c_str());
}

// Texts go out as well-formed XML whatever a device put into them, each no longer than the
// field the next load keeps it in (a GBK text grows when it is read), cut between characters.
void SetText(pugi::xml_node& e, const char* name, std::string_view value, std::size_t field) {
    const std::string text = FieldText(value);
    e.append_attribute(name).set_value(std::string(kv::Utf8Prefix(text, field - 1)).c_str());
}

// Start tags in the text ('<' before anything but '/', '!' or '?'), counted up to one past
// `most`: each would be an element once parsed, so a file with too many is refused unparsed.
std::size_t StartTags(std::string_view text, std::size_t most) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && count <= most;
         at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] != '/' && text[at + 1] != '!' && text[at + 1] != '?')
            ++count;
    }
    return count;
}

// Why the elements below and including `top` hold more than a tree of areas, devices and
// channels does (nesting, areas, devices, a device's channels); empty when they do not. Walked
// without recursion, stopping at the first excess.
std::string ShapeProblem(const pugi::xml_node& top, const CGroupFile::Limits& limits) {
    int depth = 1;
    int areas = 0;
    int devices = 0;
    pugi::xml_node n = top;
    for (;;) {
        if (n.type() == pugi::node_element) {
            if (depth > limits.depth)
                return "its elements nest deeper than " + std::to_string(limits.depth) + " levels";
            const std::string_view name = n.name();
            if (name == "Group" && ++areas > limits.areas)
                return "it holds more than " + std::to_string(limits.areas) + " areas";
            if (name == "Device") {
                if (++devices > limits.devices)
                    return "it holds more than " + std::to_string(limits.devices) + " devices";
                int channels = 0;
                for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                    if (c.type() == pugi::node_element && std::string_view(c.name()) == "Chann" &&
                        ++channels > limits.deviceChannels)
                        return "a device in it has more than " + std::to_string(limits.deviceChannels) +
                               " channels";
                }
            }
            if (n.first_child()) {
                n = n.first_child();
                ++depth;
                continue;
            }
        }
        while (n != top && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == top) return {};
        n = n.next_sibling();
    }
}

// Writes one node into its element, then its children in list order. A channel's number is its
// position among its device's children.
void WriteGroupNode(const _stTreeNodeInfo& node, pugi::xml_node element, const CVideoWindowSlots& windows,
                    int position = 0) {
    switch (node.type) {
        case TREE_NODE_DEVICE: {
            CDevice* d = node.device;
            SetText(element, "name", node.Name(), kNodeNameField);
            if (d) {
                SetNumber(element, "loginType", d->Stored().GetLoginType());
                SetNumber(element, "deviceID", d->GetDeviceId());
                SetText(element, "ip", d->Stored().GetAddress(), kAddressField);
                SetNumber(element, "controlPort", d->Stored().GetControlPort());
                SetNumber(element, "mediaPort", d->Stored().GetMediaPort());
                SetText(element, "userName", d->Stored().GetUserName(), kLoginField);
                SetText(element, "password", d->Stored().GetPassword(), kLoginField);
                SetNumber(element, "chanCount", d->Stored().GetChannelCount());
                SetNumber(element, "loginNetMode", d->Stored().GetLoginNetMode());
                SetText(element, "devNumID", d->GetDevNumId(), kNumberField);
                SetText(element, "devSoftVer", d->GetSoftVersion(), kNumberField);
                if (WritesFactory(d->GetDeviceType())) {
                    SetNumber(element, "factory", d->GetDeviceType());
                    if (auto* relay = d->As<kv::IPlatformRelay>())
                        SetText(element, "devNum", relay->GetDevNum(nullptr), kNumberField);
                }
            }
            break;
        }
        case TREE_NODE_CHANNEL: {
            SetText(element, "name", node.Name(), kNodeNameField);
            const int chanNum = position;
            CDevice* d = node.parent ? node.parent->device : nullptr;
            SetNumber(element, "chanNum", chanNum);
            SetNumber(element, "preWndIndex", d ? windows.FindChannelWindow(d, chanNum) : -1);
            SetNumber(element, "streamtype", d ? d->Stored().GetChannelStream(chanNum) : 0);
            break;
        }
        default:
            SetText(element, "name", node.Name(), kNodeNameField);
            break;
    }
    int childPosition = 0;
    for (const _stTreeNodeInfo* child = node.firstChild.get(); child; child = child->nextSibling.get()) {
        pugi::xml_node childElement = element.append_child(ElementName(child->type));
        WriteGroupNode(*child, childElement, windows, childPosition++);
    }
}

}  // namespace

std::string CGroupFile::FileName(int loginType, std::string_view userId) {
    if (loginType != 0) return "group.dat";
    std::string id(userId);
    for (char& c : id)
        if (c == '/' || c == '\\') c = '_';
    if (!id.empty() && id[0] == '.') id[0] = '_';
    return id + "group.dat";
}

CGroupFile::LoadResult CGroupFile::Load(const std::string& path, CDeviceTree& tree, const Targets& targets) {
    return Load(path, tree, targets, Limits{});
}

namespace {

struct ParsedGroup {
    pugi::xml_document doc;
    pugi::xml_node root;
    std::string why;          // empty for a sound group file
    bool parseError = false;  // the text stops being XML at errorOffset
    std::ptrdiff_t errorOffset = 0;
};

// Parses where the text was read: a file of up to 64 MiB is not held twice.
void ParseGroupText(std::string& bytes, const CGroupFile::Limits& limits, ParsedGroup& out) {
    if (StartTags(bytes, limits.Elements()) > limits.Elements()) {
        out.why = "it holds more than " + std::to_string(limits.Elements()) + " elements";
        return;
    }
    const pugi::xml_parse_result parsed =
        out.doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    out.root = out.doc.document_element();
    if (!parsed) {
        out.why = parsed.description();
        out.parseError = true;
        out.errorOffset = parsed.offset;
    } else if (std::string_view(out.root.name()) != "Group") {
        out.why = "its root is not a Group";
    } else {
        out.why = ShapeProblem(out.root, limits);
    }
}

// After a parse that stopped at `end`, the elements still open there are cut: a device among
// them is left out unless its end tag came before the damage, an area unless its start tag
// did. `original` is the file's text as it was read (the parse wrote into its own copy).
bool KeepWholeElements(pugi::xml_node root, std::string_view original, std::ptrdiff_t end) {
    const auto stop = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(end, 0, static_cast<std::ptrdiff_t>(original.size())));
    const std::string_view before = original.substr(0, stop);
    auto startTagEnds = [&](pugi::xml_node n) {
        const auto at = static_cast<std::size_t>(n.offset_debug());
        return at < before.size() && before.find('>', at) != std::string_view::npos;
    };
    if (std::string_view(root.name()) != "Group" || !startTagEnds(root)) return false;
    pugi::xml_node n = root.last_child();
    while (n) {
        pugi::xml_node parent = n.parent();
        const std::string_view name = n.name();
        const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, n.offset_debug()));
        if (name == "Device") {
            const auto close = before.find('>', at);
            const bool selfClosed = close != std::string_view::npos && close > at && before[close - 1] == '/';
            if (!selfClosed && before.find("</Device>", at) == std::string_view::npos) parent.remove_child(n);
            return true;  // nothing inside a device is an area or a device
        }
        if (name != "Group" || !startTagEnds(n)) {
            parent.remove_child(n);
            return true;
        }
        n = n.last_child();
    }
    return true;
}

int CountDevices(const pugi::xml_node& top) {
    struct Counter : pugi::xml_tree_walker {
        int devices = 0;
        bool for_each(pugi::xml_node& n) override {
            if (std::string_view(n.name()) == "Device") ++devices;
            return true;
        }
    } counter;
    pugi::xml_node start = top;
    start.traverse(counter);
    return counter.devices;
}

}  // namespace

CGroupFile::LoadResult CGroupFile::Load(const std::string& path, CDeviceTree& tree, const Targets& targets,
                                        const Limits& limits) {
    LoadResult result;
    kv::StoreBytes read = kv::ReadStoreFile(path, kMaxFileBytes);
    if (read.result == kv::StoreRead::kMissing) return result;
    if (read.result != kv::StoreRead::kOk) {
        result.outcome = Outcome::kUnreadable;
        result.detail = path + " is " + kv::DescribeStoreRead(read) + "; it is kept and not written";
        kv::LogLine("group file: %s", result.detail.c_str());
        return result;
    }
    const std::string lastGood = path + kLastGoodSuffix;
    std::error_code ec;
    // Files of older versions have no copy yet: the first sound load makes one.
    const bool makeCopy = !std::filesystem::exists(lastGood, ec);
    const std::string copy = makeCopy ? read.bytes : std::string();
    ParsedGroup parsed;
    ParseGroupText(read.bytes, limits, parsed);
    if (parsed.why.empty()) {
        std::lock_guard<std::recursive_mutex> lock(tree.Mutex());
        GroupReader reader(targets, result);
        reader.ParseGroupNode(*tree.root, parsed.root);
        result.outcome = Outcome::kLoaded;
        if (makeCopy && !kv::WriteFileAtomic(lastGood, copy, kv::kSecretFileMode))
            kv::LogLine("group file: its copy %s cannot be written", lastGood.c_str());
        return result;
    }
    const std::string bad = path + kBadSuffix;
    const bool renamed = ::rename(path.c_str(), bad.c_str()) == 0;
    if (renamed) {
        result.outcome = Outcome::kMalformed;
        result.detail = path + " is not a group file (" + parsed.why + "); it was renamed to " + bad;
    } else {
        result.outcome = Outcome::kUnreadable;
        result.detail = path + " is not a group file (" + parsed.why + ") and cannot be renamed; it is kept";
    }

    // The last good copy first: it is the file as the last save left it.
    ParsedGroup fallback;
    kv::StoreBytes last = kv::ReadStoreFile(lastGood, kMaxFileBytes);
    if (last.result == kv::StoreRead::kOk) {
        ParseGroupText(last.bytes, limits, fallback);
        if (fallback.why.empty()) result.fallback = Fallback::kLastGoodCopy;
    }
    if (result.fallback == Fallback::kNone && parsed.parseError) {
        // The damaged text again, as read: the parse above wrote into it.
        const kv::StoreBytes again = kv::ReadStoreFile(renamed ? bad : path, kMaxFileBytes);
        if (again.result == kv::StoreRead::kOk &&
            KeepWholeElements(parsed.root, again.bytes, parsed.errorOffset) &&
            ShapeProblem(parsed.root, limits).empty() && CountDevices(parsed.root) > 0)
            result.fallback = Fallback::kWholeDevices;
    }
    if (result.fallback == Fallback::kNone) {
        result.detail += "; there is no earlier copy and the tree starts empty";
        kv::LogLine("group file: %s", result.detail.c_str());
        return result;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(tree.Mutex());
        GroupReader reader(targets, result);
        reader.ParseGroupNode(*tree.root,
                              result.fallback == Fallback::kLastGoodCopy ? fallback.root : parsed.root);
    }
    if (result.fallback == Fallback::kLastGoodCopy)
        result.detail += "; the last good copy " + lastGood + " was loaded with " +
                         std::to_string(result.devices) + " device(s)";
    else
        result.detail += "; there is no earlier copy, and the " + std::to_string(result.devices) +
                         " device(s) it held whole were loaded";
    // The next start finds a sound file again, unless the damaged one had to stay in place.
    if (renamed && !Write(path, Serialize(tree, targets.windows)))
        kv::LogLine("group file: %s cannot be written after the recovery", path.c_str());
    kv::LogLine("group file: %s", result.detail.c_str());
    return result;
}

std::string CGroupFile::Serialize(CDeviceTree& tree, const CVideoWindowSlots& windows) {
    std::lock_guard<std::recursive_mutex> lock(tree.Mutex());
    if (!tree.root) return {};
    pugi::xml_document doc;
    WriteGroupNode(*tree.root, doc.append_child("Group"), windows);
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool CGroupFile::Write(const std::string& path, const std::string& text) {
    if (!kv::WriteFileAtomic(path, text, kv::kSecretFileMode)) return false;
    // Only a save that reached the file becomes the copy a damaged file falls back to.
    if (!kv::WriteFileAtomic(path + kLastGoodSuffix, text, kv::kSecretFileMode))
        kv::LogLine("group file: its copy %s%s cannot be written", path.c_str(), kLastGoodSuffix);
    return true;
}
