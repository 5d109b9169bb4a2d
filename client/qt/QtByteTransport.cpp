/*
 * Carries one connection's bytes between a socket and a listener. connect() drops any earlier
 * socket, wires a new plain or TLS one and starts it; from then on the socket's signals drive the
 * listener. All those signals go through m_context, so detach() can silence a socket before it is
 * aborted or closed. m_ready holds back reads and writes until the connection, and with TLS the
 * handshake, is complete.
 */
#include "qt/QtByteTransport.h"

#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace quillo {

QtByteTransport::QtByteTransport()
    : m_context(new QObject)
{
}

QtByteTransport::~QtByteTransport()
{
    // Detached first, so that the abort below cannot call a listener that may already be gone. The
    // socket is a child of m_context and is deleted with it, once the event loop runs again.
    detach();
    if (m_socket)
        m_socket->abort();
    m_context->deleteLater();
}

void QtByteTransport::connect(const std::string& host, std::uint16_t port, bool tls, Listener& listener)
{
    // The old socket is cut off before its abort; its disconnected signal would otherwise end up
    // in closed() and be reported as the end of the new attempt.
    detach();
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_listener = &listener;
    m_tls = tls;
    m_ready = false;
    m_reported = false;
    QSslSocket* secure = nullptr;
    if (tls) {
        secure = new QSslSocket(m_context);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        secure->setSslConfiguration(configuration);
        secure->setPeerVerifyName(QString::fromStdString(host));
        m_socket = secure;
    } else {
        m_socket = new QTcpSocket(m_context);
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QTcpSocket* socket = m_socket;
    if (secure) {
        QObject::connect(secure, &QSslSocket::encrypted, m_context, [this] {
            m_ready = true;
            m_listener->onTransportConnected();
        });
        // No error is ignored: a certificate that does not verify ends the connect before any
        // byte of RTMP is sent.
        QObject::connect(secure, &QSslSocket::sslErrors, m_context, [this, secure](const QList<QSslError>&) {
            detach(); // the abort's own reports say less
            secure->abort();
            closed(kUntrustedCertificate);
        });
    } else {
        QObject::connect(socket, &QTcpSocket::connected, m_context, [this] {
            m_ready = true;
            m_listener->onTransportConnected();
        });
    }
    QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, socket] {
        // The bytes are taken from the socket even when they are then dropped, as they are before
        // m_ready is set and after closed() has cleared it.
        const QByteArray bytes = socket->readAll();
        if (!m_ready || bytes.isEmpty())
            return;
        m_listener->onTransportBytes(std::span<const std::byte>(
            reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    });
    // With TLS, bytesWritten tells of plain data, so encryptedBytesWritten is used to follow what
    // really left for the network.
    if (secure)
        QObject::connect(secure, &QSslSocket::encryptedBytesWritten, m_context, [this] { m_listener->onTransportWritten(); });
    else
        QObject::connect(socket, &QTcpSocket::bytesWritten, m_context, [this] { m_listener->onTransportWritten(); });
    QObject::connect(
        socket, &QTcpSocket::disconnected, m_context, [this, socket] { closed(socket->errorString().toStdString()); });
    QObject::connect(
        socket, &QTcpSocket::errorOccurred, m_context, [this, socket] { closed(socket->errorString().toStdString()); });
    if (secure)
        secure->connectToHostEncrypted(QString::fromStdString(host), port);
    else
        m_socket->connectToHost(QString::fromStdString(host), port);
}

void QtByteTransport::closed(const std::string& description)
{
    // One failure can raise both errorOccurred and disconnected; the first to come gives the
    // description and the second stops here until connect() resets m_reported.
    if (m_reported)
        return;
    m_reported = true;
    // Both flags are set before the call, because the listener may start a new connect() from
    // inside it.
    m_ready = false;
    m_listener->onTransportClosed(description);
}

bool QtByteTransport::connected() const
{
    return m_socket && m_ready && m_socket->state() == QAbstractSocket::ConnectedState;
}

void QtByteTransport::write(std::span<const std::byte> bytes)
{
    if (connected())
        m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

std::size_t QtByteTransport::queued() const
{
    if (!m_socket)
        return 0;
    // Under TLS, data waits in two places: plain bytes not yet encrypted and encrypted bytes not
    // yet sent. With 300 of the first and 1000 of the second this gives 1300.
    if (m_tls)
        return static_cast<std::size_t>(
            static_cast<const QSslSocket*>(m_socket)->encryptedBytesToWrite() + m_socket->bytesToWrite());
    return static_cast<std::size_t>(m_socket->bytesToWrite());
}

void QtByteTransport::close()
{
    if (!m_socket)
        return;
    // After this the listener hears nothing more, not even onTransportClosed: a caller that closes
    // must do its own clean-up.
    detach();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost(); // what is queued goes out first
    else
        m_socket->abort();
}

void QtByteTransport::detach()
{
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, m_context, nullptr);
}

} // namespace quillo
