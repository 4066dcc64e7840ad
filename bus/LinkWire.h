#pragma once

// How values travel on the creator's link (LinkBus): a QVariant is written
// into an sd-bus message as the D-Bus type the introspection XML gives it,
// and read back in the shapes QtDBus hands over on the bus, so the code
// above never knows which connection carried a value:
//
//   basic types      bool, uchar, short, ushort, int, uint, qlonglong,
//                    qulonglong, double, QString, QDBusObjectPath
//   "v"              QDBusVariant holding one of these shapes
//   "ad", "as", "ay" QList<double>, QStringList, QByteArray
//   other arrays     QVariantList of the elements ("av": the variants' contents)
//
// Structures, dictionaries and file descriptors never travel on the link.

#include <QByteArray>
#include <QVariant>

struct sd_bus_message;

// Appends `value` as the single complete type `type`. False when the value
// cannot be written as that type (the message is then unusable).
bool AppendLinkValue(sd_bus_message* message, const QByteArray& type, const QVariant& value);
// Appends one value per type. False as above, or when the counts differ.
bool AppendLinkValues(sd_bus_message* message, const QList<QByteArray>& types,
                      const QVariantList& values);
// Reads the message's arguments from its start. False (and `values` partial)
// for a type that never travels on the link, a message nested deeper than
// 32 containers, or a malformed one (an "ad" of a length in bytes that is no
// multiple of eight among them).
bool ReadLinkValues(sd_bus_message* message, QVariantList& values);

// The D-Bus type a value of the shapes above travels as inside a "v"; empty
// for a value that has none.
QByteArray LinkTypeOf(const QVariant& value);
