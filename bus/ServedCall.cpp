/*
 * Answers a call that an exported object is serving, through whichever connection brought it. At
 * construction, ServedCall decides whether the call came over the link (LinkBus::ServingFor) or
 * over the bus, and it routes error replies and delays to match. Delay hands the sending of the
 * answer to a DelayedReply. That reply keeps what it needs to answer later: the bus connection and
 * a copy of the call message, or the link and a reference to the sd-bus message.
 */
#include "bus/ServedCall.h"

#include "bus/LinkBus.h"

#include <QDBusContext>
#include <systemd/sd-bus.h>

struct DelayedReply::State {
    // On the bus:
    QDBusConnection bus{QString()};
    QDBusMessage call;
    // On the link:
    QPointer<LinkBus> link;
    sd_bus_message* linkCall = nullptr;

    // Releases the reference taken in Delay; linkCall stays null for a bus call.
    ~State() { sd_bus_message_unref(linkCall); }
};

void DelayedReply::Send(const QVariantList& outs) {
    // Taking the state out makes this object no longer Pending, so a second Send or SendError on
    // it does nothing.
    const std::shared_ptr<State> s = std::exchange(state, nullptr);
    if (!s)
        return;
    if (s->linkCall) {
        // If the link has gone, the answer is dropped.
        if (s->link)
            s->link->Reply(s->linkCall, outs);
        return;
    }
    s->bus.send(s->call.createReply(outs));
}

void DelayedReply::SendError(const QString& name, const QString& text) {
    const std::shared_ptr<State> s = std::exchange(state, nullptr);
    if (!s)
        return;
    if (s->linkCall) {
        if (s->link)
            s->link->ReplyError(s->linkCall, name, text);
        return;
    }
    s->bus.send(s->call.createErrorReply(name, text));
}

ServedCall::ServedCall(const QObject* object, const QDBusContext& context) : context(&context) {
    const QDBusMessage* onBus = context.calledFromDBus() ? &context.message() : nullptr;
    // The link is asked first; the bus message counts only when the link does not claim the call.
    linkCall = LinkBus::ServingFor(object, onBus);
    if (!linkCall)
        busCall = onBus;
}

QString ServedCall::Sender() const {
    return busCall ? busCall->service() : QString();
}

QString ServedCall::BusConnectionName() const {
    return busCall ? context->connection().name() : QString();
}

LinkBus* ServedCall::Link() const {
    return linkCall ? linkCall->link.data() : nullptr;
}

void ServedCall::ReplyError(const QString& name, const QString& text) const {
    if (busCall) {
        context->sendErrorReply(name, text);
    } else if (linkCall) {
        // On the link, the error is only recorded in the serving record, for LinkBus to send in
        // place of the member's return.
        linkCall->errorName = name;
        linkCall->errorText = text;
    }
}

DelayedReply ServedCall::Delay() const {
    DelayedReply reply;
    if (busCall) {
        // Keeps QtDBus from answering with the member's return.
        context->setDelayedReply(true);
        reply.state = std::make_shared<DelayedReply::State>();
        reply.state->bus = context->connection();
        reply.state->call = *busCall;
    } else if (linkCall) {
        linkCall->delayed = true;
        reply.state = std::make_shared<DelayedReply::State>();
        reply.state->link = linkCall->link;
        // A reference of its own keeps the message alive after serving ends; State's destructor
        // drops it.
        reply.state->linkCall = sd_bus_message_ref(linkCall->call);
    }
    return reply;
}
