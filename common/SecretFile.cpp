/*
 * Loads a secret from disk, making one from OpenSSL's random bytes when the path has none.
 * loadOrCreateSecret reads, creates if the file was absent, then reads again, so what it returns
 * comes from the file itself even if another process made it. Problems end in fail(), which throws
 * with the path.
 */
#include "common/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int error)
{
    throw std::runtime_error(
        "secret file " + path.string() + ": " + what + (error ? ": " + std::string(std::strerror(error)) : ""));
}

// False means only that the file does not exist; other failures throw, so that an unreadable
// secret is not taken for a missing one.
bool readSecret(const std::filesystem::path& path, std::vector<unsigned char>& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        fail(path, "cannot open", errno);
    }
    out.clear();
    unsigned char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so the read's value is kept first.
            int error = errno;
            ::close(fd);
            fail(path, "cannot read", error);
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
        // Checked after each block: 65536 bytes pass, 65537 do not.
        if (out.size() > 1 << 16) {
            ::close(fd);
            fail(path, "larger than 64 KiB, not a secret file", 0);
        }
    }
    ::close(fd);
    return true;
}

void createSecret(const std::filesystem::path& path)
{
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            fail(path, "cannot create its folder: " + ec.message(), 0);
    }
    unsigned char bytes[kSecretBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        fail(path, "no random bytes available", 0);

    std::filesystem::path temporary = path;
    temporary += ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(temporary, "cannot create", errno);
    ::fchmod(fd, 0600);
    // A short write counts as failure, and fsync comes before the link so that the final name is
    // given to bytes already flushed.
    bool written = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        fail(temporary, "cannot write", error);
    }
    // link() fails with EEXIST when another process won the race; its file is then the secret.
    int linked = ::link(temporary.c_str(), path.c_str());
    error = errno;
    ::unlink(temporary.c_str());
    // EEXIST is no error here: the caller reads the path again and gets the other process's bytes.
    if (linked != 0 && error != EEXIST)
        fail(path, "cannot create", error);
}

} // namespace

std::vector<unsigned char> loadOrCreateSecret(const std::filesystem::path& path)
{
    std::vector<unsigned char> secret;
    if (!readSecret(path, secret)) {
        createSecret(path);
        if (!readSecret(path, secret))
            fail(path, "vanished right after it was created", 0);
    }
    if (secret.size() < kMinSecretBytes)
        fail(path,
            "holds " + std::to_string(secret.size()) + " bytes, at least " + std::to_string(kMinSecretBytes) + " are needed", 0);
    return secret;
}

} // namespace quillo
