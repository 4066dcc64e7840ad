#pragma once

// How the creator's link gets to its task without anybody else on the bus
// getting it. Link answers the creator one end of a socket pair of the task's
// (a file descriptor in a method reply); but the bus daemon hands a copy of
// every descriptor it carries to each monitor of the bus, so that pair only
// carries the handover: the creator makes the link's own socket pair and
// sends one end over it. The task takes the first socket that comes from its
// creator's process (the kernel names the sender of each message) and drops
// whatever anybody else sends; then it closes its end, and the copies left
// elsewhere lead nowhere. Nothing but the creator's socket travels that way,
// and nothing at all from the task.

#include <QObject>
#include <functional>

class QSocketNotifier;

// Sends `socket` (not taken) over `handover` as the creator does: one byte
// and the descriptor. False when it could not be sent.
bool SendLinkSocket(int handover, int socket);

// The creator's side. `handover` is the end Link answered (not taken).
// Checks that the task `taskPid` made that pair, makes the link's socket pair,
// sends one end to the task and answers the other, which the caller owns; -1
// with `why` when it cannot.
int HandOverLinkSocket(int handover, qint64 taskPid, QString* why);

// The task's side.
class LinkHandover : public QObject {
    Q_OBJECT
public:
    // Makes the pair for the creator `creatorPid`; raises AgentError when the
    // system gives none.
    explicit LinkHandover(qint64 creatorPid, QObject* parent = nullptr);
    ~LinkHandover() override;

    // The end for the creator, once; the caller owns it.
    int TakeCreatorEnd();
    // Messages dropped so far: not from the creator, or not a socket alone.
    qint64 Dropped() const { return dropped; }
    // Called once with the link's socket (owned by the callee).
    std::function<void(int socket)> onHandedOver;

private:
    void readable();
    void stop();

    qint64 creatorPid;
    int own = -1, creatorEnd = -1;
    QSocketNotifier* notifier = nullptr;
    qint64 dropped = 0;
};
