/*
 * Settings answer at once, while credentials answer through the clock. Both use maps keyed by a
 * pair of names, so the same key in two stores stays separate.
 */
#include "support/client/FakeStorage.h"

namespace quillo::test {

std::optional<std::string> FakeSettings::value(const std::string& store, const std::string& key) const
{
    auto it = m_values.find({ store, key });
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool FakeSettings::setValue(const std::string& store, const std::string& key, const std::string& value)
{
    // Failure affects writes only; value() still finds what was stored earlier.
    if (m_failing)
        return false;
    m_values[{ store, key }] = value;
    return true;
}

void FakeCredentials::read(
    const std::string& service, const std::string& account, std::function<void(std::optional<std::string>)> done)
{
    // Looked up at the call, not when the answer arrives: a setSecret() made in between does not
    // change what done receives.
    std::optional<std::string> found = m_failing ? std::nullopt : secret(service, account);
    m_clock.post([done = std::move(done), found] {
        if (done)
            done(found);
    });
}

void FakeCredentials::write(
    const std::string& service, const std::string& account, const std::string& secretText, std::function<void(bool)> done)
{
    // Counted before the outcome is known, so failed attempts are included.
    ++m_writeAttempts;
    bool ok = !m_failing;
    // Stored at once, so secret() shows the new text before done has run.
    if (ok)
        m_secrets[{ service, account }] = secretText;
    m_clock.post([done = std::move(done), ok] {
        if (done)
            done(ok);
    });
}

std::optional<std::string> FakeCredentials::secret(const std::string& service, const std::string& account) const
{
    auto it = m_secrets.find({ service, account });
    if (it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

void FakeCredentials::setSecret(const std::string& service, const std::string& account, std::string secretText)
{
    m_secrets[{ service, account }] = std::move(secretText);
}

} // namespace quillo::test
