/*
 * Hashes and verifies passwords with libsodium's Argon2id, letting only a fixed number of
 * computations run at once. Each computation first takes a slot from a shared semaphore and waits
 * while none is free. The constructor hashes random bytes once, and that hash later stands in
 * wherever there is no usable stored one.
 */
#include "web/PasswordHasher.h"

#include <algorithm>
#include <stdexcept>

#include <sodium.h>

namespace quillo::web {

namespace {

// libsodium wants a pointer even for an empty password; a view of nothing may not have one.
const char* bytesOf(std::string_view text)
{
    return text.empty() ? "" : text.data();
}

class Slot {
public:
    explicit Slot(std::counting_semaphore<PasswordHasher::kMaxSlots>& semaphore)
        : m_semaphore(semaphore)
    {
        m_semaphore.acquire();
    }
    ~Slot() { m_semaphore.release(); }
    // A copy would release the same slot twice and raise the limit.
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::counting_semaphore<PasswordHasher::kMaxSlots>& m_semaphore;
};

} // namespace

// The clamp turns 0 into 1 and 100 into 64. With no slot the hash() call below would wait forever.
// m_slots must stay declared before m_free, which is built from it.
PasswordHasher::PasswordHasher(int slots)
    : m_slots(std::clamp(slots, 1, kMaxSlots))
    , m_free(m_slots)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    m_dummyHash = hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
}

std::string PasswordHasher::hash(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    Slot slot(m_free);
    if (crypto_pwhash_str_alg(out, bytesOf(password), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("Argon2id hashing failed (out of memory)");
    return out;
}

bool PasswordHasher::verify(std::string_view storedHash, std::string_view password)
{
    // Anything that is not an Argon2id string (the reserved account's "!") never verifies.
    if (!storedHash.starts_with("$argon2id$") || storedHash.size() >= crypto_pwhash_STRBYTES) {
        // Must run before this method takes a Slot: verifyDummy() takes its own, and with one slot
        // in all the second would never come.
        verifyDummy(password);
        return false;
    }
    // The size check above leaves at least one zero byte after the copy, the terminator libsodium
    // reads up to.
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(storedHash.begin(), storedHash.end(), stored);
    Slot slot(m_free);
    return crypto_pwhash_str_verify(stored, bytesOf(password), password.size()) == 0;
}

void PasswordHasher::verifyDummy(std::string_view password)
{
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(m_dummyHash.begin(), m_dummyHash.end(), stored);
    Slot slot(m_free);
    [[maybe_unused]] bool matched = crypto_pwhash_str_verify(stored, bytesOf(password), password.size()) == 0;
}

} // namespace quillo::web
