#pragma once

// An I++ DME client over TCP: the host's side of a real measuring machine.
// Event-driven: send() returns at once, and the transaction's callback runs
// exactly once, when the machine completes it ("%"), refuses it (an error of
// severity 2 or more), does not finish it in time, or the connection fails.
// Errors of severity 0 and 1 are warnings: the transaction goes on.
//
// The connection fails, with one clear message to every open transaction and
// to connectionFailed(), when it is refused or cannot be made in time, when
// the machine closes it, and when the machine sends a malformed line.

#include "ipp/IppProtocol.h"

#include <QObject>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class IppClient : public QObject {
    Q_OBJECT
public:
    struct Reply {
        bool ok = false;
        QList<Ipp::Term> data;               // every data item, in order
        QList<Ipp::ErrorInfo> warnings;      // errors of severity 0 and 1
        std::optional<Ipp::ErrorInfo> error; // the error that ended it
        QString failure;                     // why it failed, for the operator
    };
    using Done = std::function<void(const Reply&)>;

    explicit IppClient(QObject* parent = nullptr);
    ~IppClient() override;

    // Connects to the machine; connected() or connectionFailed() follows.
    void connectToMachine(const QString& host, quint16 port, int timeoutMs = 10000);
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // "HOST:PORT" of the machine.
    QString machineName() const { return name; }
    // Closes the connection; open transactions are not called back.
    void disconnectFromMachine();

    // Sends Method(args) under the next tag, or under the next event tag for
    // a method of the fast queue (AbortE, GetErrStatusE, OnMoveReportE). The
    // callback runs once; timeoutMs 0 waits without a limit.
    Ipp::Tag send(const QByteArray& method, const QList<Ipp::Term>& args, int timeoutMs, Done done);
    // AbortE(): the machine ends every transaction it is running or holds.
    Ipp::Tag abort(Done done) { return send("AbortE", {}, 10000, std::move(done)); }

    qsizetype openTransactions() const { return qsizetype(open.size()); }
    // Transactions sent while none was open since the client was made: each
    // waited for a whole round trip to the machine.
    qint64 roundTrips() const { return trips; }

    // While one lives, the commands sent go out together when the last one
    // ends (one segment for a pair such as SetProp and PtMeas) instead of
    // one by one.
    class Batch {
    public:
        explicit Batch(IppClient& c) : client(c) { ++client.batching; }
        ~Batch() {
            if (--client.batching == 0 && client.isConnected())
                client.socket.flush();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        IppClient& client;
    };

signals:
    void connected();
    void connectionFailed(const QString& message);
    // A line under E0000 or an event tag no transaction holds.
    void event(const Ipp::Response& response);

private:
    struct Open {
        Ipp::Tag tag;
        QByteArray method;
        Reply reply;
        Done done;
        int timeoutMs = 0;          // 0: no limit
        QDeadlineTimer deadline;
    };
    void readLines();
    void handle(const Ipp::Response& r);
    void close(const Ipp::Tag& tag, Reply reply);
    void failAll(const QString& message);
    // One timer for every transaction's limit, set for the earliest.
    void armWatchdog(const QDeadlineTimer& deadline);
    void expire();

    QTcpSocket socket;
    QTimer connectTimer;
    QTimer watchdog;
    QDeadlineTimer watchdogDeadline;
    int batching = 0;
    qint64 trips = 0;
    QString name;
    Ipp::LineReader reader;
    std::map<QByteArray, Open> open; // by tag text
    int nextTag = 0;
    int nextEventTag = 0;
    bool failed = false;
};

// The text of a machine's error for the operator: "the measuring machine
// refused GoTo: error 2504 (severity 3): Collision".
QString IppErrorText(const QByteArray& method, const Ipp::ErrorInfo& error);

// A transaction's time limit for a move of `distance` mm at `speed` mm/s (0:
// unknown): ten seconds and three times the travel time.
int IppTravelTimeoutMs(double distance, double speed);
