/*
 * Seals and opens short secrets with libsodium secretbox under a 32-byte key kept in a per-user
 * file. LoadKey loads the key lazily on the first Seal or Open and caches it in the object. Only
 * Seal may create the key file; Open never does. Sealed text is the prefix followed by standard
 * Base64 of the nonce, MAC and ciphertext. IsSealed tells it from a plain value by the prefix
 * alone.
 */
#include "hub/stores/SecretBox.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace kv {

namespace {

bool SodiumReady() {
    // sodium_init runs once per process. Static local initialisation is thread-safe in C++, and a
    // failed init stays cached, so every later LoadKey also fails.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// For example, "/home/u/.config/kelvane/secret.key" gives "/home/u/.config/kelvane", and a path
// without a slash gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string SecretBox::DefaultKeyFile() {
    std::string base;
    // XDG_CONFIG_HOME is used only when it holds an absolute path. Otherwise the key goes under
    // HOME plus "/.config", or under /tmp when HOME is unset or empty.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    return base + "/kelvane/secret.key";
}

SecretBox::SecretBox(std::string keyFile) : keyFile_(std::move(keyFile)) {}

bool SecretBox::IsSealed(std::string_view value) {
    // The value must be strictly longer than the prefix, so "DPX1:" alone counts as a plain value.
    return value.size() > sizeof kPrefix - 1 && value.substr(0, sizeof kPrefix - 1) == kPrefix;
}

// A cached key is returned at once. An existing file must hold exactly 32 bytes; a file of another
// size is logged and left alone, never replaced. Any read failure other than a missing file, or a
// missing file with create false, gives false.
bool SecretBox::LoadKey(bool create) {
    if (haveKey_) return true;
    if (!SodiumReady()) return false;
    const StoreBytes read = ReadStoreFile(keyFile_, 4096);
    if (read.result == StoreRead::kOk) {
        if (read.bytes.size() != key_.size()) {
            LogLine("secret key file %s has %zu bytes instead of %zu: not used", keyFile_.c_str(),
                    read.bytes.size(), key_.size());
            return false;
        }
        std::copy(read.bytes.begin(), read.bytes.end(), key_.begin());
        haveKey_ = true;
        return true;
    }
    if (read.result != StoreRead::kMissing || !create) {
        if (read.result != StoreRead::kMissing)
            LogLine("secret key file %s is %s", keyFile_.c_str(), DescribeStoreRead(read).c_str());
        return false;
    }
    // A complete key is written under another name and linked into place: link() fails when
    // another process made the key first, and then that key is the one used.
    const std::string folder = FolderOf(keyFile_);
    // MakeDirs builds the parent folders, then mkdir makes the last folder with mode 0700. An
    // already existing folder is accepted as it is.
    if (!MakeDirs(FolderOf(folder)) || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        LogLine("secret key folder %s cannot be created (errno %d)", folder.c_str(), errno);
        return false;
    }
    std::array<unsigned char, 32> fresh{};
    crypto_secretbox_keygen(fresh.data());
    const std::string temp = keyFile_ + ".new";
    ::unlink(temp.c_str());
    if (!WriteFileAtomic(temp, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()),
                         kSecretFileMode))
        return false;
    const int linked = ::link(temp.c_str(), keyFile_.c_str());
    // errno is saved right after link, because the unlink that follows can change it.
    const int err = errno;
    ::unlink(temp.c_str());
    sodium_memzero(fresh.data(), fresh.size());
    if (linked != 0 && err != EEXIST) {
        LogLine("secret key file %s cannot be created (errno %d)", keyFile_.c_str(), err);
        return false;
    }
    // The key is read back from the file in both cases, so the key used is whichever one landed at
    // keyFile_, and its 32-byte size is checked too.
    return LoadKey(false);
}

std::string SecretBox::Seal(std::string_view plain) {
    if (!LoadKey(true)) return {};
    // The box is nonce (24), MAC (16), then ciphertext. An 8-byte password gives 48 bytes, which
    // is 64 Base64 characters, or 69 with the prefix. Each call draws a fresh nonce, so the same
    // password seals differently each time.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key_.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // ENCODED_LEN counts the closing zero that bin2base64 writes; this resize drops it.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return std::string(kPrefix) + text;
}

std::optional<std::string> SecretBox::Open(std::string_view sealed) {
    if (!IsSealed(sealed) || !LoadKey(false)) return std::nullopt;
    const std::string_view b64 = sealed.substr(sizeof kPrefix - 1);
    // Base64 decodes to fewer bytes than its text length, so b64.size() bytes are enough room.
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    // Fewer than 40 decoded bytes (nonce plus MAC) cannot be a box, and this test keeps the
    // subtractions below from wrapping.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const unsigned char* nonce = box.data();
    const std::size_t sealedLen = len - crypto_secretbox_NONCEBYTES;
    std::string plain(sealedLen - crypto_secretbox_MACBYTES, '\0');
    // Verification fails for a different key or any changed byte, and nothing is returned. A box
    // of exactly 40 bytes opens to an empty string.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, sealedLen, nonce, key_.data()) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace kv
