#pragma once

// The host's side of one agent: creates "AgentMorvane.Measure" through the bus
// (activating the factory when nothing runs), calls the new agent's _Measure
// (Measure()), and tells when the agent's process leaves the bus. LinkPeer
// moves everything between the two onto the creator's private link.

#include "bus/RemoteObject.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <functional>

class LinkBus;
class QDBusServiceWatcher;

inline const QString kMeasureInterface = QStringLiteral("AgentMorvane._Measure");

class AgentClient : public QObject {
    Q_OBJECT
public:
    // Creates the agent; raises AgentError (429 when the ProgID cannot be
    // created). Waits for the answer while dispatching events.
    explicit AgentClient(const QDBusConnection& connection, QObject* parent = nullptr);
    ~AgentClient() override;

    RemoteObject& Measure() { return measure; }
    QString Service() const { return service; }
    // Makes the private link to the agent (see PeerLink): from then on
    // Measure() calls the agent there, the agent's events come there, and
    // the agent calls the host's objects there, which the host serves on
    // Link() before Initialize. The agent answering must be the process the
    // bus names as the agent's. False (and nothing changed) when the agent
    // cannot link.
    bool LinkPeer();
    bool Linked() const { return !link.isNull(); }
    LinkBus* Link() const { return link.data(); }
    // Why the last LinkPeer failed.
    QString LinkFailure() const { return linkFailure; }
    // The agent left the bus, or its link closed.
    bool Vanished() const { return vanished; }
    // Called once when the agent's connection leaves the bus or its link closes.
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

private:
    void subscribe(const RemoteObject& events);
    void gone();

    QDBusConnection connection;
    QString service, path;
    RemoteObject measure;
    QPointer<LinkBus> link;
    QString linkFailure;
    QDBusServiceWatcher* watcher = nullptr;
    bool vanished = false;
};

// What an agent tells its creator (AgentMorvane.Events.xml), sent from its
// Measure object.
inline const QString kAgentEventsInterface = QStringLiteral("AgentMorvane.Events");
// The pattern dialog is shown, i.e. MainThread runs and the task's members
// may be driven.
inline const QString kDialogShownSignal = QStringLiteral("DialogShown");
// A windowless agent shows a message box: text, options, title.
inline const QString kMessageShownSignal = QStringLiteral("MessageShown");
// The operator ended the task in the agent's windows (the agent is
// terminated, its process still runs).
inline const QString kOperatorEndedSignal = QStringLiteral("OperatorEnded");
// The operator's Start handed a pattern over: the pattern as JSON text.
inline const QString kPatternStartedSignal = QStringLiteral("PatternStarted");
