/*
 * Runs the agent factory. FromEnvironment reads the two task limits. The constructor exports the
 * factory object and starts a single-shot idle timer. Create answers each bus call by spawning an
 * agent process for the caller and sending its reply later. A shared flag lets only the first of
 * three outcomes answer: a ready line on the child's output, a start failure, or the child
 * finishing. running and byCreator count live children in all and per caller; childEnded lowers
 * both and restarts the idle timer when none remain.
 */
#include "bus/AgentFactoryExport.h"

#include "agentfactoryadaptor.h"
#include "bus/MeasureExport.h"
#include "bus/Wire.h"

#include <QDBusMessage>
#include <QProcess>

AgentTaskLimits AgentTaskLimits::FromEnvironment(QString* problem) {
    AgentTaskLimits limits;
    // An unset variable keeps the default silently. Any other value that is not a positive integer
    // keeps the default and adds a note; for example, MORVANE_AGENT_MAX_TASKS=0 adds "…=0 is not a
    // positive number; 16 is used".
    auto read = [problem](const char* name, int& value) {
        const QByteArray text = qgetenv(name);
        if (text.isEmpty())
            return;
        bool ok = false;
        const int number = text.toInt(&ok);
        if (ok && number > 0)
            value = number;
        else if (problem)
            *problem += QStringLiteral("%1=%2 is not a positive number; %3 is used\n")
                            .arg(QLatin1String(name), QString::fromLocal8Bit(text))
                            .arg(value);
    };
    read(kMaxTasksVariable, limits.inAll);
    read(kMaxTasksPerCallerVariable, limits.perCaller);
    return limits;
}

AgentFactoryExport::AgentFactoryExport(const QDBusConnection& connection, const QString& program,
                                       int idleMs, AgentTaskLimits limits, QObject* parent)
    : QObject(parent), connection(connection), program(program), limits(limits) {
    new AgentFactoryAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(kAgentFactoryPath, this);
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(idleMs);
    // Create stops the timer and childEnded restarts it when the count reaches zero, so idle is
    // emitted only after idleMs with no agent running.
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        if (running == 0)
            emit idle();
    });
    idleTimer.start();
}

AgentFactoryExport::~AgentFactoryExport() {
    connection.unregisterObject(kAgentFactoryPath);
    // The tasks end as on Terminate, removing what they made; one that does
    // not within the second is killed.
    const QList<QProcess*> children = findChildren<QProcess*>();
    for (QProcess* child : children) {
        // Disconnecting first keeps the children's finished handlers from answering requests or
        // calling childEnded during teardown.
        child->disconnect(this);
        if (child->state() != QProcess::NotRunning)
            child->terminate();
    }
    // All children are told to terminate before any wait, so they shut down together. Each wait is
    // at most one second before the child is killed.
    for (QProcess* child : children)
        if (child->state() != QProcess::NotRunning && !child->waitForFinished(1000))
            child->kill();
}

void AgentFactoryExport::childEnded(const QString& creator) {
    // An entry is removed when it reaches zero, so byCreator holds only callers with live agents.
    if (--byCreator[creator] <= 0)
        byCreator.remove(creator);
    if (--running == 0)
        idleTimer.start();
}

QString AgentFactoryExport::Create(QDBusObjectPath& path) {
    path = QDBusObjectPath(kMeasureObjectPath);
    // A direct call that did not come over the bus gets only the path and an empty name.
    if (!calledFromDBus())
        return {};
    const QString creator = message().service();
    // The counts checked here do not include the new child. With inAll 16, a Create made while 16
    // run is refused.
    if (running >= limits.inAll) {
        sendErrorReply(kLimitsExceededName,
                       QStringLiteral("The factory runs %1 agent tasks, its most (%2)")
                           .arg(running)
                           .arg(QLatin1String(kMaxTasksVariable)));
        return {};
    }
    if (byCreator.value(creator) >= limits.perCaller) {
        sendErrorReply(kLimitsExceededName,
                       QStringLiteral("This caller has %1 agent tasks, its most (%2)")
                           .arg(byCreator.value(creator))
                           .arg(QLatin1String(kMaxTasksPerCallerVariable)));
        return {};
    }
    // The reply is delayed and the request is copied, so the child's signal handlers can answer
    // after Create has returned.
    setDelayedReply(true);
    const QDBusMessage request = message();

    auto* child = new QProcess(this);
    child->setProgram(program);
    child->setArguments({QStringLiteral("--task"), QStringLiteral("--creator"), creator});
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The three handlers each hold a copy of answer, so the flag is shared: the first reply sent
    // wins, and later ones are dropped.
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, request, answered](const QDBusMessage& reply) {
        if (*answered)
            return;
        *answered = true;
        connection.send(reply);
    };
    connect(child, &QProcess::readyReadStandardOutput, this, [child, answer, request] {
        while (child->canReadLine()) {
            const QByteArray line = child->readLine().trimmed();
            // Lines without the prefix are ignored. The name is the rest of the line, since sizeof
            // minus one skips the terminator; for example, "AGENT-READY :1.42" gives ":1.42".
            if (line.startsWith(kAgentReadyPrefix)) {
                const QString name =
                    QString::fromLatin1(line.mid(int(sizeof kAgentReadyPrefix) - 1));
                answer(request.createReply(
                    {name, QVariant::fromValue(QDBusObjectPath(kMeasureObjectPath))}));
            }
        }
    });
    connect(child, &QProcess::errorOccurred, this,
            [this, child, answer, request, creator](QProcess::ProcessError error) {
                // Only a start failure is handled here. A child that started and then ends reaches
                // the finished handler instead.
                if (error != QProcess::FailedToStart)
                    return;
                answer(request.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.Spawn.Failed"),
                    QStringLiteral("The agent process could not be started")));
                child->deleteLater();
                childEnded(creator);
            });
    // After a ready answer, this error reply is dropped by the flag, but the counts are still
    // released when the agent ends.
    connect(child, &QProcess::finished, this, [this, child, answer, request, creator] {
        answer(request.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
            QStringLiteral("The agent process ended before it was ready")));
        child->deleteLater();
        childEnded(creator);
    });
    // The counts rise and the idle timer stops before the start, so whichever handler ends this
    // child balances them.
    ++running;
    ++byCreator[creator];
    idleTimer.stop();
    child->start();
    return {};
}
