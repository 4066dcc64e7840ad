/*
 * Runs a line-based command protocol with a measuring machine over TCP. send registers a tagged
 * transaction in `open` and queues its line, and pump writes one line at a time. readLines parses
 * incoming lines and handle routes each by tag to its transaction, collecting data and warnings
 * until a completion or a motion-stopping error closes it. One watchdog tracks the earliest open
 * deadline, and failAll finishes every open transaction with one failure when the connection is
 * lost or the stream turns malformed.
 */
#include "ipp/IppClient.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Ipp;

// The code is padded to four digits, so code 5 with severity 2 reads "error 0005 (severity 2)".
QString IppErrorText(const QByteArray& method, const ErrorInfo& e) {
    return QStringLiteral("the measuring machine refused %1: error %2 (severity %3): %4")
        .arg(QString::fromLatin1(method))
        .arg(e.code, 4, 10, QLatin1Char('0'))
        .arg(e.severity)
        .arg(QString::fromLatin1(e.text));
}

QString IppUnsolicitedErrorText(const ErrorInfo& e) {
    return QStringLiteral("the measuring machine reported error %1 (severity %2)%3: %4")
        .arg(e.code, 4, 10, QLatin1Char('0'))
        .arg(e.severity)
        .arg(e.method.isEmpty() ? QString() : QStringLiteral(" in ") + QString::fromLatin1(e.method))
        .arg(QString::fromLatin1(e.text));
}

namespace {
// Recurses into nested argument lists, so a non-finite number inside a compound term is found too.
bool AllFinite(const QList<Term>& terms) {
    for (const Term& t : terms)
        if ((t.kind == Term::Kind::Number && !std::isfinite(t.number)) || !AllFinite(t.args))
            return false;
    return true;
}
} // namespace

// Ten seconds plus three times the travel time: distance 100 at speed 50 gives 10 + 6 = 16 s, so
// 16000 ms. Without a positive speed or with a non-finite distance it is 120 s, and never more
// than an hour.
int IppTravelTimeoutMs(double distance, double speed) {
    double seconds = 10;
    if (speed > 0 && std::isfinite(distance))
        seconds += 3 * std::fabs(distance) / speed;
    else
        seconds = 120;
    return int(std::min(seconds, 3600.0) * 1000);
}

IppClient::IppClient(QObject* parent) : QObject(parent) {
    watchdog.setSingleShot(true);
    watchdog.setTimerType(Qt::PreciseTimer);
    connect(&watchdog, &QTimer::timeout, this, &IppClient::expire);
    connectTimer.setSingleShot(true);
    // A connection not made in time is aborted and every open transaction fails with the timeout
    // message.
    connect(&connectTimer, &QTimer::timeout, this, [this] {
        socket.abort();
        failAll(QStringLiteral("no connection to the measuring machine at %1 within %2 s")
                    .arg(name)
                    .arg(connectTimer.interval() / 1000.0));
    });
    connect(&socket, &QTcpSocket::connected, this, [this] {
        connectTimer.stop();
        // Short lines, one round trip each: no waiting to fill a segment.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit connected();
    });
    connect(&socket, &QTcpSocket::readyRead, this, &IppClient::readLines);
    // Any error stops the connect timer. The message tells a peer that closed apart from a
    // connection never made and one that broke; failAll acts only once.
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        connectTimer.stop();
        if (error == QAbstractSocket::RemoteHostClosedError)
            failAll(QStringLiteral("the measuring machine at %1 closed the connection").arg(name));
        else if (!isConnected() && socket.state() != QAbstractSocket::ClosingState)
            failAll(QStringLiteral("cannot connect to the measuring machine at %1: %2")
                        .arg(name, socket.errorString()));
        else
            failAll(QStringLiteral("the connection to the measuring machine at %1 failed: %2")
                        .arg(name, socket.errorString()));
    });
}

IppClient::~IppClient() {
    disconnect(&socket, nullptr, this, nullptr);
}

// Clears the failed flag, the reader, the queue and both waits, so a client that failed can
// connect again; transactions still in `open` are kept.
void IppClient::connectToMachine(const QString& host, quint16 port, int timeoutMs) {
    name = QStringLiteral("%1:%2").arg(host).arg(port);
    failed = false;
    reader = LineReader();
    outbox.clear();
    awaitingAck.reset();
    awaitingDone.reset();
    endedByError.clear();
    connectTimer.start(timeoutMs);
    socket.connectToHost(host, port);
}

