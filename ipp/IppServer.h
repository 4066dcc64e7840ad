#pragma once

// A machine on a TCP port as an I++ DME server: one client at a time. A second
// client is told so with an error under the server's event tag and closed; a
// client that drops leaves the machine standing where it was, ready for the
// next one.

#include "ipp/IppSession.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class IppServer : public QObject {
    Q_OBJECT
public:
    IppServer(std::shared_ptr<const IppServedMachine> machine, const IppServerConfig& config,
              QObject* parent = nullptr);

    // Listens on the address and port (0: any free port); false with a
    // message when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server.serverPort(); }
    IppSession& session() { return machine; }

signals:
    // One line of what happens, for the server's log.
    void logLine(const QString& text);

private:
    void accept();
    void readClient();
    void dropClient();

    QTcpServer server;
    IppSession machine;
    QPointer<QTcpSocket> client;
    Ipp::LineReader reader;
    bool reading = false; // inside readClient: answers are flushed when the batch is done
};
