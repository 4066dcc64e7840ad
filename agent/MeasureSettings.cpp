// The machine-data object and the settings read from it.
#include "agent/Measure.h"

#include "platform/AgentError.h"
#include "scan/ScanCommands.h"
#include "support/NumberFormat.h"
#include "support/modStringRes.h"

// The object is created once and cached; later calls return the cached one.
std::shared_ptr<IMachineData> Measure::ZARN() {
    if (objMachineData)
        return objMachineData;
    try {
        // The cast yields null when the registered class is not an IMachineData, which is raised
        // as error 13.
        auto created = std::dynamic_pointer_cast<IMachineData>(ClassRegistry::Create(kMachineDataProgID));
        if (!created)
            throw AgentError(13, QStringLiteral("ZARN"), QStringLiteral("Type mismatch"));
        const std::shared_ptr<IHostContext> context = objContext;
        if (!context)
            throw AgentError(91, QStringLiteral("ZARN"), QStringLiteral("No host context object"));
        // A Terminate served during a host call ends the creation: nothing
        // more is asked of the host.
        const QVariant process = context->CommonDataProcess();
        // A Terminate served during the host call ends creation silently: null is returned and no
        // error event is posted.
        if (bTerminated)
            return nullptr;
        const QVariant handle = context->CommonDataHandle();
        if (bTerminated)
            return nullptr;
        if (!created->Initialize(process, handle).toBool()) {
            // Not kept: the next read creates and initialises it again.
            PostErrorEvent(5000, QStringLiteral("ZARN"), ResString(71018));
            return nullptr;
        }
        objMachineData = std::move(created);
        return objMachineData;
    } catch (const AgentError&) {
        PostErrorEvent(5000, QStringLiteral("ZARN"), ResString(71018));
        return nullptr;
    }
}

namespace {
IMachineData& require(const std::shared_ptr<IMachineData>& data, const char* member) {
    if (!data)
        throw AgentError(91, QString::fromLatin1(member),
                         QStringLiteral("The machine-data object is not available"));
    return *data;
}
} // namespace

// require converts the null from a failed ZARN into error 91 naming the member that needed the
// object.
bool Measure::Units() { return require(ZARN(), "Units").Inches().toBool(); }

QString Measure::LinearFormat() {
    const qint32 n = require(ZARN(), "LinearFormat").S6A(1).toInt();
    return ZeroFormatText(n);
}

QVariant Measure::SoftProbeActive() {
    // The object is obtained before "PB" is sent, so a missing object raises before any command is
    // posted. s8 is read only after the command's wait returns, and the answer is True only when
    // it equals exactly 1.0.
    IMachineData& data = require(ZARN(), "SoftProbeActive");
    InternalSendCommand(Cmd::PB());
    return QVariant(data.s8().toDouble() == 1.0);
}
