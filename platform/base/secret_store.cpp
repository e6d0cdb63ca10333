/*
 * Seals short strings with libsodium's secretbox and opens them again under a key that lives on
 * disk. SealSecret gets the folder from SecretKeyDir, tries ReadKey, falls back to CreateKey, and
 * then encrypts and encodes; OpenSecret runs the same steps backwards but has no path to
 * CreateKey. Both ask SodiumReady before they use the library. Calls share just the override
 * folder, guarded by its mutex, and the remembered result of starting libsodium.
 */
#include "platform/base/secret_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr char kKeyFile[] = "secret.key";
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

std::mutex& OverrideMutex() {
    static std::mutex m;
    return m;
}
std::string& OverrideDir() {
    static std::string dir;
    return dir;
}

bool SodiumReady() {
    // sodium_init returns 1 when the library was already started, for instance by signature.cpp,
    // so anything from 0 up counts as ready. A failure is remembered as well.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Reads the key when the file is ours, a regular file, readable by us only
// and exactly one key long.
bool ReadKey(const std::string& path, unsigned char key[crypto_secretbox_KEYBYTES]) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. The checks below use fstat on
    // the open descriptor, so they hold for the very file that is read, even if the path is
    // renamed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == crypto_secretbox_KEYBYTES;
    if (ok) {
        size_t got = 0;
        // read may deliver fewer bytes than asked for, so the loop goes on until the key is full;
        // end of file or an error leaves got short.
        while (got < crypto_secretbox_KEYBYTES) {
            const ssize_t n = ::read(fd, key + got, crypto_secretbox_KEYBYTES - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == crypto_secretbox_KEYBYTES;
    }
    ::close(fd);
    return ok;
}

bool MakePrivateDirs(const std::string& dir) {
    // Each prefix that ends at a slash is made in turn: "/a/b" gives "/a" at pos 2 and "/a/b" at
    // pos 4. EEXIST also covers a plain file of that name, hence the stat at the end.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a new key file; when another process made one first, that one is used.
bool CreateKey(const std::string& dir, unsigned char key[crypto_secretbox_KEYBYTES]) {
    if (!MakePrivateDirs(dir)) return false;
    const std::string path = dir + "/" + kKeyFile;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // EEXIST also comes up when ReadKey has just rejected the file that is there. It is rejected
    // again here, so sealing fails and the existing file is not replaced.
    if (fd < 0) return errno == EEXIST && ReadKey(path, key);
    crypto_secretbox_keygen(key);
    size_t put = 0;
    while (put < crypto_secretbox_KEYBYTES) {
        const ssize_t n = ::write(fd, key + put, crypto_secretbox_KEYBYTES - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    const bool ok = put == crypto_secretbox_KEYBYTES && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file must not stay: ReadKey would refuse its length and O_EXCL would stop every
    // later attempt to make a new one.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

std::string SecretKeyDir() {
    {
        std::lock_guard<std::mutex> g(OverrideMutex());
        if (!OverrideDir().empty()) return OverrideDir();
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path is ignored, and HOME is tried next.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/gamehall";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/gamehall";
    return std::string();
}

void OverrideSecretKeyDir(const std::string& dir) {
    std::lock_guard<std::mutex> g(OverrideMutex());
    OverrideDir() = dir;
}

bool IsSealedSecret(std::string_view text) {
    return text.substr(0, kSealedPrefix.size()) == kSealedPrefix;
}

bool SealSecret(std::string_view plain, std::string* sealed) {
    if (!sealed || plain.size() > kMaxSecretBytes || !SodiumReady()) return false;
    const std::string dir = SecretKeyDir();
    if (dir.empty()) return false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!ReadKey(dir + "/" + kKeyFile, key) && !CreateKey(dir, key)) return false;
    // Nonce, MAC and ciphertext lie in one buffer: "pw123456" takes 24 + 16 + 8 = 48 bytes, which
    // become 64 Base64 characters.
    std::vector<unsigned char> raw(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(raw.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(raw.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), raw.data(),
                          key);
    sodium_memzero(key, sizeof key);
    std::string text(sodium_base64_encoded_len(raw.size(), kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), kBase64Variant);
    // The encoded length counts a closing NUL, which is cut off here.
    text.resize(std::char_traits<char>::length(text.c_str()));
    *sealed = std::string(kSealedPrefix) + text;
    return true;
}

bool OpenSecret(std::string_view sealed, std::string* plain) {
    if (!plain || !IsSealedSecret(sealed) || !SodiumReady()) return false;
    const std::string_view text = sealed.substr(kSealedPrefix.size());
    constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    std::vector<unsigned char> raw(text.size() / 4 * 3 + 3);
    size_t rawLength = 0;
    // With no end pointer given, trailing characters that are not Base64 make the decoding fail.
    // The lower bound is tested before kOverhead is subtracted, as the unsigned difference would
    // otherwise wrap.
    if (sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), nullptr, &rawLength, nullptr,
                          kBase64Variant) != 0 ||
        rawLength < kOverhead || rawLength - kOverhead > kMaxSecretBytes)
        return false;
    const std::string dir = SecretKeyDir();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (dir.empty() || !ReadKey(dir + "/" + kKeyFile, key)) return false;
    std::string out(rawLength - kOverhead, '\0');
    const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                               raw.data() + crypto_secretbox_NONCEBYTES,
                                               rawLength - crypto_secretbox_NONCEBYTES, raw.data(), key) == 0;
    sodium_memzero(key, sizeof key);
    if (ok) *plain = std::move(out);
    return ok;
}

}  // namespace platform
