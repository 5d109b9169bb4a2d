#pragma once
// QtLifecycle: the application state as activate/deactivate notices, keep-awake through the
// desktop's screensaver inhibition on D-Bus where one answers (best effort, silently nothing
// elsewhere), quitting, the CPU architecture (or the one the command line asks to report, so that
// an ARM device's sleep and wake can be tried on any machine), and the launch parameters the
// command line gave.

#include "platform/Lifecycle.h"

#include <map>
#include <memory>
#include <optional>

class QObject;

namespace quillo {

class QtLifecycle final : public Lifecycle {
public:
    explicit QtLifecycle(std::map<std::string, std::string> launchParameters = {}, std::string architecture = {});
    ~QtLifecycle() override;

    void setKeepAwake(bool keepAwake) override;
    void quit() override;
    std::string cpuArchitecture() const override;
    std::map<std::string, std::string> launchParameters() const override { return m_parameters; }

    // "ARM" for the arm family, otherwise Qt's name of the architecture.
    static std::string architectureName(const std::string& qtArchitecture);

private:
    std::unique_ptr<QObject> m_context;
    std::map<std::string, std::string> m_parameters;
    std::string m_architecture; // "" = the machine's
    bool m_active { true };
    std::optional<unsigned> m_inhibitCookie;
};

} // namespace quillo
