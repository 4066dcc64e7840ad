#pragma once

// The agent's side of a machine-data object of the host: IMachineData over
// the bus or the creator's link. The object is created by its ProgID: the
// factory of that ProgID answers Create with a new object of its own. When
// the host sends the Values signal with each command's completion, s, s7, s8
// and s0D read those values without a round trip; otherwise every read is a
// call. The same values may come in the answer to a command's post instead
// (ApplyValues).

#include "agent/HostContract.h"
#include "bus/RemoteObject.h"

#include <QDBusVariant>
#include <QObject>
#include <optional>

inline const QString kMachineDataInterface = QStringLiteral("ZarnCoreData.ZarnCoreData");

class BusMachineData : public QObject, public IMachineData {
    Q_OBJECT
public:
    explicit BusMachineData(const RemoteObject& data);
    ~BusMachineData() override;

    // The host's bus name (empty on the link) and the object's path.
    QString Service() const { return data.Service(); }
    QString Path() const { return data.Path(); }
    // Calls made on the host so far (for the benchmarks).
    qint64 Calls() const { return calls; }

    QVariant Initialize(const QVariant& process, const QVariant& handle) override;
    QVariant Inches() override;
    QVariant S6A(qint16 which) override;
    QVariant s(qint16 k, qint16 zero) override;
    QVariant s7() override;
    QVariant s8() override;
    QVariant s0D() override;

    // Applies the values the host `service` (empty: the link's) answered with
    // a command's completion (see CommandPostCompleting) to its objects here.
    // Values signals still queued are taken first, being older. An answer not
    // made as described drops what every object of the host holds: reads are
    // calls.
    static void ApplyValues(const QString& service, const QVariantList& values);

private:
    struct Snapshot {
        QList<double> s;
        QVariant s7, s8, s0D;
    };
    void onValues(const QVariantList& values);
    QVariant read(const char* member, const QVariantList& arguments = {});

    RemoteObject data;
    std::optional<Snapshot> values;
    qint64 calls = 0;
};

// Registers, under ProgID, a creator that calls Create on `factory` (the
// factory object of the host, on the bus or the link) for a new object. A
// bus name with no owner that cannot be activated fails with error 429.
void RegisterBusMachineData(const RemoteObject& factory, const QString& progID);
