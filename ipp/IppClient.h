#pragma once

// An I++ DME client over TCP: the host's side of a real measuring machine.
// Event-driven: send() returns at once, and the transaction's callback runs
// exactly once, when the machine completes it ("%"), refuses it (an error of
// severity 2 or more, with or without its "%"), does not finish it in time,
// or the connection fails. Errors of severity 0 and 1 are warnings: the
// transaction goes on.
//
// Transactions leave in the order they were sent, each only once the machine
// has acknowledged the one before ("&"); after StartSession() and AbortE()
// nothing leaves until they are complete. The machine's lines are read as
// the grammar allows: events between a transaction's lines, items nobody
// asked for, an error under E0000 at any time (severity 2 or more fails the
// connection, less is an event).
//
// The connection fails, with one clear message to every open transaction and
// to connectionFailed(), when it is refused or cannot be made in time, when
// the machine closes it, sends a malformed line, or brings more data for one
// transaction than kMaxTransactionLines and kMaxTransactionBytes allow.

#include "ipp/IppProtocol.h"

#include <QObject>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QTimer>
#include <deque>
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
    // Transactions written while none was open since the client was made:
    // each waited for a whole round trip to the machine.
    qint64 roundTrips() const { return trips; }

    // The most one transaction may bring: data lines, and their bytes.
    static constexpr qsizetype kMaxTransactionLines = 10000;
    static constexpr qsizetype kMaxTransactionBytes = 4 << 20;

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
        qsizetype dataLines = 0;    // data lines so far
        qsizetype dataBytes = 0;    // and their bytes
    };
    // Writes what waits, as far as the order allows.
    void pump();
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
    qint64 trips = 0;
    // Lines waiting to be written, in order, with their tags.
    std::deque<std::pair<Ipp::Tag, QByteArray>> outbox;
    // What holds the next line back: the Ack of the last one written, and
    // the completion of StartSession() or AbortE().
    std::optional<Ipp::Tag> awaitingAck, awaitingDone;
    // Transactions an error ended whose "%" may still come.
    std::deque<QByteArray> endedByError;
    QString name;
    Ipp::LineReader reader;
    std::map<QByteArray, Open> open; // by tag text
    int nextTag = 0;
    int nextEventTag = 0;
    bool failed = false;
};

// The text of a machine's error for the operator: "the measuring machine
// refused GoTo: error 2504 (severity 3): Collision"; an error that answers no
// command: "the measuring machine reported error 0500 (severity 3) in
// HealthCheck: Emergency Stop".
QString IppErrorText(const QByteArray& method, const Ipp::ErrorInfo& error);
QString IppUnsolicitedErrorText(const Ipp::ErrorInfo& error);

// A transaction's time limit for a move of `distance` mm at `speed` mm/s (0:
// unknown): ten seconds and three times the travel time.
int IppTravelTimeoutMs(double distance, double speed);
