/*
 * Runs a private dbus-daemon for one run. The constructor writes a session-type configuration into
 * a temporary folder, starts the daemon with it and reads the address the daemon prints as its
 * first standard-output line. readDaemonErrors sorts the daemon's standard error, as it arrives
 * and once more in the destructor after the daemon stops: routine lines go to the log file and
 * anything else to this process's standard error. The free functions prepare the service directory
 * the daemon activates from.
 */
#include "bus/PrivateBus.h"

#include "bus/Wire.h"
#include "platform/AgentError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

PrivateBus::PrivateBus(const QString& serviceDirectory, const QProcessEnvironment& environment,
                       const QString& logFile_)
    : logFile(logFile_) {
    // Truncating here makes each run's log start empty; routine lines are appended later.
    if (!logFile.isEmpty())
        QFile(logFile).open(QIODevice::WriteOnly | QIODevice::Truncate);
    // folder is a QTemporaryDir member built before this body, so the config and the listening
    // socket live in it and disappear with this object.
    const QString config = folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AgentError(kStartFailed, QStringLiteral("PrivateBus"),
                         QStringLiteral("Cannot write the bus configuration"));
    // Both paths are HTML-escaped because they go into XML, e.g. a folder named a&b becomes
    // a&amp;b.
    const QString text =
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <servicedir>%2</servicedir>\n"
            // Every message goes to its destination alone: no eavesdropping,
            // and no monitors (they would be handed a copy of every message,
            // file descriptors included).
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <deny send_destination=\"org.freedesktop.DBus\"\n"
            "          send_interface=\"org.freedesktop.DBus.Monitoring\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(folder.path().toHtmlEscaped(),
                 QDir(serviceDirectory).absolutePath().toHtmlEscaped());
    file.write(text.toUtf8());
    file.close();

    daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(environment);
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(daemon.get(), &QProcess::readyReadStandardError, daemon.get(),
                     [this] { readDaemonErrors(); });
    // The bus ends with its owner, even when the owner is killed.
    daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --print-address=1 writes the address to standard output, which the loop below reads;
    // --nofork keeps the daemon as this QProcess's own child, so terminate and the death signal
    // reach it.
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(5000))
        throw AgentError(kStartFailed, QStringLiteral("PrivateBus"),
                         QStringLiteral("Cannot start dbus-daemon"));
    // Waits up to 5 s per chunk until a whole line is buffered, so a partly written address is
    // never taken.
    while (!daemon->canReadLine()) {
        if (!daemon->waitForReadyRead(5000))
            throw AgentError(kStartFailed, QStringLiteral("PrivateBus"),
                             QStringLiteral("dbus-daemon gave no address"));
    }
    address = QString::fromLocal8Bit(daemon->readLine().trimmed());
}

PrivateBus::~PrivateBus() {
    // SIGTERM first, SIGKILL if the daemon has not exited within 2 s; each wait is bounded, so
    // destruction takes at most about 4 s.
    if (daemon && daemon->state() != QProcess::NotRunning) {
        daemon->terminate();
        if (!daemon->waitForFinished(2000)) {
            daemon->kill();
            daemon->waitForFinished(2000);
        }
    }
    if (daemon)
        readDaemonErrors();
}

void PrivateBus::readDaemonErrors() {
    // The daemon's routine: activations, and the file limit a daemon of
    // root cannot raise in a container.
    static const QRegularExpression routine(
        QStringLiteral("\\] (Activating service name=|Successfully activated service |"
                       "org\\.freedesktop\\.DBus\\.Error\\.AccessDenied: Failed to set fd limit)"));
    // The read channel is switched to standard error and restored afterwards, so reads of standard
    // output, such as the address, are not disturbed.
    const QProcess::ProcessChannel channel = daemon->readChannel();
    daemon->setReadChannel(QProcess::StandardError);
    // Whole lines are read while the daemon runs; once it has stopped, a trailing partial line is
    // read too, since no newline will follow.
    while (daemon->canReadLine() || (daemon->state() == QProcess::NotRunning &&
                                     daemon->bytesAvailable() > 0)) {
        const QByteArray line = daemon->readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (routine.match(QString::fromLocal8Bit(line)).hasMatch()) {
            if (logFile.isEmpty())
                continue;
            // The log is reopened for each routine line, so no file stays open between reads.
            QFile log(logFile);
            if (log.open(QIODevice::WriteOnly | QIODevice::Append))
                log.write(line + '\n');
        } else {
            std::fprintf(stderr, "%s\n", line.constData());
        }
    }
    daemon->setReadChannel(channel);
}

qint64 PrivateBus::Pid() const {
    return daemon ? daemon->processId() : 0;
}

QString BuiltServiceDirectory() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../share/dbus-1/services"));
}

QString WriteAgentServiceFile(const QTemporaryDir& folder) {
    const QString agent =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("morvane-agent"));
    QString quoted = agent;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again, e.g. d\q" becomes d\\q\".
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    QFile file(folder.filePath(QStringLiteral("AgentMorvane.Measure.service")));
    // The path is quoted in Exec so that a directory containing spaces still starts the agent.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QStringLiteral("[D-BUS Service]\nName=AgentMorvane.Measure\nExec=\"%1\" --factory\n")
                       .arg(quoted)
                       .toUtf8()) < 0)
        throw AgentError(kBusCallFailed, QStringLiteral("PrivateBus"),
                         QStringLiteral("Cannot write the agent's service file"));
    // Answers the folder itself, to be passed to PrivateBus as serviceDirectory.
    return folder.path();
}
