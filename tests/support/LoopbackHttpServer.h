// A web server on this machine's loopback address for tests: it answers every request with the response the test
// set (status, headers, body, or fewer body bytes than it announced) and keeps each request's head.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackHttpServer
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The Content-Length announced; the body's size when -1, none at all (the body ends with the connection)
        // when -2. A larger one with the connection closed after the body is a transfer cut short.
        qint64 announcedLength = -1;
    };

    LoopbackHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    m_requests.append(buffer->left(end));
                    buffer->clear();
                    answer(socket);
                });
            }
        });
    }

    // "http://127.0.0.1:<port>/"
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    void setResponse(const Response &response) { m_response = response; }
    // The request lines and headers received so far, oldest first.
    QList<QByteArray> requests() const { return m_requests; }
    // The path of the request line of a request head.
    static QByteArray path(const QByteArray &head) { return head.split('\n').first().split(' ').value(1); }
    static QByteArray header(const QByteArray &head, const QByteArray &name)
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.status) + " Answer\r\n";
        const qint64 length = m_response.announcedLength >= 0 ? m_response.announcedLength : m_response.body.size();
        if (m_response.announcedLength != -2)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto &[name, value] : m_response.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n");
        socket->write(m_response.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Response m_response;
    QList<QByteArray> m_requests;
};
