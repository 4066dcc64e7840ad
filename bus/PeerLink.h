#pragma once

// The task's end of its creator's private link (see AgentMorvane.Peer.xml),
// behind the generated adaptor of AgentMorvane.Peer at kPeerPath of the bus.
// Link, called by the creator alone and once, answers the handover socket
// (LinkHandover); the socket the creator sends over it becomes the link
// (LinkBus), which nobody but the creator holds.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <functional>

class LinkBus;
class LinkHandover;

inline const QString kPeerPath = QStringLiteral("/Peer");
inline const QString kPeerInterface = QStringLiteral("AgentMorvane.Peer");

class PeerLink : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Registers at kPeerPath of `bus` for `creator` (a unique bus name).
    PeerLink(const QDBusConnection& bus, const QString& creator, QObject* parent = nullptr);
    ~PeerLink() override;

    bool Linked() const { return connection != nullptr; }
    // The link once made; null before.
    LinkBus* Connection() const { return connection; }
    // Called once, when the creator's socket came, with the link.
    std::function<void(LinkBus* link)> onLinked;
    // Messages dropped on the handover socket (not from the creator).
    qint64 Dropped() const;

public: // as the adaptor calls it
    QDBusUnixFileDescriptor Link();

private:
    QDBusConnection bus;
    QString creator;
    LinkHandover* handover = nullptr;
    LinkBus* connection = nullptr;
    qint64 droppedBefore = 0;
};