void IppClient::disconnectFromMachine() {
    // Open transactions are dropped without calling their callbacks.
    open.clear();
    outbox.clear();
    connectTimer.stop();
    socket.abort();
}

Tag IppClient::send(const QByteArray& method, const QList<Term>& args, int timeoutMs, Done done) {
    // Three methods take tags from the event counter, cycling 1 to 9999; the rest cycle 1 to
    // 99999, so after 99999 comes 1 again.
    const bool fast = method == "AbortE" || method == "GetErrStatusE" || method == "OnMoveReportE";
    Tag tag;
    tag.event = fast;
    if (fast) {
        nextEventTag = nextEventTag % 9999 + 1;
        tag.number = nextEventTag;
    } else {
        nextTag = nextTag % 99999 + 1;
        tag.number = nextTag;
    }
    const QByteArray key = tag.text();
    // The transaction is registered before any check, so even a refused command is finished
    // through close with a failure reply.
    Open& o = open[key];
    o.tag = tag;
    o.method = method;
    o.done = std::move(done);
    o.reply = Reply{};
    o.timeoutMs = std::max(0, timeoutMs);
    o.deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs, Qt::PreciseTimer)
                               : QDeadlineTimer(QDeadlineTimer::Forever);
    if (timeoutMs > 0)
        armWatchdog(o.deadline);
    // A number that is not finite would go out as something else: the machine
    // never sees the command.
    if (!AllFinite(args)) {
        Reply reply;
        reply.failure = QStringLiteral("%1 not sent to the measuring machine at %2: a number in "
                                       "it is not finite")
                            .arg(QString::fromLatin1(method), name);
        // As below, the failure arrives from the event loop, after send has returned its tag.
        QTimer::singleShot(0, this, [this, tag, reply] { close(tag, reply); });
        return tag;
    }
    if (failed || !isConnected()) {
        Reply reply;
        reply.failure = QStringLiteral("not connected to the measuring machine at %1").arg(name);
        // Called back from the event loop, never from inside send().
        QTimer::singleShot(0, this, [this, tag, reply] { close(tag, reply); });
        return tag;
    }
    outbox.emplace_back(tag, Command{tag, method, args}.toLine());
    pump();
    return tag;
}

void IppClient::pump() {
    bool wrote = false;
    // One command in flight: the next line waits for the last one's acknowledgement, and after
    // StartSession or AbortE for its completion. Lines whose transaction already closed are
    // skipped.
    while (!failed && !outbox.empty() && !awaitingAck && !awaitingDone) {
        const auto [tag, line] = outbox.front();
        outbox.pop_front();
        if (open.find(tag.text()) == open.end())
            continue; // ended before it left (it timed out)
        if (open.size() == 1)
            ++trips;
        socket.write(line);
        wrote = true;
        awaitingAck = tag;
        const QByteArray method = line.mid(6, line.indexOf('(') - 6);
        if (method == "StartSession" || method == "AbortE")
            awaitingDone = tag;
    }
    // Out now rather than on the next turn of the event loop: a command's
    // round trip is the whole cost of a scan point on a fast machine.
    if (wrote)
        socket.flush();
}

void IppClient::armWatchdog(const QDeadlineTimer& deadline) {
    // Keeps the earliest deadline: a later one never postpones a running watchdog, and an expired
    // one fires at once.
    if (watchdog.isActive() && watchdogDeadline <= deadline)
        return;
    watchdogDeadline = deadline;
    watchdog.start(int(std::max<qint64>(0, deadline.remainingTime())));
}

void IppClient::expire() {
    // Expired transactions are gathered first and closed after the walk, because close erases from
    // `open` and a callback may send new commands.
    std::vector<std::pair<Tag, Reply>> late;
    QDeadlineTimer next(QDeadlineTimer::Forever);
    for (const auto& entry : open) {
        const Open& o = entry.second;
        if (o.timeoutMs == 0)
            continue;
        if (o.deadline.hasExpired()) {
            Reply reply;
            reply.failure = QStringLiteral("the measuring machine did not finish %1 within %2 s")
                                .arg(QString::fromLatin1(o.method))
                                .arg(o.timeoutMs / 1000.0);
            late.emplace_back(o.tag, reply);
        } else if (o.deadline < next) {
            next = o.deadline;
        }
    }
    if (!next.isForever())
        armWatchdog(next);
    for (auto& [tag, reply] : late)
        close(tag, reply);
}

