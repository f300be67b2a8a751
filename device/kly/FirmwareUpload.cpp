/*
 * Uploads a firmware file through a device's IFirmwareUpdate interface: the whole file is read
 * into memory, split into numbered pieces, and framed by begin and end requests that carry the
 * file name. Progress is reported after each accepted piece, and the result records how far the
 * upload got.
 */
#include "device/kly/FirmwareUpload.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sdk/klydecodekit/KlyRecords.h"

namespace kv {

// The encoder must produce exactly the 72 bytes that the returned array holds.
static_assert(KlyUpdateRequest::kSize == 72);

std::array<std::uint8_t, 72> FirmwareRequest(const std::string& name, std::uint8_t phase) {
    KlyUpdateRequest req;
    req.phase = phase;
    // At most one byte less than the name field is copied, so a longer name is cut.
    std::copy_n(name.begin(), std::min(name.size(), req.fileName.size() - 1), req.fileName.begin());
    return EncodeUpdateRequest(req);
}

FirmwareUploadResult UploadFirmware(CDevice& device, const std::string& path,
                                    const std::function<void(std::size_t, std::size_t)>& progress,
                                    const DeviceFactory& factory) {
    FirmwareUploadResult result;
    auto* firmware = device.As<IFirmwareUpdate>();
    // Both checks must pass: the device must offer the interface, and its family must claim
    // firmware update in the factory.
    if (!firmware || !factory.Has(device.GetDeviceType(), kCapFirmwareUpdate)) {
        result.error = "this kind of device takes no firmware update";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "cannot read " + path;
        return result;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t piece = KlyPieceHeader::kPieceSize;
    // Ceiling division: a 2500-byte file in 1000-byte pieces gives 3 pieces, the last one 500
    // bytes.
    const std::size_t count = (file.size() + piece - 1) / piece;
    // Piece numbers are 16 bits.
    if (file.empty() || count > 0xFFFF) {
        result.error = file.empty() ? "the firmware file is empty" : "the firmware file is too large";
        return result;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    // Phase 1 opens the upload before any piece is sent.
    if (!firmware->UpdateRequest(0, FirmwareRequest(name, 1).data())) {
        result.error = "the device refused the update";
        return result;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * piece;
        const std::size_t length = std::min(piece, file.size() - offset);
        const auto header =
            EncodePieceHeader({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(length)});
        if (!firmware->UpdateFile(0, header.data(), file.data() + offset)) {
            // No end request: it would ask the device to take a partial image.
            result.error = "the device refused piece " + std::to_string(i);
            return result;
        }
        // Bytes and pieces count only what the device accepted, so a failed result still shows how
        // far the upload went.
        result.bytes += length;
        ++result.pieces;
        if (progress) progress(result.bytes, file.size());
    }
    // Phase 0 closes the upload once every piece has been accepted.
    if (!firmware->UpdateRequest(0, FirmwareRequest(name, 0).data())) {
        result.error = "the device did not accept the finished upload";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kv
