#pragma once

// SIGINT and SIGTERM as events of the event loop, for the processes of a run
// (the host programs, the agent's factory and tasks): they end as when told
// to stop in their own terms, removing what they made, rather than where the
// signal finds them. The handler only writes the signal's number to a pipe;
// `then` runs from the event loop. After the first signal the default action
// is back, so a second one ends the process at once. One instance at a time.

#include <QObject>
#include <functional>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(std::function<void(int signal)> then, QObject* parent = nullptr);
    ~StopSignals() override;
    // The signal that came; 0 while none has.
    int Received() const { return received; }

private:
    void readable();

    std::function<void(int)> then;
    QSocketNotifier* notifier = nullptr;
    int received = 0;
};
