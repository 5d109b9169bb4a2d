#pragma once
// Local storage: a named key-value settings store and the protected credential storage.

#include <functional>
#include <optional>
#include <string>

namespace quillo {

class Settings {
public:
    virtual ~Settings() = default;
    virtual std::optional<std::string> value(const std::string& store, const std::string& key) const = 0;
    // Returns false when the value could not be stored.
    virtual bool setValue(const std::string& store, const std::string& key, const std::string& value) = 0;
};

// Passwords live only here (the platform keychain). Every operation completes through its
// callback on the event loop; failures are reported there, never thrown.
class Credentials {
public:
    virtual ~Credentials() = default;
    virtual void read(
        const std::string& service, const std::string& account, std::function<void(std::optional<std::string> secret)> done)
        = 0;
    virtual void write(
        const std::string& service, const std::string& account, const std::string& secret, std::function<void(bool ok)> done)
        = 0;
};

} // namespace quillo
