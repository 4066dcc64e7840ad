/*
 * Replays a recorded command log as a host. Each posted command completes as a queued event
 * carrying the values the log holds for the command at the same position, and a mismatch is
 * counted when the text differs or the posts run past the log. The constructor orders entries by
 * id, takes units and decimals from Machine entries and registers machine-data objects over its
 * shared state; the destructor unregisters them.
 */
#include "host/LogReplayHost.h"

#include "agent/Measure.h"

#include <QMap>

namespace {
// id -> (command, values) for completed and aborted commands.
QMap<qint32, QPair<QString, HostValues>> byId(const QList<LogEntry>& log) {
    QMap<qint32, QPair<QString, HostValues>> out;
    // Holds the values of the latest logged command, which an abort reuses; a repeated id keeps
    // its later entry.
    HostValues last;
    for (const LogEntry& e : log) {
        if (e.kind == LogEntry::Kind::Command) {
            out.insert(e.id, {e.text, e.values});
            last = e.values;
        } else if (e.kind == LogEntry::Kind::Abort) {
            // An aborted command changed nothing the agent could read.
            out.insert(e.id, {e.text, last});
        }
    }
    return out;
}
} // namespace

QStringList LoggedCommands(const QList<LogEntry>& log) {
    QStringList out;
    for (const auto& entry : byId(log))
        out << entry.first;
    return out;
}

LogReplayHost::LogReplayHost(const QList<LogEntry>& log) : shared(std::make_shared<HostShared>()) {
    for (const auto& entry : byId(log)) {
        loggedCommands << entry.first;
        loggedValues << entry.second;
    }
    // When several Machine entries appear the last one wins; decimals default to 4.
    for (const LogEntry& e : log)
        if (e.kind == LogEntry::Kind::Machine) {
            const QJsonObject machine = e.object.value(u"machine").toObject();
            shared->inches = machine.value(u"units").toString() == u"inch";
            shared->decimals = machine.value(u"decimals").toInt(4);
        }
    // Initialize on the machine-data objects answers true only for these two values.
    shared->process = 1;
    shared->handle = 2;
    RegisterHostMachineData(shared);
}

LogReplayHost::~LogReplayHost() {
    ClassRegistry::Unregister(kMachineDataProgID);
}

QVariant LogReplayHost::CommandPost(const QString& command, bool, bool&) {
    // Ids are one-based positions in post order.
    const qsizetype index = posted.size();
    posted << command;
    // A plane built from touches starts a scan line, as the simulator counts them.
    if (command == u"CB INTERNAL")
        touchPlane = false;
    else if (command.startsWith(u"VT ") && command.endsWith(u",NV"))
        touchPlane = true;
    else if (command == u"BP INTERNAL" && touchPlane)
        planeFromTouches();
    if (index < loggedCommands.size()) {
        if (loggedCommands[index] != command)
            ++mismatches;
        const HostValues values = loggedValues[index];
        // Queued so the completion arrives after CommandPost returns, with the values in place
        // before the agent hears of it; Qt drops the call if context is destroyed first.
        QMetaObject::invokeMethod(
            &context,
            [this, values, index] {
                shared->values = values;
                if (agent)
                    agent->CommandComplete(qint32(index + 1));
            },
            Qt::QueuedConnection);
    } else {
        // Past the end of the log the values stay as they were.
        ++mismatches;
        QMetaObject::invokeMethod(
            &context,
            [this, index] {
                if (agent)
                    agent->CommandComplete(qint32(index + 1));
            },
            Qt::QueuedConnection);
    }
    return qint32(index + 1);
}
