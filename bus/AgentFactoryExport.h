#pragma once

// The activated factory of agents: owns the bus name "AgentMorvane.Measure"
// and answers Create at /AgentMorvane/Measure by starting a new agent process
// for the caller (`program --task --creator NAME`), waiting until it is on the
// bus, and answering its unique bus name and kMeasureObjectPath. The factory
// ends once no agent of its own has run for `idleMs`.
//
// It runs at most `limits.inAll` tasks, and at most `limits.perCaller` for one
// caller; a Create beyond either is refused with kLimitsExceededName. When
// it ends, its tasks are told to stop (SIGTERM, as on Terminate) and given a
// second before they are killed.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QTimer>

inline const QString kAgentProgID = QStringLiteral("AgentMorvane.Measure");
inline const QString kAgentFactoryPath = QStringLiteral("/AgentMorvane/Measure");

class QProcess;

inline const QString kLimitsExceededName =
    QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

struct AgentTaskLimits {
    int inAll = 16;
    int perCaller = 4;
    // The limits the environment sets (kMaxTasksVariable,
    // kMaxTasksPerCallerVariable; a positive number each), else these.
    static AgentTaskLimits FromEnvironment(QString* problem = nullptr);
};
inline constexpr char kMaxTasksVariable[] = "MORVANE_AGENT_MAX_TASKS";
inline constexpr char kMaxTasksPerCallerVariable[] = "MORVANE_AGENT_MAX_TASKS_PER_CALLER";

class AgentFactoryExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    AgentFactoryExport(const QDBusConnection& connection, const QString& program, int idleMs,
                       AgentTaskLimits limits = {}, QObject* parent = nullptr);
    ~AgentFactoryExport() override;
    int Running() const { return running; }

public: // as the adaptor calls it
    QString Create(QDBusObjectPath& path);

signals:
    void idle();

private:
    void childEnded(const QString& creator);

    QDBusConnection connection;
    QString program;
    AgentTaskLimits limits;
    int running = 0;
    QHash<QString, int> byCreator;
    QTimer idleTimer;
};

// The unique name line an agent process writes on its standard output once
// its Measure object is on the bus.
inline constexpr char kAgentReadyPrefix[] = "AGENT-READY ";
