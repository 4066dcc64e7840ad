#pragma once

// A message bus of our own for one run: a dbus-daemon of the session kind
// whose activation finds the services in `serviceDirectory`, ended with this
// object. Used when no session bus can be reached, by morvane-sim, the tests
// and the benchmarks.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

class PrivateBus {
public:
    // Starts the daemon; `environment` is what activated services get.
    // `logFile` (replaced) takes the daemon's notes of routine (a service
    // activated, a limit it could not raise), one line each; without one
    // they are dropped. Anything else the daemon says reaches standard error
    // as it comes. Raises AgentError when dbus-daemon cannot be started.
    PrivateBus(const QString& serviceDirectory, const QProcessEnvironment& environment,
               const QString& logFile = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString Address() const { return address; }
    qint64 Pid() const;

private:
    // Sorts what the daemon has written to its standard error so far.
    void readDaemonErrors();

    QTemporaryDir folder;
    QString logFile;
    std::unique_ptr<QProcess> daemon;
    QString address;
};

// The folder of service files next to the executables of this build or
// installation: <executable dir>/../share/dbus-1/services.
QString BuiltServiceDirectory();

// Writes into `folder` the one service file that activates
// "AgentMorvane.Measure" from the morvane-agent beside the running executable
// (a build tree, an installation and an unpacked package alike) and answers
// the folder's path for PrivateBus.
QString WriteAgentServiceFile(const QTemporaryDir& folder);
