#include "bus/AgentFactoryExport.h"

#include "agentfactoryadaptor.h"
#include "bus/MeasureExport.h"
#include "bus/Wire.h"

#include <QDBusMessage>
#include <QProcess>

AgentFactoryExport::AgentFactoryExport(const QDBusConnection& connection, const QString& program,
                                       int idleMs, QObject* parent)
    : QObject(parent), connection(connection), program(program) {
    new AgentFactoryAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(kAgentFactoryPath, this);
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(idleMs);
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        if (running == 0)
            emit idle();
    });
    idleTimer.start();
}

AgentFactoryExport::~AgentFactoryExport() {
    connection.unregisterObject(kAgentFactoryPath);
}

void AgentFactoryExport::childEnded() {
    if (--running == 0)
        idleTimer.start();
}

QString AgentFactoryExport::Create(QDBusObjectPath& path) {
    path = QDBusObjectPath(kMeasureObjectPath);
    if (!calledFromDBus())
        return {};
    const QString creator = message().service();
    setDelayedReply(true);
    const QDBusMessage request = message();

    auto* child = new QProcess(this);
    child->setProgram(program);
    child->setArguments({QStringLiteral("--task"), QStringLiteral("--creator"), creator});
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
            if (line.startsWith(kAgentReadyPrefix)) {
                const QString name =
                    QString::fromLatin1(line.mid(int(sizeof kAgentReadyPrefix) - 1));
                answer(request.createReply(
                    {name, QVariant::fromValue(QDBusObjectPath(kMeasureObjectPath))}));
            }
        }
    });
    connect(child, &QProcess::errorOccurred, this,
            [this, child, answer, request](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                answer(request.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.Spawn.Failed"),
                    QStringLiteral("The agent process could not be started")));
                child->deleteLater();
                childEnded();
            });
    connect(child, &QProcess::finished, this, [this, child, answer, request] {
        answer(request.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
            QStringLiteral("The agent process ended before it was ready")));
        child->deleteLater();
        childEnded();
    });
    ++running;
    idleTimer.stop();
    child->start();
    return {};
}
