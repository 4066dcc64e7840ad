#pragma once

// The agent's side of a machine-data object of the host: IMachineData over the
// bus. The object is created by its ProgID: the bus name of that ProgID
// answers Create with a new object of its own. When the host sends the Values
// signal with each command's completion, s, s7, s8 and s0D read those values
// without a round trip; otherwise every read is a call. The same values may
// come in the answer to a command's post instead (ApplyValues).

#include "agent/HostContract.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <array>
#include <memory>
#include <optional>

class MachineDataProxy;

class BusMachineData : public QObject, public IMachineData {
    Q_OBJECT
public:
    BusMachineData(const QDBusConnection& connection, const QString& service, const QString& path);
    ~BusMachineData() override;

    QString Service() const { return service; }
    QString Path() const { return path; }
    // Calls made on the host so far (for the benchmarks).
    qint64 Calls() const { return calls; }

    QVariant Initialize(const QVariant& process, const QVariant& handle) override;
    QVariant Inches() override;
    QVariant S6A(qint16 which) override;
    QVariant s(qint16 k, qint16 zero) override;
    QVariant s7() override;
    QVariant s8() override;
    QVariant s0D() override;

    // Applies the values the host `service` answered with a command's
    // completion (see CommandPostCompleting) to its objects here. Values
    // signals still queued are taken first, being older. An answer not made
    // as described drops what every object of the host holds: reads are calls.
    static void ApplyValues(const QString& service, const QVariantList& values);

private slots:
    void onValues(const QList<double>& s, const QDBusVariant& s7, const QDBusVariant& s8,
                  const QDBusVariant& s0D);

private:
    struct Snapshot {
        QList<double> s;
        QVariant s7, s8, s0D;
    };
    QString service, path;
    std::unique_ptr<MachineDataProxy> proxy;
    std::optional<Snapshot> values;
    qint64 calls = 0;
};

// Registers, under ProgID, a creator that asks `service` (the bus name
// `progID`; empty: the other end of a connection of its own) for a new object.
// A name with no owner that cannot be activated fails with error 429.
void RegisterBusMachineData(const QDBusConnection& connection, const QString& progID,
                            const QString& service);
