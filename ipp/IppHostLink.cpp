/*
 * Gives the host a blocking open and close over the event-driven client by running a local event
 * loop until a condition holds or time runs out. open() attaches temporary handlers to the
 * client's connected and connectionFailed signals, builds the IppMachine, connects, and waits for
 * the first text: empty once start() finishes, else why it failed. It may then start position
 * reports, and it detaches its handlers so later failures reach only the machine. close() ends the
 * session, then disconnects.
 */
#include "ipp/IppHostLink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Dispatches events until `done` or the time is up.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The 10 ms tick makes exec() return regularly, so done() and the clock are checked even when
    // no other event arrives.
    tick.start(10);
    while (!done()) {
        // Checked only between runs of the loop, so the wait can overshoot ms by a tick or by the
        // time an event handler takes.
        if (clock.elapsed() > ms)
            return false;
        loop.exec();
    }
    return true;
}

} // namespace

QString IppHostLink::open(const QString& host, quint16 port, const HostConfig& config, int timeoutMs) {
    // Shared: a late answer of the machine may still arrive after a timeout.
    auto result = std::make_shared<std::optional<QString>>();
    // Only the first text is kept, so a connection failure after start() has answered cannot
    // replace its answer.
    QObject::connect(&ipp, &IppClient::connectionFailed, &ipp, [result](const QString& m) {
        if (!*result)
            *result = m;
    });
    executor = std::make_shared<IppMachine>(ipp, config);
    executor->setSpeeds(moveSpeed, probeSpeed);
    executor->setProbeDiameterGiven(probeDiameterGiven);
    // The session steps begin only once TCP is up; start() answers an empty text when the machine
    // is ready.
    QObject::connect(&ipp, &IppClient::connected, &ipp, [this, result] {
        executor->start([result](const QString& error) {
            if (!*result)
                *result = error;
        });
    });
    ipp.connectToMachine(host, port, timeoutMs);
    // The extra second lets the client's own connect timeout report its clearer message first.
    if (!waitUntil([&] { return result->has_value(); }, timeoutMs + 1000))
        *result = QStringLiteral("the measuring machine at %1 did not start a session within %2 s")
                      .arg(ipp.machineName())
                      .arg(timeoutMs / 1000.0);
    // Skipped when open failed, including after the wait above timed out, which set a non-empty
    // text.
    if (positionReports && result->value().isEmpty()) {
        auto answered = std::make_shared<bool>(false);
        executor->reportPositions(0.1, 0.5, [answered] { *answered = true; });
        waitUntil([&] { return *answered || !ipp.isConnected(); }, timeoutMs);
    }
    // Later connection failures reach the machine's onFault.
    QObject::disconnect(&ipp, &IppClient::connected, &ipp, nullptr);
    QObject::disconnect(&ipp, &IppClient::connectionFailed, &ipp, nullptr);
    // result always holds a text here: either a handler set it or the timeout branch did.
    return **result;
}

void IppHostLink::close() {
    if (ipp.isConnected() && executor) {
        bool ended = false;
        executor->end([&ended] { ended = true; });
        waitUntil([&] { return ended; }, 5000);
    }
    // Runs even when the session was not ended; the header says open transactions get no callback.
    ipp.disconnectFromMachine();
}