void IppClient::readLines() {
    reader.feed(socket.readAll());
    while (!failed) {
        const std::optional<LineReader::Line> line = reader.next();
        if (!line)
            break;
        QString why;
        std::optional<Response> r;
        // A malformed or overlong line ends the connection and fails every transaction; lines
        // after it are not read.
        if (line->overlong)
            why = QStringLiteral("a line longer than %1 bytes").arg(kMaxLine);
        else
            r = ParseResponse(line->text, &why);
        if (!r) {
            socket.abort();
            failAll(QStringLiteral("malformed line from the measuring machine at %1 (%2): \"%3\"")
                        .arg(name, why, QString::fromLatin1(line->text.left(200))));
            return;
        }
        handle(*r);
    }
    // An acknowledgement read above may have freed the way for the next queued command.
    pump();
}

void IppClient::handle(const Response& r) {
    // Any answer under the tag last written means the machine has it.
    if (awaitingAck && r.tag == *awaitingAck)
        awaitingAck.reset();
    if (awaitingDone && r.tag == *awaitingDone &&
        (r.kind == Response::Kind::Done ||
         (r.kind == Response::Kind::Error && StopsMotion(r.error.severity))))
        awaitingDone.reset();
    const auto it = open.find(r.tag.text());
    if (it == open.end()) {
        // The completion that follows an error that already ended its transaction.
        const auto ended = std::find(endedByError.begin(), endedByError.end(), r.tag.text());
        if (ended != endedByError.end()) {
            if (r.kind == Response::Kind::Done)
                endedByError.erase(ended);
            return;
        }
        // A message under no known tag is passed on as an event; a motion-stopping one fails the
        // whole connection.
        emit event(r);
        if (r.kind == Response::Kind::Error && StopsMotion(r.error.severity))
            failAll(IppUnsolicitedErrorText(r.error));
        return;
    }
    Open& o = it->second;
    switch (r.kind) {
    case Response::Kind::Ack:
        return;
    case Response::Kind::Data:
        o.dataBytes += TermsText(r.data).size();
        // Data is limited per transaction, both in lines and in bytes of its terms' text; beyond
        // either the connection is dropped.
        if (++o.dataLines > kMaxTransactionLines || o.dataBytes > kMaxTransactionBytes) {
            socket.abort();
            return failAll(QStringLiteral("the measuring machine at %1 sent more data for %2 than "
                                          "one transaction may bring (%3 bytes)")
                               .arg(name, QString::fromLatin1(o.method))
                               .arg(o.dataBytes));
        }
        o.reply.data += r.data;
        return;
    case Response::Kind::Done: {
        Reply reply = o.reply;
        reply.ok = true;
        return close(r.tag, reply);
    }
    case Response::Kind::Error:
        // Errors that do not stop motion are kept as warnings and the transaction goes on.
        if (!StopsMotion(r.error.severity)) {
            o.reply.warnings << r.error;
            return;
        }
        Reply reply = o.reply;
        reply.error = r.error;
        reply.failure = IppErrorText(o.method, r.error);
        // The tag is remembered so that a Done still sent for it is swallowed instead of emitted
        // as an event; only the newest 64 are kept.
        endedByError.push_back(r.tag.text());
        if (endedByError.size() > 64) // a machine that never sends them
            endedByError.pop_front();
        return close(r.tag, reply);
    }
}

void IppClient::close(const Tag& tag, Reply reply) {
    const auto it = open.find(tag.text());
    if (it == open.end())
        return;
    // The entry is erased before its callback runs, so a callback that sends or closes finds it
    // gone.
    Done done = std::move(it->second.done);
    open.erase(it);
    if (done)
        done(reply);
}

void IppClient::failAll(const QString& message) {
    // Runs once until connectToMachine clears the flag; `open` is emptied before any callback, and
    // sends made from callbacks are refused.
    if (failed)
        return;
    failed = true;
    // Oldest first: the tags in the order they were sent.
    std::map<QByteArray, Open> pending = std::exchange(open, {});
    for (auto& [key, o] : pending) {
        Reply reply = o.reply;
        reply.failure = message;
        if (o.done)
            o.done(reply);
    }
    emit connectionFailed(message);
}
