#pragma once
// QtCredentials: the protected credential storage through qtkeychain (Keychain, Keystore, the
// Secret Service). Nothing falls back to plain files. Where no credential service answers, the
// operation reports failure — after kGiveUpMs at the latest, so a silent service cannot keep a
// caller waiting.

#include "platform/Storage.h"

namespace quillo {

class QtCredentials final : public Credentials {
public:
    static constexpr int kGiveUpMs = 5000;

    void read(
        const std::string& service, const std::string& account, std::function<void(std::optional<std::string>)> done) override;
    void write(const std::string& service, const std::string& account, const std::string& secret,
        std::function<void(bool)> done) override;
};

} // namespace quillo
