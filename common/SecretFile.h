// The token secret that quillo-web and quillo-conference share: a file of random bytes.
#pragma once

#include <filesystem>
#include <vector>

namespace quillo {

inline constexpr std::size_t kSecretBytes = 32;
inline constexpr std::size_t kMinSecretBytes = 16;

// Reads the secret at `path`. When the file does not exist it is created first, atomically
// (written under a temporary name, then linked into place, so two servers starting together
// end up with the same bytes), with kSecretBytes random bytes and permissions 0600; missing
// parent folders are created (0700). Throws std::runtime_error with the path and the reason
// when the file cannot be read or created, or holds fewer than kMinSecretBytes bytes.
std::vector<unsigned char> loadOrCreateSecret(const std::filesystem::path& path);

} // namespace quillo
