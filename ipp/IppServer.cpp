#include "ipp/IppServer.h"

using namespace Ipp;

IppServer::IppServer(std::shared_ptr<const IppServedMachine> served, const IppServerConfig& config, QObject* parent)
    : QObject(parent), machine(std::move(served), config) {
    connect(&server, &QTcpServer::newConnection, this, &IppServer::accept);
    connect(&machine, &IppSession::send, this, [this](const QByteArray& line) {
        if (!client)
            return;
        client->write(line);
        // Answers to a batch of commands go out together when the batch is
        // read; the others (a move that took its time) at once.
        if (!reading)
            client->flush();
    });
}

bool IppServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server.listen(address, port))
        return true;
    if (error)
        *error = server.errorString();
    return false;
}

void IppServer::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (client) {
            emit logLine(QStringLiteral("refused %1: a client is connected").arg(peer));
            socket->write(ErrorLine(Tag{true, 0},
                                    StandardError(kProtocolError, "Connect",
                                                  QStringLiteral("another client is connected"))));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        emit logLine(QStringLiteral("client %1 connected").arg(peer));
        client = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        reader = LineReader();
        connect(socket, &QTcpSocket::readyRead, this, &IppServer::readClient);
        connect(socket, &QTcpSocket::disconnected, this, &IppServer::dropClient);
    }
}

void IppServer::readClient() {
    QTcpSocket* socket = client;
    if (!socket)
        return;
    reader.feed(socket->readAll());
    reading = true;
    while (client == socket) {
        const std::optional<LineReader::Line> line = reader.next();
        if (!line)
            break;
        machine.receive(*line);
    }
    reading = false;
    if (client == socket)
        socket->flush();
}

void IppServer::dropClient() {
    QTcpSocket* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != client)
        return;
    const bool moving = machine.moving();
    machine.disconnectClient();
    emit logLine(moving ? QStringLiteral("client disconnected during a move; the machine stopped")
                        : QStringLiteral("client disconnected"));
    client = nullptr;
    socket->deleteLater();
}
