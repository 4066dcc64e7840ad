#pragma once

// The host's side of one agent: creates "AgentMorvane.Measure" through the bus
// (activating the factory when nothing runs), holds the generated proxy of the
// new agent's _Measure, and tells when the agent's process leaves the bus.
// LinkPeer moves everything between the two onto a connection of their own.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <functional>
#include <memory>

class MeasureProxy;
class QDBusServiceWatcher;

class AgentClient : public QObject {
    Q_OBJECT
public:
    // Creates the agent; raises AgentError (429 when the ProgID cannot be
    // created). Waits for the answer while dispatching events.
    explicit AgentClient(const QDBusConnection& connection, QObject* parent = nullptr);
    ~AgentClient() override;

    MeasureProxy& Measure() { return *proxy; }
    QString Service() const { return service; }
    // Links a connection of the host's own to the agent (see PeerLink): from
    // then on Measure() calls the agent there, the agent's signals come
    // there, and the agent calls the host's objects there, which the host
    // registers on Peer() before Initialize. False (and nothing changed) when
    // the agent cannot link. The agent's leaving is still told by the bus.
    bool LinkPeer();
    bool Linked() const { return !peerName.isEmpty(); }
    QDBusConnection Peer() const;
    bool Vanished() const { return vanished; }
    // Called once when the agent's connection leaves the bus.
    std::function<void()> onVanished;
    // Called when the agent's pattern dialog is shown (its task loop runs).
    std::function<void()> onDialogShown;
    // Called with the text of each message box a windowless agent shows.
    std::function<void(const QString& text)> onMessageShown;
    // Called when an agent with windows was ended by its operator (the
    // dialog's Cancel); its process waits for the creator's Terminate.
    std::function<void()> onOperatorEnded;
    // Called with the pattern (as PatternPrefill's JSON) an agent with
    // windows was handed by its operator's Start.
    std::function<void(const QString& json)> onPatternStarted;

private slots:
    void dialogShown();
    void messageShown(const QDBusMessage& message);
    void operatorEnded();
    void patternStarted(const QString& json);

private:
    QDBusConnection connection;
    QString service, path, peerName;
    std::unique_ptr<MeasureProxy> proxy;
    QDBusServiceWatcher* watcher = nullptr;
    bool vanished = false;
};

// The signal an agent sends its creator when the pattern dialog is shown,
// i.e. once MainThread runs and the task's members may be driven.
inline const QString kAgentEventsInterface = QStringLiteral("AgentMorvane.Events");
inline const QString kDialogShownSignal = QStringLiteral("DialogShown");
// The signal a windowless agent sends its creator for each message box it
// shows: text, options, title.
inline const QString kMessageShownSignal = QStringLiteral("MessageShown");
// The signal an agent with windows sends its creator when the operator ended
// the task in its windows (the agent is terminated, its process still runs).
inline const QString kOperatorEndedSignal = QStringLiteral("OperatorEnded");
// The signal an agent with windows sends its creator when the operator's
// Start handed a pattern over: the pattern as JSON text.
inline const QString kPatternStartedSignal = QStringLiteral("PatternStarted");
