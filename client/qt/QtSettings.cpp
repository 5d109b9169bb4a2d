/*
 * Opens a fresh QSettings for each read or write, so the folder is the only state kept between
 * calls.
 */
#include "qt/QtSettings.h"

#include <QSettings>

#include <memory>

namespace quillo {

namespace {

std::unique_ptr<QSettings> open(const QString& folder, const std::string& store)
{
    QString name = QString::fromStdString(store);
    if (folder.isEmpty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillo"), name);
    return std::make_unique<QSettings>(folder + QLatin1Char('/') + name + QStringLiteral(".ini"), QSettings::IniFormat);
}

} // namespace

std::optional<std::string> QtSettings::value(const std::string& store, const std::string& key) const
{
    auto settings = open(m_folder, store);
    QVariant stored = settings->value(QString::fromStdString(key));
    // An invalid QVariant means the key is absent, which keeps a missing value distinct from a
    // stored empty string.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString().toStdString();
}

bool QtSettings::setValue(const std::string& store, const std::string& key, const std::string& value)
{
    auto settings = open(m_folder, store);
    settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
    // The write is flushed before the status is read, since a failure to save shows up only once
    // it has been attempted.
    settings->sync();
    return settings->status() == QSettings::NoError && settings->isWritable();
}

} // namespace quillo
