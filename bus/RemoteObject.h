#pragma once

// An object of another process, called by member name. Arguments take the
// types the interface's introspection XML gives them, and answers and
// signals arrive in the shapes LinkWire describes, whether they travel over
// the bus (QtDBus) or over the creator's link (LinkBus). A wait for an answer
// dispatches events as the agent waits (platform/EventWait.h): calls coming
// in meanwhile are served, and nothing spins.

#include "bus/LinkBus.h"
#include "platform/AgentError.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class RemoteReply {
public:
    bool IsError() const { return !errorName.isEmpty(); }
    QString ErrorName() const { return errorName; }
    QString ErrorMessage() const { return errorMessage; }
    QVariantList Arguments() const { return arguments; }
    QVariant Value(qsizetype i = 0) const { return arguments.value(i); }
    // The unique bus name that answered; empty on the link.
    QString Sender() const { return sender; }
    // The AgentError of a failed call of `member` (see AgentErrorFromBus).
    AgentError Error(const QString& member) const;

private:
    friend class RemoteCall;
    QString errorName, errorMessage, sender;
    QVariantList arguments;
};

// A call under way.
class RemoteCall {
public:
    bool IsFinished() const;
    // Dispatches events until the answer has come.
    RemoteReply Wait() const;
    // Waits, and raises the AgentError of a failure of `member`.
    RemoteReply Await(const QString& member) const;

private:
    friend class RemoteObject;
    QByteArray outSignature;
    std::optional<QDBusPendingCall> onBus;
    std::shared_ptr<LinkReply> onLink;
};

class RemoteObject {
public:
    RemoteObject() = default;
    // `service` (a unique or well-known name) on `bus`.
    RemoteObject(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface);
    // The peer at the other end of `link`.
    RemoteObject(LinkBus* link, const QString& path, const QString& interface);
    // Another object of the same peer.
    RemoteObject At(const QString& path, const QString& interface) const;

    RemoteCall Call(const QString& member, const QVariantList& arguments = {}) const;
    // Calls and waits; raises the AgentError the failure carries.
    RemoteReply Await(const QString& member, const QVariantList& arguments = {}) const;
    // Sends a call of a method that wants no reply. False when not sent.
    bool Send(const QString& member, const QVariantList& arguments = {}) const;
    // Calls `then` with the arguments of each signal `signal` the object
    // sends, while `receiver` lives.
    void Subscribe(const QString& signal, QObject* receiver,
                   std::function<void(const QVariantList&)> then) const;

    bool OnLink() const { return viaLink; }
    LinkBus* Link() const { return link.data(); }
    QDBusConnection Bus() const { return bus; }
    QString Service() const { return service; }
    QString Path() const { return path; }
    QString Interface() const { return interface; }

private:
    QDBusConnection bus{QString()};
    QPointer<LinkBus> link;
    bool viaLink = false;
    QString service, path, interface;
};

// The values QtDBus handed over (QDBusArgument for arrays, QDBusVariant
// around them) in the shapes LinkWire describes.
QVariantList ShapedFromBus(const QVariantList& values);
