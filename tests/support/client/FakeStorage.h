#pragma once
// In-memory settings and credentials. Credentials complete on the clock's next advance and can
// be told to fail, like a device without a credential service.

#include "platform/Storage.h"
#include "support/client/ManualClock.h"

#include <map>
#include <string>
#include <utility>

namespace quillo::test {

class FakeSettings final : public Settings {
public:
    std::optional<std::string> value(const std::string& store, const std::string& key) const override;
    bool setValue(const std::string& store, const std::string& key, const std::string& value) override;

    void setFailing(bool failing) { m_failing = failing; }
    const std::map<std::pair<std::string, std::string>, std::string>& all() const { return m_values; }

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
    bool m_failing { false };
};

class FakeCredentials final : public Credentials {
public:
    explicit FakeCredentials(ManualClock& clock)
        : m_clock(clock)
    {
    }

    void read(
        const std::string& service, const std::string& account, std::function<void(std::optional<std::string>)> done) override;
    void write(const std::string& service, const std::string& account, const std::string& secret,
        std::function<void(bool)> done) override;

    // While failing, reads find nothing and writes report failure and store nothing.
    void setFailing(bool failing) { m_failing = failing; }
    std::optional<std::string> secret(const std::string& service, const std::string& account) const;
    void setSecret(const std::string& service, const std::string& account, std::string secret);
    int writeAttempts() const { return m_writeAttempts; }

private:
    ManualClock& m_clock;
    std::map<std::pair<std::string, std::string>, std::string> m_secrets;
    bool m_failing { false };
    int m_writeAttempts { 0 };
};

} // namespace quillo::test
