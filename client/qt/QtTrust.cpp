/*
 * Adds the certificates of a PEM file to the process-wide TLS default; a failure returns before
 * that default is touched. Call it before opening connections, which take their settings from the
 * default when they are made.
 */
#include "qt/QtTrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace quillo {

bool trustExtraCaFile(const std::string& path, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        error = path + ": no PEM certificate in it";
        return false;
    }
    // This is a copy, so the additions count only once it is set back.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace quillo
