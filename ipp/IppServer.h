#pragma once

// A machine on a TCP port as an I++ DME server: one client at a time. A second
// client is told so with an error under the server's event tag and closed; a
// client that closes frees the machine at once, standing where it was, for
// the next one.
//
// A client is read only while it takes its answers: once more than
// Limits::pauseAbove bytes of answers wait for it, the server reads no more
// of its lines (TCP holds the rest back), and it drops the client when the
// answers waiting pass Limits::dropAbove or nothing of them is taken for
// Limits::stallMs.

#include "ipp/IppSession.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class IppServer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 pauseAbove = 256 * 1024;
        qint64 dropAbove = 4 * 1024 * 1024;
        int stallMs = 30000;
    };

    IppServer(std::shared_ptr<const IppServedMachine> machine, const IppServerConfig& config,
              QObject* parent = nullptr);
    ~IppServer() override;

    // Listens on the address and port (0: any free port); false with a
    // message when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server.serverPort(); }
    IppSession& session() { return machine; }
    void setLimits(const Limits& limits) { this->limits = limits; }

signals:
    // One line of what happens, for the server's log.
    void logLine(const QString& text);

private:
    void accept();
    // Reads and runs the client's lines while it takes its answers and the
    // queue takes commands.
    void pump();
    void answer(const QByteArray& line);
    void checkBacklog();
    void dropClient(QTcpSocket* socket, const QString& why);

    QTcpServer server;
    IppSession machine;
    QPointer<QTcpSocket> client;
    QString peer;
    Ipp::LineReader reader;
    Limits limits;
    QTimer stall;
    bool pumping = false; // inside pump: answers are flushed when the batch is done
};
