#pragma once

// The simulated CMM on a TCP port: one I++ DME client at a time. A second
// client is told so with an error under the server's event tag and closed; a
// client that drops leaves the machine standing where it was, ready for the
// next one.

#include "ipp/IppSimSession.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class IppServer : public QObject {
    Q_OBJECT
public:
    IppServer(std::shared_ptr<const Part> part, const IppSimConfig& config,
              QObject* parent = nullptr);

    // Listens on the address and port (0: any free port); false with a
    // message when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server.serverPort(); }
    IppSimSession& session() { return machine; }

signals:
    // One line of what happens, for the server's log.
    void logLine(const QString& text);

private:
    void accept();
    void readClient();
    void dropClient();

    QTcpServer server;
    IppSimSession machine;
    QPointer<QTcpSocket> client;
    Ipp::LineReader reader;
    bool reading = false; // inside readClient: answers are flushed when the batch is done
};
