#pragma once
// QtLifecycle: the application state as activate/deactivate notices, keep-awake through the
// desktop's screensaver inhibition on D-Bus where one answers (best effort, silently nothing
// elsewhere), quitting, the CPU architecture, and the launch parameters of the command line
// (--name value or --name=value).

#include "platform/Lifecycle.h"

#include <QStringList>

#include <memory>
#include <optional>

class QObject;

namespace quillo {

class QtLifecycle final : public Lifecycle {
public:
    explicit QtLifecycle(const QStringList& arguments);
    ~QtLifecycle() override;

    void setKeepAwake(bool keepAwake) override;
    void quit() override;
    std::string cpuArchitecture() const override;
    std::map<std::string, std::string> launchParameters() const override { return m_parameters; }

    // "ARM" for the arm family, otherwise Qt's name of the architecture.
    static std::string architectureName(const std::string& qtArchitecture);
    static std::map<std::string, std::string> parseParameters(const QStringList& arguments);

private:
    std::unique_ptr<QObject> m_context;
    std::map<std::string, std::string> m_parameters;
    bool m_active { true };
    std::optional<unsigned> m_inhibitCookie;
};

} // namespace quillo
