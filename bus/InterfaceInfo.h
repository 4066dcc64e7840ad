#pragma once

// What the introspection XML of this system says of an interface: its methods
// with the types of their in- and out-arguments, whether a method wants no
// reply, and its signals. The XML files of bus/ are built into the program;
// the link (LinkBus) and RemoteObject marshal by these types, so a message
// has the same layout whichever connection carries it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct InterfaceMember {
    QString name;
    QList<QByteArray> in, out; // one complete D-Bus type per argument
    QByteArray inSignature, outSignature;
    bool noReply = false;
};

struct InterfaceInfo {
    QString name;
    QHash<QString, InterfaceMember> methods;
    QHash<QString, InterfaceMember> signalsOut; // a signal's arguments are its `in`
    QString xml;                                // the <interface> element, for Introspect
};

// The interface named `name`; null for one this system does not describe.
const InterfaceInfo* FindInterface(const QString& name);
// The method `member` of `interface`; null when either is unknown.
const InterfaceMember* FindMethod(const QString& interface, const QString& member);
const InterfaceMember* FindSignal(const QString& interface, const QString& member);
// FindMethod by the names as a message carries them (UTF-8, terminated), for
// every call the link serves: no conversion, no allocation. Null for a null name.
const InterfaceMember* FindMethodUtf8(const char* interface, const char* member);

// Parses the <interface> elements of one introspection document (for the
// built-in files and the tests). Raises nothing: a malformed document gives
// what was read before the fault.
QList<InterfaceInfo> ParseInterfaces(const QByteArray& xml);
