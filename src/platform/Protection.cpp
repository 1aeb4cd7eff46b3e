/*
 * Encrypts and decrypts small byte strings with AES-256-GCM under a per-user 32-byte key file,
 * protection.key, in the SettingsStore folder. protect loads the key and creates it when absent,
 * while unprotect only loads it, so decryption never makes a key. readKey refuses any file that is
 * not this user's private regular file of exactly the key size. createKey writes a random key to a
 * temporary file and hard-links it into place. Crypto++ exceptions become nullopt.
 */
#include "platform/Protection.h"

#include "platform/Files.h"
#include "platform/SettingsStore.h"

#include <crypto++/aes.h>
#include <crypto++/gcm.h>
#include <crypto++/osrng.h>
#include <crypto++/secblock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 12;
constexpr size_t kTagBytes = 16;
// The version byte, IV and tag add 29 bytes to every plaintext, so 10 plain bytes protect to 39.
constexpr size_t kOverheadBytes = 1 + kIvBytes + kTagBytes;

using Key = CryptoPP::SecByteBlock;

// Retries writes interrupted by a signal and carries on after partial writes. A zero-byte write
// counts as failure, so the loop cannot spin.
bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the key, refusing a file that is not a plain file of this user that only this user may read.
std::optional<Key> readKey(const std::string& path, int& openError)
{
    // O_NOFOLLOW makes open fail on a symbolic link, so the checks below apply to the file itself.
    // openError is reported so that loadKey can tell a missing file (ENOENT) from other failures.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        openError = errno;
        return std::nullopt;
    }
    openError = 0;
    struct stat st {};
    Key key(kKeyBytes);
    // Requires a regular file owned by the effective user, with no group or other permission bits
    // and a size of exactly 32 bytes. A read error, or end of file before 32 bytes, also fails.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && st.st_size == static_cast<off_t>(kKeyBytes);
    size_t got = 0;
    while (ok && got < kKeyBytes) {
        ssize_t n = ::read(fd, key.data() + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return key;
}

// Writes a fresh key under a temporary name and links it into place, so that no one ever sees a partial key
// and two processes that race both end up with the one that won.
bool createKey(const std::string& folder, const std::string& path)
{
    std::string temp;
    int fd = openUniqueTempFile(folder, ".protection-", temp);
    if (fd < 0)
        return false;
    Key key(kKeyBytes);
    CryptoPP::AutoSeededRandomPool rng;
    rng.GenerateBlock(key.data(), key.size());
    bool ok = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link fails with EEXIST when another process placed its key first, and that still counts as
    // success. The caller rereads the file, so both processes use the winner's key. The temporary
    // name is removed either way.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(temp.c_str());
    return ok;
}

std::optional<Key> loadKey(bool createMissing)
{
    std::optional<std::string> folder = SettingsStore::folder();
    if (!folder)
        return std::nullopt;
    std::string path = *folder + "/protection.key";
    int openError = 0;
    std::optional<Key> key = readKey(path, openError);
    // Only a missing file leads to creation. An existing file that is refused or unreadable gives
    // nullopt and is never replaced.
    if (key || openError != ENOENT || !createMissing)
        return key;
    if (!createKey(*folder, path))
        return std::nullopt;
    // Rereads the file instead of using the generated key, so that racing creators agree on the
    // linked file.
    return readKey(path, openError);
}

}  // namespace

std::optional<std::string> protectionKeyPath()
{
    std::optional<std::string> folder = SettingsStore::folder();
    if (!folder)
        return std::nullopt;
    return *folder + "/protection.key";
}

std::optional<std::vector<uint8_t>> protect(std::span<const uint8_t> plain)
{
    try {
        std::optional<Key> key = loadKey(true);
        if (!key)
            return std::nullopt;
        // Layout: out[0] is the version, then the IV, then ciphertext the size of the plaintext,
        // then the tag at the end.
        std::vector<uint8_t> out(kOverheadBytes + plain.size());
        out[0] = kVersion;
        uint8_t* iv = out.data() + 1;
        uint8_t* cipher = iv + kIvBytes;
        uint8_t* tag = cipher + plain.size();
        CryptoPP::AutoSeededRandomPool rng;
        rng.GenerateBlock(iv, kIvBytes);
        CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
        gcm.SetKeyWithIV(key->data(), key->size(), iv, kIvBytes);
        // The version byte goes in as one byte of authenticated data, so a changed version fails
        // verification.
        gcm.EncryptAndAuthenticate(cipher, tag, kTagBytes, iv, kIvBytes, out.data(), 1, plain.data(), plain.size());
        return out;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> unprotect(std::span<const uint8_t> protectedBytes)
{
    // Input too short to hold the fixed overhead, or with an unknown version, fails before the key
    // file is touched.
    if (protectedBytes.size() < kOverheadBytes || protectedBytes[0] != kVersion)
        return std::nullopt;
    try {
        // Passes false, so decrypting never creates a key; a missing key file just gives nullopt.
        std::optional<Key> key = loadKey(false);
        if (!key)
            return std::nullopt;
        size_t plainSize = protectedBytes.size() - kOverheadBytes;
        const uint8_t* iv = protectedBytes.data() + 1;
        const uint8_t* cipher = iv + kIvBytes;
        const uint8_t* tag = cipher + plainSize;
        std::vector<uint8_t> plain(plainSize);
        CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
        gcm.SetKeyWithIV(key->data(), key->size(), iv, kIvBytes);
        if (!gcm.DecryptAndVerify(plain.data(), tag, kTagBytes, iv, kIvBytes, protectedBytes.data(), 1, cipher,
                                  plainSize))
            return std::nullopt;
        return plain;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

}  // namespace plat
