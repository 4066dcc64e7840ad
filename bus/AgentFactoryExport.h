#pragma once

// The activated factory of agents: owns the bus name "AgentMorvane.Measure"
// and answers Create at /AgentMorvane/Measure by starting a new agent process
// for the caller (`program --task --creator NAME`), waiting until it is on the
// bus, and answering its unique bus name and kMeasureObjectPath. The factory
// ends once no agent of its own has run for `idleMs`.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

inline const QString kAgentProgID = QStringLiteral("AgentMorvane.Measure");
inline const QString kAgentFactoryPath = QStringLiteral("/AgentMorvane/Measure");

class QProcess;

class AgentFactoryExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    AgentFactoryExport(const QDBusConnection& connection, const QString& program, int idleMs,
                       QObject* parent = nullptr);
    ~AgentFactoryExport() override;
    int Running() const { return running; }

public: // as the adaptor calls it
    QString Create(QDBusObjectPath& path);

signals:
    void idle();

private:
    void childEnded();

    QDBusConnection connection;
    QString program;
    int running = 0;
    QTimer idleTimer;
};

// The unique name line an agent process writes on its standard output once
// its Measure object is on the bus.
inline constexpr char kAgentReadyPrefix[] = "AGENT-READY ";
