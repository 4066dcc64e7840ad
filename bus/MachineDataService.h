#pragma once

// The host's machine-data objects on the bus: owns the bus name of the
// machine-data ProgID and answers Create at /ZarnCoreData with a new object,
// made in the host by ClassRegistry::Create(progID), for the caller alone.
// Only the host's own agent may create (setPeer; nobody before), and an
// object goes when its creator leaves the bus or its link closes.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>

class QDBusServiceWatcher;
class LinkBus;
class MachineDataExport;

class MachineDataService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Raises AgentError when the name cannot be owned.
    MachineDataService(const QDBusConnection& connection, const QString& progID,
                       QObject* parent = nullptr);
    ~MachineDataService() override;
    // Answers Create at /ZarnCoreData of the host's link to an agent
    // (AgentClient::LinkPeer) too: objects created there are the agent
    // `agent`'s (its unique bus name), served there alone.
    void RegisterOn(LinkBus* link, const QString& agent);
    // The host's own agent: the only bus name whose Create is answered.
    void setPeer(const QString& name) { peer = name; }
    // Objects alive now.
    qsizetype Objects() const;
    // Sends every object's values to its creator (before a command is reported
    // finished). The values of the objects of `answered` are not sent but
    // answered: path, then what MachineDataExport::TakeValues gives, for each
    // object whose values changed.
    QVariantList SendValues(const QString& answered = QString());

public: // as the adaptor calls it
    QDBusObjectPath Create();

private:
    QDBusConnection connection;
    QString progID;
    // Frees the objects made on `link` (null: on the bus) by `creator`.
    void creatorLeft(LinkBus* link, const QString& creator);

    QPointer<LinkBus> link;
    QString linkAgent;
    QString peer;
    QDBusServiceWatcher* creators = nullptr;
    QList<QPointer<MachineDataExport>> objects;
    int next = 0;
};
