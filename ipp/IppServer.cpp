#include "ipp/IppServer.h"

using namespace Ipp;

namespace {

constexpr qint64 kReadChunk = 64 * 1024; // what is read of a client at a time

} // namespace

IppServer::IppServer(std::shared_ptr<const IppServedMachine> served, const IppServerConfig& config,
                     QObject* parent)
    : QObject(parent), machine(std::move(served), config) {
    connect(&server, &QTcpServer::newConnection, this, &IppServer::accept);
    connect(&machine, &IppSession::send, this, &IppServer::answer);
    connect(&machine, &IppSession::accepting, this, &IppServer::pump, Qt::QueuedConnection);
    connect(&machine, &IppSession::note, this, &IppServer::logLine);
    stall.setSingleShot(true);
    connect(&stall, &QTimer::timeout, this, [this] {
        if (client && client->bytesToWrite() >= limits.pauseAbove)
            dropClient(client, QStringLiteral("it took none of its answers for %1 s")
                                   .arg(limits.stallMs / 1000.0));
    });
}

IppServer::~IppServer() {
    // The client's socket goes with the listening server, after the session:
    // its last signals must not reach a server half gone.
    if (client)
        client->disconnect(this);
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
        const QString from =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        // A client that has just closed may not have been noticed yet: what
        // it sent last, and its end, are read first.
        for (int k = 0; client && k < 64 && client->waitForReadyRead(0); ++k) {
        }
        if (client) {
            emit logLine(QStringLiteral("refused %1: a client is connected").arg(from));
            socket->write(ErrorLine(Tag{true, 0}, StandardError(kProtocolError, "Connect")));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        emit logLine(QStringLiteral("client %1 connected").arg(from));
        client = socket;
        peer = from;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Qt reads no more of the client than this ahead of the server.
        socket->setReadBufferSize(kReadChunk);
        reader = LineReader();
        connect(socket, &QTcpSocket::readyRead, this, &IppServer::pump);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            stall.stop();
            pump();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == client)
                dropClient(socket, {});
        });
    }
}

void IppServer::answer(const QByteArray& line) {
    if (!client)
        return;
    client->write(line);
    // Answers to a batch of lines go out together when the batch is read;
    // the others (a move that took its time, a daemon's report) at once.
    if (!pumping)
        client->flush();
    checkBacklog();
}

void IppServer::pump() {
    QTcpSocket* socket = client;
    if (!socket || pumping)
        return;
    pumping = true;
    bool backlogged = false;
    while (client == socket && machine.canAccept()) {
        if (socket->bytesToWrite() >= limits.pauseAbove) {
            socket->flush(); // what the system takes now
            backlogged = socket->bytesToWrite() >= limits.pauseAbove;
            if (backlogged)
                break;
        }
        const std::optional<LineReader::Line> line = reader.next();
        if (line) {
            machine.receive(*line);
            continue;
        }
        if (socket->bytesAvailable() == 0)
            break;
        reader.feed(socket->read(kReadChunk));
    }
    pumping = false;
    if (client != socket)
        return;
    socket->flush();
    checkBacklog();
    // Taken below the mark by that last flush, no signal would resume it.
    if (backlogged && socket->bytesToWrite() < limits.pauseAbove)
        QMetaObject::invokeMethod(this, &IppServer::pump, Qt::QueuedConnection);
}

void IppServer::checkBacklog() {
    if (!client)
        return;
    const qint64 waiting = client->bytesToWrite();
    if (waiting > limits.dropAbove) {
        // Not from inside the session's signal: dropped on the next turn.
        QMetaObject::invokeMethod(
            this,
            [this, socket = QPointer<QTcpSocket>(client), waiting] {
                if (socket && socket == client)
                    dropClient(socket,
                               QStringLiteral("%1 bytes of answers wait for it").arg(waiting));
            },
            Qt::QueuedConnection);
    } else if (waiting >= limits.pauseAbove) {
        if (!stall.isActive())
            stall.start(limits.stallMs);
    } else {
        stall.stop();
    }
}

void IppServer::dropClient(QTcpSocket* socket, const QString& why) {
    if (!socket || socket != client)
        return;
    const bool moving = machine.moving();
    client = nullptr;
    stall.stop();
    machine.disconnectClient();
    if (!why.isEmpty())
        emit logLine(QStringLiteral("dropped client %1: %2").arg(peer, why));
    else
        emit logLine(moving ? QStringLiteral("client disconnected during a move; the machine "
                                             "stopped")
                            : QStringLiteral("client disconnected"));
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
