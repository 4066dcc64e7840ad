#pragma once

// A machine-data object of the host on the bus, behind the generated adaptor
// of ZarnCoreData.ZarnCoreData. SendValues tells the object's creator what
// s, s7, s8 and s0D read now; TakeValues hands the same to whoever answers
// the creator with them.

#include "agent/HostContract.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <memory>

class MachineDataExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // `own`: `connection` is the host's own connection to the creator, where
    // every call is the creator's.
    MachineDataExport(const QDBusConnection& connection, const QString& path,
                      const QString& creator, std::shared_ptr<IMachineData> data,
                      QObject* parent = nullptr, bool own = false);
    ~MachineDataExport() override;
    QString Path() const { return path; }
    QString Creator() const { return creator; }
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

    QDBusConnection connection;
    QString path, creator;
    bool own;
    std::shared_ptr<IMachineData> data;
    QVariantList lastSent;
};
