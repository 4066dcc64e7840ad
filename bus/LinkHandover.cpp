/*
 * Passes the link's stream socket from the creator to the task over a SEQPACKET pair that the task
 * makes, checking kernel-supplied credentials at both ends. The task side, LinkHandover, creates
 * the pair with SO_PASSCRED, hands one end out through TakeCreatorEnd and watches its own end with
 * a QSocketNotifier. readable drains queued messages and drops any that is not a single 'L' byte
 * with one Unix stream socket from the creator's pid and uid. On the first good message it stops
 * and gives the socket to onHandedOver. On the creator side, HandOverLinkSocket uses SO_PEERCRED
 * to check that the task made the pair, then SendLinkSocket ships one end of a fresh stream pair.
 */
#include "bus/LinkHandover.h"

#include "bus/Wire.h"

#include <QSocketNotifier>
#include <QVarLengthArray>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The one byte that goes with the socket.
constexpr char kHandoverByte = 'L';

// Gives -1 when getsockopt fails, so a descriptor that is not a socket fails the type and domain
// comparisons made with it.
int socketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// One message of the handover pair: a byte, with room for the sender's
// credentials and a few descriptors.
struct HandoverMessage {
    // Two bytes though only one is sent: readable widens iov_len to 2, so an over-long message
    // reads as 2 bytes and is rejected.
    char byte[2] = {};
    iovec data{byte, 1};
    msghdr header{};
    union {
        cmsghdr aligned;
        // Room for one SCM_CREDENTIALS header plus up to four descriptors; a message carrying more
        // sets MSG_CTRUNC and is dropped. The cmsghdr member aligns the buffer for CMSG_FIRSTHDR.
        char space[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    } control{}; // last: cmsghdr ends in an array of no size

    HandoverMessage() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control.space;
        header.msg_controllen = sizeof control.space;
    }
};

} // namespace

bool SendLinkSocket(int handover, int socket) {
    HandoverMessage message;
    message.byte[0] = kHandoverByte;
    // Only one descriptor's space is declared, so the kernel reads just the single SCM_RIGHTS
    // header built below.
    message.header.msg_controllen = CMSG_SPACE(sizeof(int));
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &socket, sizeof(int));
    ssize_t sent;
    // Retried on EINTR; MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of a SIGPIPE.
    do
        sent = sendmsg(handover, &message.header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // True only when the single byte went, and the descriptor travels with it.
    return sent == 1;
}

int HandOverLinkSocket(int handover, qint64 taskPid, QString* why) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // On a socketpair end, SO_PEERCRED reports the process that created the pair; SOCK_SEQPACKET
    // is the kind LinkHandover makes.
    if (getsockopt(handover, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        socketOption(handover, SO_TYPE) != SOCK_SEQPACKET) {
        *why = QStringLiteral("The agent answered no socket of its own");
        return -1;
    }
    // The pair is the task's: its process made it, as the process the bus
    // names as the task's.
    if (taskPid <= 0 || peer.pid != taskPid || peer.uid != geteuid()) {
        *why = QStringLiteral("The socket answered is not the agent's (process %1, not %2)")
                   .arg(peer.pid)
                   .arg(taskPid);
        return -1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    const bool sent = SendLinkSocket(handover, pair[1]);
    // errno is saved before close, which may change it. Our copy of pair[1] is closed either way:
    // once sent, the copy in flight to the task keeps that end open.
    const int error = errno;
    ::close(pair[1]);
    if (!sent) {
        ::close(pair[0]);
        *why = QStringLiteral("The socket cannot be handed to the agent: %1")
                   .arg(QString::fromLocal8Bit(strerror(error)));
        return -1;
    }
    return pair[0];
}

LinkHandover::LinkHandover(qint64 creatorPid, QObject* parent)
    : QObject(parent), creatorPid(creatorPid) {
    int pair[2];
    const int on = 1;
    // Non-blocking, so readable can drain the queue and stop at EAGAIN instead of waiting.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        throw AgentError(kStartFailed, QStringLiteral("Link"),
                         QString::fromLocal8Bit(strerror(errno)));
    own = pair[0];
    creatorEnd = pair[1];
    // Every message read says which process sent it.
    if (setsockopt(own, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        // Both ends are closed before the throw because no object will own them afterwards.
        const int error = errno;
        ::close(own);
        ::close(creatorEnd);
        throw AgentError(kStartFailed, QStringLiteral("Link"),
                         QString::fromLocal8Bit(strerror(error)));
    }
    notifier = new QSocketNotifier(own, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LinkHandover::readable);
}

LinkHandover::~LinkHandover() {
    // stop closes own; creatorEnd is closed here only if TakeCreatorEnd never handed it out.
    stop();
    if (creatorEnd >= 0)
        ::close(creatorEnd);
}

int LinkHandover::TakeCreatorEnd() {
    // Later calls get -1, so the end is handed out once.
    return std::exchange(creatorEnd, -1);
}

void LinkHandover::stop() {
    if (notifier) {
        notifier->setEnabled(false);
        // deleteLater rather than delete, because stop runs inside readable, which the notifier's
        // own activated signal called.
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (own >= 0)
        ::close(std::exchange(own, -1));
}

void LinkHandover::readable() {
    // Drains every queued message in one notification; stop sets own to -1, which ends the loop.
    while (own >= 0) {
        HandoverMessage message;
        // Two bytes: a longer message shows as one.
        message.data.iov_len = sizeof message.byte;
        const ssize_t got = recvmsg(own, &message.header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) { // every end the creator was given is closed, or a failure
            stop();
            return;
        }
        const ucred* sender = nullptr;
        QVarLengthArray<int, 4> fds;
        // Every descriptor is collected, even from a message that will be dropped, so none stays
        // open in this process.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c)) {
            if (c->cmsg_level != SOL_SOCKET)
                continue;
            if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
            else if (c->cmsg_type == SCM_RIGHTS)
                for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    fds << fd;
                }
        }
        // Credentials are attached by the kernel because of SO_PASSCRED; a message without them
        // counts as not from the creator.
        const bool fromCreator = sender && sender->pid == creatorPid && sender->uid == geteuid();
        // Example: a message reading "LL" gives got 2, and one with two descriptors gives
        // fds.size() 2; both are closed and counted in dropped.
        const bool wellMade = got == 1 && message.byte[0] == kHandoverByte && fds.size() == 1 &&
                              !(message.header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) &&
                              socketOption(fds[0], SO_DOMAIN) == AF_UNIX &&
                              socketOption(fds[0], SO_TYPE) == SOCK_STREAM;
        if (!fromCreator || !wellMade) {
            for (int fd : fds)
                ::close(fd);
            ++dropped;
            continue;
        }
        // Nothing else comes in this way.
        stop();
        // own is already closed before the callback, so later senders reach nothing; with no
        // callback set, the socket is closed rather than kept.
        if (onHandedOver)
            onHandedOver(fds[0]);
        else
            ::close(fds[0]);
        return;
    }
}
