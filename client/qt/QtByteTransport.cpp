/*
 * Carries bytes between a TCP socket and one listener, driven by the socket's signals. Each
 * connect() replaces the previous socket, and write() drops its bytes unless the connection is up.
 * The destructor, connect() and close() all call detach() before they end a socket, so the
 * listener is not told of a close that its own side asked for.
 */
#include "qt/QtByteTransport.h"

#include <QObject>
#include <QTcpSocket>

namespace quillo {

QtByteTransport::QtByteTransport() : m_context(new QObject) { }

QtByteTransport::~QtByteTransport()
{
    detach();
    if (m_socket)
        m_socket->abort();
    m_context->deleteLater();
}

void QtByteTransport::connect(const std::string& host, std::uint16_t port, Listener& listener)
{
    // Must come before abort(), which can emit disconnected from within the call.
    detach();
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    // Kept as a plain pointer: the listener has to live until the transport is closed, reconnected
    // or destroyed.
    m_listener = &listener;
    m_socket = new QTcpSocket(m_context);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QTcpSocket* socket = m_socket;
    QObject::connect(socket, &QTcpSocket::connected, m_context, [this] { m_listener->onTransportConnected(); });
    QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, socket] {
        const QByteArray bytes = socket->readAll();
        // The span points into a local array, so the listener must copy whatever it wants to keep.
        m_listener->onTransportBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())));
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, m_context, [this] { m_listener->onTransportWritten(); });
    QObject::connect(socket, &QTcpSocket::disconnected, m_context,
        [this, socket] { m_listener->onTransportClosed(socket->errorString().toStdString()); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, m_context,
        [this, socket] { m_listener->onTransportClosed(socket->errorString().toStdString()); });
    m_socket->connectToHost(QString::fromStdString(host), port);
}

bool QtByteTransport::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void QtByteTransport::write(std::span<const std::byte> bytes)
{
    if (connected())
        m_socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

std::size_t QtByteTransport::queued() const
{
    return m_socket ? static_cast<std::size_t>(m_socket->bytesToWrite()) : 0;
}

void QtByteTransport::close()
{
    if (!m_socket)
        return;
    // The socket object stays until the next connect() or the destructor, so queued() still counts
    // what is going out.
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
