#pragma once
// QtSettings: the local settings stores on QSettings, one store per name (the login screen's is
// "VideoCallSettings"). By default they live where the platform keeps an application's
// settings; a folder may be given instead (tests, portable runs), holding <store>.ini files.

#include "platform/Storage.h"

#include <QString>

namespace quillo {

class QtSettings final : public Settings {
public:
    explicit QtSettings(QString folder = {})
        : m_folder(std::move(folder))
    {
    }

    std::optional<std::string> value(const std::string& store, const std::string& key) const override;
    bool setValue(const std::string& store, const std::string& key, const std::string& value) override;

private:
    QString m_folder;
};

} // namespace quillo
