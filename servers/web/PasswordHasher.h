// Argon2id password hashes (libsodium, interactive limits: 2 passes over 64 MiB). At most
// `slots` hashes run at once, so a burst of logins cannot take the machine's memory.
#pragma once

#include <semaphore>
#include <string>
#include <string_view>

namespace quillo::web {

class PasswordHasher {
public:
    static constexpr int kMaxSlots = 64;

    explicit PasswordHasher(int slots);

    // Throws std::runtime_error when libsodium cannot hash (out of memory).
    std::string hash(std::string_view password);
    bool verify(std::string_view storedHash, std::string_view password);
    // Spends the time of one verification and fails: for logins of unknown or reserved names,
    // so that a refusal takes as long whatever its reason.
    void verifyDummy(std::string_view password);

    int slots() const { return m_slots; }

private:
    int m_slots;
    std::counting_semaphore<kMaxSlots> m_free;
    std::string m_dummyHash;
};

} // namespace quillo::web
