/*
 * Exposes one Measure over D-Bus to the connection that created it and, once that creator links,
 * over its private LinkBus too. The constructor registers the object on the bus and builds a
 * PeerLink whose onLinked hook serves the same object on the link and fires onPeerLost when the
 * link closes. Every adaptor member except Name runs through guarded: admitted checks the caller,
 * the body runs, and an AgentError or std::exception becomes an error reply with a fallback
 * result. Initialize connects the Measure to remote host-context and machine-data objects, over
 * the link or the bus depending on where the call arrived.
 */
#include "bus/MeasureExport.h"

#include "bus/AgentClient.h"
#include "bus/BusHostContext.h"
#include "bus/BusMachineData.h"
#include "bus/LinkBus.h"
#include "bus/PeerLink.h"
#include "bus/RemoteObject.h"
#include "bus/ServedCall.h"
#include "bus/Wire.h"
#include "measureadaptor.h"

#include <QPointer>

MeasureExport::MeasureExport(const QDBusConnection& connection, const QString& creator,
                             QObject* parent)
    : QObject(parent), connection(connection), creator(creator),
      measure(std::make_unique<Measure>()) {
    new MeasureAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(kMeasureObjectPath, this);
    // The PeerLink is a child of this object, so it lives as long as the export and the destructor
    // can use it without a null check.
    link = new PeerLink(this->connection, creator, this);
    link->onLinked = [this](LinkBus* peer) {
        peer->Serve(kMeasureObjectPath, this, this);
        connect(peer, &LinkBus::closed, this, [this] {
            // std::exchange clears onPeerLost before calling it, so it runs at most once even if
            // closed fires again, and a hook that installs a new onPeerLost keeps it.
            if (const std::function<void()> told = std::exchange(onPeerLost, nullptr))
                told();
        });
    };
}

MeasureExport::~MeasureExport() {
    connection.unregisterObject(kMeasureObjectPath);
    // Only a made link serves the object, so only then is there anything to unserve.
    if (link->Linked())
        link->Connection()->Unserve(kMeasureObjectPath);
    // The Measure is reset here, after both unregistrations, so no incoming call can reach it
    // while it is torn down.
    measure.reset();
}

