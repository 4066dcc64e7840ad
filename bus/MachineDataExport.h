#pragma once

// A machine-data object of the host, behind the generated adaptor of
// ZarnCoreData.ZarnCoreData, on the bus or on the host's link to an agent.
// SendValues tells the object's creator what s, s7, s8 and s0D read now;
// TakeValues hands the same to whoever answers the creator with them.

#include "agent/HostContract.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <memory>

class LinkBus;

class MachineDataExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // On the bus, for the connection `creator` (a unique name) alone.
    MachineDataExport(const QDBusConnection& connection, const QString& path,
                      const QString& creator, std::shared_ptr<IMachineData> data,
                      QObject* parent = nullptr);
    // On `link`, where every call is its creator's (the agent `creator`).
    MachineDataExport(LinkBus* link, const QString& path, const QString& creator,
                      std::shared_ptr<IMachineData> data, QObject* parent = nullptr);
    ~MachineDataExport() override;
    QString Path() const { return path; }
    QString Creator() const { return creator; }
    // The link it is served on; null on the bus.
    LinkBus* Link() const;
    void SendValues();
    // What SendValues would send (s as 17 doubles, then s7, s8 and s0D as
    // wire variants), now counted as told the creator; empty when the creator
    // knows it already. When the values cannot be read, s is empty: the
    // creator is to read by calls.
    QVariantList TakeValues();
    // Calls served so far by every machine-data object of this process, and
    // Values signals sent.
    static qint64 CallsServed();
    static qint64 SignalsSent();

public: // as the adaptor calls them
    QDBusVariant Initialize(const QDBusVariant& process, const QDBusVariant& handle);
    QDBusVariant Inches();
    QDBusVariant S6A(short which);
    QDBusVariant s(short k, short zero);
    QDBusVariant s7();
    QDBusVariant s8();
    QDBusVariant s0D();

private:
    template <typename F> QDBusVariant guarded(F body);

    QDBusConnection connection{QString()};
    QPointer<LinkBus> link;
    bool onLink = false;
    QString path, creator;
    std::shared_ptr<IMachineData> data;
    QVariantList lastSent;
};
