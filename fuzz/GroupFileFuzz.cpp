// The group file: any text loads to a tree with devices and grid windows, or is refused (and
// set aside); what the hub writes for the loaded tree loads to the same texts again and is
// written the same.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "fuzz/FuzzSupport.h"
#include "hub/CDeviceTree.h"
#include "hub/CGroupFile.h"
#include "hub/CVideoWindowSlots.h"

namespace {

struct World {
    World() {
        tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
        for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w)
            windows.SetVideoWindow(w, static_cast<kv::SurfaceId>(100 + w));
    }
    ~World() {
        tree.DeleteAll();
        devices.RemoveAll();
    }
    CGroupFile::LoadResult Load(kv::DeviceFactory& factory, const std::string& path) {
        return CGroupFile::Load(path, tree, {factory, devices, windows});
    }
    std::string Save() { return CGroupFile::Serialize(tree, windows); }

    // The texts of every node and its device, in tree order (a channel's number is left out: a
    // save numbers channels by their place).
    std::string Texts() const {
        std::string out;
        AppendTexts(tree.root.get(), 0, out);
        return out;
    }

    static void AppendTexts(const _stTreeNodeInfo* node, int depth, std::string& out) {
        for (; node; node = node->nextSibling.get()) {
            out += std::to_string(depth) + ':' + std::to_string(node->type) + ':' + node->Name() + '\n';
            if (CDevice* d = node->type == TREE_NODE_DEVICE ? node->device : nullptr) {
                const kv::DeviceRecord& r = d->Stored();
                for (const char* text : {r.GetName(), r.GetAddress(), r.GetAddress2(), r.GetUserName(),
                                         r.GetPassword(), d->GetDevNumId(), d->GetSoftVersion()})
                    (out += text) += '|';
                if (auto* relay = d->As<kv::IPlatformRelay>()) out += relay->GetDevNum(nullptr);
                out += '\n';
            }
            AppendTexts(node->firstChild.get(), depth + 1, out);
        }
    }

    CDeviceTree tree;
    CDeviceList devices;
    CVideoWindowSlots windows;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kv::DeviceFactory factory;
    static const bool registered = kv::RegisterAllFamilies(factory);
    (void)registered;
    std::error_code ec;
    std::filesystem::remove(kvfuzz::ScratchDir() + "/group.dat" + CGroupFile::kBadSuffix, ec);
    const std::string path = kvfuzz::WriteScratch("group.dat", data, size);

    World first;
    if (first.Load(factory, path).outcome != CGroupFile::Outcome::kLoaded) return 0;
    const std::string text = first.Save();
    kvfuzz::WriteScratch("group.dat", text);
    World second;
    KVFUZZ_CHECK(second.Load(factory, path).outcome == CGroupFile::Outcome::kLoaded);
    KVFUZZ_CHECK_SAME(second.Texts(), first.Texts());
    KVFUZZ_CHECK_SAME(second.Save(), text);
    return 0;
}
