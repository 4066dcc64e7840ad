#pragma once

// How the agent's values and errors travel on the bus.
//
// Variants travel as D-Bus variants. A variant array travels as "av"; an empty
// variant, which D-Bus cannot carry, travels as a variant holding an empty
// "av" (so an empty variant array arrives as an empty variant). An optional
// argument that is missing travels as an empty variant.
//
// An AgentError travels as the D-Bus error kAgentErrorName whose message is
// the number, the source and the description on lines of their own.

#include "platform/AgentError.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

inline const QString kAgentErrorName = QStringLiteral("AgentMorvane.Error");
inline const QString kAccessDeniedName = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// Number of the error a failed bus call (no reply, peer gone, refused) raises.
inline constexpr qint32 kBusCallFailed = 462;
// Number of the error raised when a bus cannot be started or reached.
inline constexpr qint32 kStartFailed = 429;

// Each value of `values` through `f`.
template <typename F> QVariantList MapList(const QVariantList& values, F f) {
    QVariantList mapped;
    mapped.reserve(values.size());
    for (const QVariant& v : values)
        mapped << QVariant(f(v));
    return mapped;
}

QDBusVariant ToWire(const QVariant& value);
QVariantList ToWireList(const QVariantList& values);
// Accepts what QtDBus hands over for a "v" or an element of "av": a
// QDBusVariant, a QDBusArgument or a plain value.
QVariant FromWire(const QVariant& value);
QVariant FromWire(const QDBusVariant& value);
QVariantList FromWireList(const QVariantList& values);

// The message text of the error.
QString AgentErrorMessage(const AgentError& error);
// The error carried by a failed call of `member`: the host's own AgentError as
// it raised it, or a bus failure as error kBusCallFailed naming the member.
AgentError AgentErrorFromBus(const QDBusError& error, const QString& member);
// The same for an error reply given by its name and message.
AgentError AgentErrorFromReply(const QString& name, const QString& message, const QString& member);

class QObject;
// Makes the adaptors just attached to `object` answer at once. QtDBus sets
// them up from a queued call; a call arriving before the event loop ran (an
// activated service's first call) would otherwise find no interface.
void PolishAdaptors(QObject* object);