void MeasureExport::SendEvent(const QString& name, const QVariantList& arguments) {
    // Once linked, events go over the link alone; before that, a targeted signal reaches only the
    // creator instead of being broadcast.
    if (link->Linked()) {
        link->Connection()->Emit(kMeasureObjectPath, kAgentEventsInterface, name, arguments);
        return;
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(creator, kMeasureObjectPath,
                                                             kAgentEventsInterface, name);
    signal.setArguments(arguments);
    connection.send(signal);
}

bool MeasureExport::admitted() {
    const ServedCall call(this, *this);
    // A call from within this process, the creator's link, or the creator on the bus.
    if (!call.FromBus())
        return true;
    // Connection and sender must both match: the creator's unique name arriving on another
    // connection of this process is refused.
    if (call.BusConnectionName() == connection.name() && call.Sender() == creator)
        return true;
    call.ReplyError(kAccessDeniedName,
                    QStringLiteral("Only the connection that created this agent may call it"));
    return false;
}

template <typename T>
T MeasureExport::guarded(const char* member, T fallback, const std::function<T()>& body) {
    if (!admitted())
        return fallback;
    // Refusals have already been answered by admitted; this ServedCall only replies when the body
    // fails.
    const ServedCall call(this, *this);
    try {
        return body();
    } catch (const AgentError& e) {
        call.ReplyError(kAgentErrorName, AgentErrorMessage(e));
    } catch (const std::exception& e) {
        // Any other standard exception is wrapped as an AgentError naming the member, with what()
        // as its description, so the caller sees one error form.
        call.ReplyError(kAgentErrorName,
                        AgentErrorMessage(AgentError(440, QString::fromLatin1(member),
                                                     QString::fromUtf8(e.what()))));
    }
    return fallback;
}

void MeasureExport::guardedVoid(const char* member, const std::function<void()>& body) {
    // Void members reuse guarded with an int result of 0 that is dropped here.
    guarded<int>(member, 0, [&] {
        body();
        return 0;
    });
}

namespace {
// Converts a member's QVariant result into the variant the adaptor returns.
QDBusVariant wire(const QVariant& v) {
    return ToWire(v);
}
// A missing optional argument travels as an empty variant.
QVariant optional(const QDBusVariant& v) {
    return FromWire(v);
}
} // namespace

bool MeasureExport::Initialize(const QDBusObjectPath& obj, const QString& sCmd) {
    return guarded<bool>("Initialize", false, [&] {
        // Called on the creator's link, the agent calls the creator's
        // objects there; on the bus, the context object is the creator's and
        // the machine-data object comes from the bus name of its ProgID.
        const ServedCall call(this, *this);
        LinkBus* onLink = call.Link();
        const QString machineData = QStringLiteral("/ZarnCoreData");
        const QString factory = QStringLiteral("ZarnCoreData.Factory");
        // The machine-data class is registered again on each Initialize; over the link the remote
        // object needs no service name, on the bus it is reached under kMachineDataProgID.
        RegisterBusMachineData(
            onLink ? RemoteObject(onLink, machineData, factory)
                   : RemoteObject(connection, kMachineDataProgID, machineData, factory),
            kMachineDataProgID);
        auto context = std::make_shared<BusHostContext>(
            onLink ? RemoteObject(onLink, obj.path(), kHostContextInterface)
                   : RemoteObject(connection, creator, obj.path(), kHostContextInterface));
        // The hook holds a QPointer, not this, so a context that outlives the export does nothing;
        // it also checks measure, which the destructor resets.
        context->onCompleted = [self = QPointer<MeasureExport>(this)](qint32 id) {
            if (self && self->measure)
                self->measure->CommandComplete(id);
        };
        const bool ok = measure->Initialize(context, sCmd);
        if (ok && onInitialized)
            onInitialized();
        return ok;
    });
}

QDBusVariant MeasureExport::SetPointDistance(double d) {
    // The empty QDBusVariant is what a refused or failed call answers; the real outcome travels in
    // the error reply.
    return guarded<QDBusVariant>("SetPointDistance", {},
                                 [&] { return wire(measure->SetPointDistance(d)); });
}

QDBusVariant MeasureExport::SetNumScans(double d) {
    return guarded<QDBusVariant>("SetNumScans", {}, [&] { return wire(measure->SetNumScans(d)); });
}

void MeasureExport::Terminate() {
    // onTerminated runs only when Terminate returns without throwing; a failure is answered as an
    // error and skips the hook.
    guardedVoid("Terminate", [&] {
        measure->Terminate();
        if (onTerminated)
            onTerminated();
    });
}

void MeasureExport::PostEnable() {
    guardedVoid("PostEnable", [&] { measure->PostEnable(); });
}

void MeasureExport::PostDisable() {
    guardedVoid("PostDisable", [&] { measure->PostDisable(); });
}

void MeasureExport::CommandComplete(int lID) {
    guardedVoid("CommandComplete", [&] { measure->CommandComplete(lID); });
}

QString MeasureExport::Name() {
    // Open to every caller, like introspection.
    return measure->Name();
}

QString MeasureExport::Context(QDBusObjectPath& path) {
    // The out path is set to the root first, so a refused or failed call still answers a valid
    // object path.
    path = QDBusObjectPath(QStringLiteral("/"));
    return guarded<QString>("Context", {}, [&] {
        // Only a BusHostContext knows its service and path; any other context answers an empty
        // service with the root path.
        auto context = std::dynamic_pointer_cast<BusHostContext>(measure->Context());
        if (!context)
            return QString();
        path = QDBusObjectPath(context->Path());
        return context->Service();
    });
}

QString MeasureExport::ZARN(QDBusObjectPath& path) {
    path = QDBusObjectPath(QStringLiteral("/"));
    return guarded<QString>("ZARN", {}, [&] {
        // As with Context, only a BusMachineData is described; anything else gives an empty
        // service and the root path.
        auto data = std::dynamic_pointer_cast<BusMachineData>(measure->ZARN());
        if (!data)
            return QString();
        path = QDBusObjectPath(data->Path());
        return data->Service();
    });
}

QDBusVariant MeasureExport::InternalSendCommand(const QDBusVariant& v, const QDBusVariant& vError) {
    // vError doubles as the fallback, so a refused or failed call answers what was sent.
    return guarded<QDBusVariant>("InternalSendCommand", vError, [&] {
        QVariant error = optional(vError);
        // An empty vError passes a null pointer, meaning no error slot was given; a present one is
        // passed as a local copy.
        measure->InternalSendCommand(FromWire(v), error.isValid() ? &error : nullptr);
        return vError; // never written back
    });
}

void MeasureExport::MainThread() {
    guardedVoid("MainThread", [&] { measure->MainThread(); });
}

bool MeasureExport::Complete() {
    return guarded<bool>("Complete", false, [&] { return measure->Complete(); });
}

void MeasureExport::SetComplete(bool value) {
    guardedVoid("SetComplete", [&] { measure->setComplete(value); });
}

bool MeasureExport::Cancel() {
    return guarded<bool>("Cancel", false, [&] { return measure->Cancel(); });
}

void MeasureExport::SetCancel(bool value) {
    guardedVoid("SetCancel", [&] { measure->setCancel(value); });
}

bool MeasureExport::ProbeComp() {
    return guarded<bool>("ProbeComp", false, [&] { return measure->ProbeComp(); });
}

void MeasureExport::SetProbeComp(bool value) {
    guardedVoid("SetProbeComp", [&] { measure->setProbeComp(value); });
}

QString MeasureExport::ClearDirection() {
    return guarded<QString>("ClearDirection", {}, [&] { return measure->ClearDirection(); });
}

QString MeasureExport::ActivePlane() {
    return guarded<QString>("ActivePlane", {}, [&] { return measure->ActivePlane(); });
}

void MeasureExport::SetActivePlane(const QString& value) {
    guardedVoid("SetActivePlane", [&] { measure->setActivePlane(value); });
}

QString MeasureExport::LinearFormat() {
    return guarded<QString>("LinearFormat", {}, [&] { return measure->LinearFormat(); });
}

QDBusVariant MeasureExport::SetProbeCompensation(const QString& sValue) {
    return guarded<QDBusVariant>("SetProbeCompensation", {},
                                 [&] { return wire(measure->SetProbeCompensation(sValue)); });
}

QDBusVariant MeasureExport::GetStartVector() {
    return guarded<QDBusVariant>("GetStartVector", {},
                                 [&] { return wire(measure->GetStartVector()); });
}

QDBusVariant MeasureExport::SetStartVector(double x, double y, double z) {
    return guarded<QDBusVariant>("SetStartVector", {},
                                 [&] { return wire(measure->SetStartVector(x, y, z)); });
}

QDBusVariant MeasureExport::GetDirectionVector() {
    return guarded<QDBusVariant>("GetDirectionVector", {},
                                 [&] { return wire(measure->GetDirectionVector()); });
}

QDBusVariant MeasureExport::SetDirectionVector(double x, double y, double z) {
    return guarded<QDBusVariant>("SetDirectionVector", {},
                                 [&] { return wire(measure->SetDirectionVector(x, y, z)); });
}

QDBusVariant MeasureExport::GetEndVector() {
    return guarded<QDBusVariant>("GetEndVector", {}, [&] { return wire(measure->GetEndVector()); });
}

QDBusVariant MeasureExport::SetEndVector(double x, double y, double z) {
    return guarded<QDBusVariant>("SetEndVector", {},
                                 [&] { return wire(measure->SetEndVector(x, y, z)); });
}

QDBusVariant MeasureExport::ValidateVectors() {
    return guarded<QDBusVariant>("ValidateVectors", {},
                                 [&] { return wire(measure->ValidateVectors()); });
}

bool MeasureExport::MeasureRectangle() {
    return guarded<bool>("MeasureRectangle", false, [&] { return measure->MeasureRectangle(); });
}

bool MeasureExport::NewMeasureRectangle(const QDBusVariant& vFileName) {
    // An absent file name arrives as an empty variant and reaches the Measure as an invalid
    // QVariant.
    return guarded<bool>("NewMeasureRectangle", false,
                         [&] { return measure->NewMeasureRectangle(optional(vFileName)); });
}

QString MeasureExport::ComputeWorkingPlane() {
    return guarded<QString>("ComputeWorkingPlane", {},
                            [&] { return measure->ComputeWorkingPlane(); });
}

bool MeasureExport::Units() {
    return guarded<bool>("Units", false, [&] { return measure->Units(); });
}

bool MeasureExport::GetQualify() {
    return guarded<bool>("GetQualify", false, [&] { return measure->GetQualify(); });
}

void MeasureExport::GetStartingPoints() {
    guardedVoid("GetStartingPoints", [&] { measure->GetStartingPoints(); });
}

QString MeasureExport::DblToString(double x) {
    return guarded<QString>("DblToString", {}, [&] { return measure->DblToString(x); });
}

QDBusVariant MeasureExport::SoftProbeActive() {
    // Like the other getters, a refused or failed call answers an empty QDBusVariant.
    return guarded<QDBusVariant>("SoftProbeActive", {},
                                 [&] { return wire(measure->SoftProbeActive()); });
}
