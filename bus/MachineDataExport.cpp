/*
 * Serves an IMachineData object to one creator, registered either on a QDBusConnection or on a
 * LinkBus, and the generated adaptor forwards calls to the public methods. Each call runs through
 * guarded, which refuses bus callers other than the creator, converts the result with ToWire and
 * turns exceptions into error replies. SendValues sends the snapshot from TakeValues as a Values
 * signal, and TakeValues returns nothing when the snapshot equals lastSent. The call and signal
 * counters live at file level and are shared by all instances.
 */
#include "bus/MachineDataExport.h"

#include "bus/LinkBus.h"
#include "bus/ServedCall.h"
#include "bus/Wire.h"
#include "machinedataadaptor.h"

#include <QDBusMessage>

namespace {
const QString kInterface = QStringLiteral("ZarnCoreData.ZarnCoreData");
}

MachineDataExport::MachineDataExport(const QDBusConnection& connection, const QString& path,
                                     const QString& creator, std::shared_ptr<IMachineData> data,
                                     QObject* parent)
    : QObject(parent), connection(connection), path(path), creator(creator), data(std::move(data)) {
    // The adaptor is made a child of this object before registration, so its interface is exported
    // with it.
    new MachineDataAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(path, this);
}

MachineDataExport::MachineDataExport(LinkBus* link, const QString& path, const QString& creator,
                                     std::shared_ptr<IMachineData> data, QObject* parent)
    : QObject(parent), link(link), onLink(true), path(path), creator(creator),
      data(std::move(data)) {
    new MachineDataAdaptor(this);
    link->Serve(path, this, this);
}

// link is a QPointer, so this is also null once the LinkBus is destroyed.
LinkBus* MachineDataExport::Link() const {
    return onLink ? link.data() : nullptr;
}

MachineDataExport::~MachineDataExport() {
    // The link is checked because it may be destroyed before this object.
    if (onLink) {
        if (link)
            link->Unserve(path);
    } else {
        connection.unregisterObject(path);
    }
}

namespace {
qint64 served = 0;
qint64 signalsSent = 0;
} // namespace

qint64 MachineDataExport::CallsServed() {
    return served;
}

qint64 MachineDataExport::SignalsSent() {
    return signalsSent;
}

template <typename F> QDBusVariant MachineDataExport::guarded(F body) {
    // Counted before the sender check, so refused calls count too.
    ++served;
    const ServedCall call(this, *this);
    // Only calls that arrived over the bus are checked, since on the link every call is the
    // creator's.
    if (call.FromBus() && call.Sender() != creator) {
        call.ReplyError(kAccessDeniedName,
                        QStringLiteral("This object belongs to another connection"));
        return {};
    }
    // An error becomes an error reply and an empty variant is returned; other exceptions are
    // wrapped as an AgentError carrying what().
    try {
        return ToWire(body());
    } catch (const AgentError& e) {
        call.ReplyError(kAgentErrorName, AgentErrorMessage(e));
    } catch (const std::exception& e) {
        call.ReplyError(kAgentErrorName,
                        AgentErrorMessage(AgentError(440, QStringLiteral("MachineData"),
                                                     QString::fromUtf8(e.what()))));
    }
    return {};
}

QVariantList MachineDataExport::TakeValues() {
    try {
        QList<double> s;
        s.reserve(17);
        // s is read at indexes 0 to 16, with 0 as its second argument.
        for (qint16 k = 0; k < 17; ++k)
            s << data->s(k, 0).toDouble();
        QVariantList now{QVariant::fromValue(s), data->s7(), data->s8(), data->s0D()};
        // The creator holds what it was told last: a command that changed
        // nothing (a move) tells nothing.
        if (now == lastSent)
            return {};
        // Raw values are kept for the comparison; only the returned copy is converted with ToWire.
        lastSent = now;
        return {now[0], QVariant::fromValue(ToWire(now[1])), QVariant::fromValue(ToWire(now[2])),
                QVariant::fromValue(ToWire(now[3]))};
    } catch (const std::exception&) {
        // A read that fails is left to the agent's own calls, which then fail
        // too: the creator is told to drop what it holds (an empty s), once.
        const QVariantList unreadable{QVariant()};
        // The one-element marker can never equal a four-element snapshot. Example: a good read is
        // sent; a throw then sends an empty s once; a second throw sends nothing; the next good
        // read is sent in full.
        if (lastSent == unreadable)
            return {};
        lastSent = unreadable;
        const QVariant none = QVariant::fromValue(ToWire(QVariant()));
        return {QVariant::fromValue(QList<double>()), none, none, none};
    }
}

void MachineDataExport::SendValues() {
    const QVariantList values = TakeValues();
    if (values.isEmpty())
        return;
    // Counted once a signal is due, even when the link is already gone.
    ++signalsSent;
    if (onLink) {
        if (link)
            link->Emit(path, kInterface, QStringLiteral("Values"), values);
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(creator, path, kInterface, QStringLiteral("Values"));
    signal.setArguments(values);
    connection.send(signal);
}

QDBusVariant MachineDataExport::Initialize(const QDBusVariant& process,
                                           const QDBusVariant& handle) {
    // FromWire unwraps the arguments, and the lambda runs inside guarded's try block.
    return guarded([&] { return data->Initialize(FromWire(process), FromWire(handle)); });
}
QDBusVariant MachineDataExport::Inches() {
    return guarded([&] { return data->Inches(); });
}
QDBusVariant MachineDataExport::S6A(short which) {
    return guarded([&] { return data->S6A(which); });
}
QDBusVariant MachineDataExport::s(short k, short zero) {
    return guarded([&] { return data->s(k, zero); });
}
QDBusVariant MachineDataExport::s7() {
    return guarded([&] { return data->s7(); });
}
QDBusVariant MachineDataExport::s8() {
    return guarded([&] { return data->s8(); });
}
QDBusVariant MachineDataExport::s0D() {
    return guarded([&] { return data->s0D(); });
}
