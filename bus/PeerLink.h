#pragma once

// The agent's end of the connection of its own with its creator (see
// AgentMorvane.Peer.xml), behind the generated adaptor of AgentMorvane.Peer at
// kPeerPath: on the bus it hands the creator a socket address and a secret;
// the first connection there to say the secret is the creator's, and the
// socket is gone then. The socket lies in a folder only this user can enter;
// the secret keeps other processes of that user out.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QDBusServer;
class QTemporaryDir;

inline const QString kPeerPath = QStringLiteral("/Peer");

class PeerLink : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Registers at kPeerPath of `bus` for `creator` (a unique bus name).
    PeerLink(const QDBusConnection& bus, const QString& creator, QObject* parent = nullptr);
    ~PeerLink() override;

    bool Linked() const { return peer.has_value(); }
    // The creator's connection once linked.
    QDBusConnection Peer() const { return peer ? *peer : QDBusConnection(QString()); }
    // Called once, when the creator said the secret, with its connection.
    std::function<void(const QDBusConnection& peer)> onLinked;

public: // as the adaptor calls them
    QString Link(QString& secret);
    void Hello(const QString& secret);

private slots:
    void knock(const QDBusConnection& connection);

private:
    void closeSocket();
    void refuse(const QString& why);
    void drop(const QString& name);

    QDBusConnection bus;
    QString creator;
    std::unique_ptr<QTemporaryDir> folder;
    QDBusServer* server = nullptr;
    QString secret;
    QStringList knocking; // connections made to the socket, not the creator's (yet)
    std::optional<QDBusConnection> peer;
};
