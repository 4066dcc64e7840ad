#pragma once

// The call an exported object is serving now, whichever connection brought
// it: the bus (QtDBus sets the object's QDBusContext) or the creator's link
// (LinkBus). A member called from within this process serves no call.

#include "bus/LinkBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QVariantList>
#include <memory>

class QDBusContext;
class QObject;
struct sd_bus_message;

// The answer to a served call, sent later than its return.
class DelayedReply {
public:
    DelayedReply() = default;
    // Sends the out-arguments (in the order of the introspection XML); does
    // nothing when already sent or when there is nobody to answer.
    void Send(const QVariantList& outs);
    void SendError(const QString& name, const QString& text);
    bool Pending() const { return state != nullptr; }

private:
    friend class ServedCall;
    struct State;
    std::shared_ptr<State> state;
};

class ServedCall {
public:
    // The call `object` serves; `context` is the object's own QDBusContext.
    ServedCall(const QObject* object, const QDBusContext& context);

    bool FromBus() const { return busCall != nullptr; }
    bool FromLink() const { return linkCall != nullptr; }
    bool FromOutside() const { return FromBus() || FromLink(); }
    // The caller's unique name on the bus; empty otherwise.
    QString Sender() const;
    // The name of the bus connection a bus call came over; empty otherwise.
    QString BusConnectionName() const;
    // The link a link call came over; null otherwise.
    LinkBus* Link() const;
    // Answers the call with this error instead of the member's return.
    void ReplyError(const QString& name, const QString& text) const;
    // The member's return answers nothing: the answer goes with the
    // DelayedReply. Null for a call from within this process.
    DelayedReply Delay() const;

private:
    const QDBusContext* context;
    const QDBusMessage* busCall = nullptr;
    LinkBus::Serving* linkCall = nullptr;
};
