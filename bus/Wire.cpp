/*
 * Converts the agent's values to and from the variant shapes that cross the bus, and its errors to
 * and from D-Bus error replies. ToWire wraps each value in a QDBusVariant, recursing into lists
 * and narrowing types D-Bus lacks. FromWire strips the wrappers QtDBus leaves and reads
 * QDBusArgument arrays and structures into lists. AgentErrorMessage writes the three-line error
 * text that AgentErrorFromReply reads.
 */
#include "bus/Wire.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

QDBusVariant ToWire(const QVariant& value) {
    // An invalid value becomes an empty variant list, the form in which an empty variant travels.
    if (!value.isValid())
        return QDBusVariant(QVariant::fromValue(QVariantList()));
    if (value.typeId() == QMetaType::QVariantList)
        return QDBusVariant(QVariant::fromValue(ToWireList(value.toList())));
    if (value.typeId() == QMetaType::QStringList)
        return QDBusVariant(value);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::UChar:
        return QDBusVariant(value);
    // Long and Float have no D-Bus type, so they travel as a 64-bit integer and a double; any
    // other type travels as its toString text.
    case QMetaType::Long:
        return QDBusVariant(QVariant(qint64(value.toLongLong())));
    case QMetaType::Float:
        return QDBusVariant(QVariant(value.toDouble()));
    default:
        return QDBusVariant(QVariant(value.toString()));
    }
}

QVariantList ToWireList(const QVariantList& values) {
    return MapList(values, [](const QVariant& v) { return QVariant::fromValue(ToWire(v)); });
}

namespace {
QVariant fromArgument(const QDBusArgument& arg) {
    switch (arg.currentType()) {
    // Plain values and variants go through FromWire again, so nested QDBusVariants come out plain.
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return FromWire(arg.asVariant());
    case QDBusArgument::ArrayType: {
        QVariantList list;
        arg.beginArray();
        while (!arg.atEnd())
            list << FromWire(arg.asVariant());
        arg.endArray();
        // An empty array stands for an empty variant.
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    // A structure becomes a list of its fields; unlike an array, an empty one stays an empty list.
    case QDBusArgument::StructureType: {
        QVariantList list;
        arg.beginStructure();
        while (!arg.atEnd())
            list << FromWire(arg.asVariant());
        arg.endStructure();
        return list;
    }
    default:
        return QVariant();
    }
}
} // namespace

QVariant FromWire(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return FromWire(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return fromArgument(value.value<QDBusArgument>());
    if (value.typeId() == QMetaType::QVariantList) {
        // An empty list reads as an empty variant, matching ToWire's encoding of one.
        const QVariantList list = FromWireList(value.toList());
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    // Object paths come out as their path string.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value;
}

QVariant FromWire(const QDBusVariant& value) {
    return FromWire(value.variant());
}

QVariantList FromWireList(const QVariantList& values) {
    return MapList(values, [](const QVariant& v) { return FromWire(v); });
}

QString AgentErrorMessage(const AgentError& error) {
    return QString::number(error.number) + u'\n' + error.source + u'\n' + error.description;
}

AgentError AgentErrorFromBus(const QDBusError& error, const QString& member) {
    return AgentErrorFromReply(error.name(), error.message(), member);
}

AgentError AgentErrorFromReply(const QString& name, const QString& text, const QString& member) {
    // For example, the text "7\nProbe\nNo contact" gives first 1 and second 7, so number 7, source
    // "Probe" and description "No contact". The description keeps any further line breaks.
    if (name == kAgentErrorName) {
        const qsizetype first = text.indexOf(u'\n');
        const qsizetype second = first < 0 ? -1 : text.indexOf(u'\n', first + 1);
        bool ok = false;
        const qint32 number = text.left(first).toInt(&ok);
        // Without a number on the first line and two line breaks, the reply falls back to a bus
        // failure that names the member.
        if (ok && second > 0)
            return AgentError(number, text.mid(first + 1, second - first - 1),
                              text.mid(second + 1));
    }
    return AgentError(kBusCallFailed, member,
                      QStringLiteral("The bus call %1 failed: %2 (%3)").arg(member, text, name));
}

void PolishAdaptors(QObject* object) {
    // Out-arguments of this type are matched by its name, which Qt registers
    // only on first use.
    qRegisterMetaType<QDBusObjectPath>("QDBusObjectPath");
    // Only the object's direct children get their posted meta-calls delivered here; other posted
    // events stay queued.
    for (QObject* child : object->children())
        QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
}
