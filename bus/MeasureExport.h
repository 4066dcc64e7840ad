#pragma once

// One Measure on the bus: the object behind the generated adaptor of
// AgentMorvane._Measure. Only the connection that created the task gets in:
// every member but Name refuses other callers with
// org.freedesktop.DBus.Error.AccessDenied. The context object handed to
// Initialize is the object at that path of the creator's connection. An
// AgentError raised by a member goes back as the error kAgentErrorName; no
// exception leaves a member.
//
// The creator may make its private link to the task (PeerLink): the object
// then answers at kMeasureObjectPath there too, every call made there is the
// creator's, and a context object handed to Initialize there is called there,
// as are the machine-data objects the agent then creates; the task's events
// go there.

#include "agent/Measure.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <memory>

class PeerLink;

inline const QString kMeasureObjectPath = QStringLiteral("/Measure");

class MeasureExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Registers the object at kMeasureObjectPath of `connection` for `creator`
    // (a unique bus name).
    MeasureExport(const QDBusConnection& connection, const QString& creator,
                  QObject* parent = nullptr);
    ~MeasureExport() override;

    Measure& Agent() { return *measure; }
    QString Creator() const { return creator; }
    // Called after a Terminate was served.
    std::function<void()> onTerminated;
    // Called when Initialize succeeded, before it answers (the pattern
    // dialog is shown).
    std::function<void()> onInitialized;
    // Called once when the creator's link, once made, closes.
    std::function<void()> onPeerLost;
    // Sends the creator the signal `name` of kAgentEventsInterface (on the
    // link once made).
    void SendEvent(const QString& name, const QVariantList& arguments = {});
    // The end of the creator's link (for the tests).
    PeerLink& Link() { return *link; }

public: // the members of _Measure, as the adaptor calls them
    bool Initialize(const QDBusObjectPath& obj, const QString& sCmd);
    QDBusVariant SetPointDistance(double dblDistance);
    QDBusVariant SetNumScans(double dbl);
    void Terminate();
    void PostEnable();
    void PostDisable();
    void CommandComplete(int lID);
    QString Name();
    QString Context(QDBusObjectPath& path);
    QString ZARN(QDBusObjectPath& path);
    QDBusVariant InternalSendCommand(const QDBusVariant& v, const QDBusVariant& vError);
    void MainThread();
    bool Complete();
    void SetComplete(bool value);
    bool Cancel();
    void SetCancel(bool value);
    bool ProbeComp();
    void SetProbeComp(bool value);
    QString ClearDirection();
    QString ActivePlane();
    void SetActivePlane(const QString& value);
    QString LinearFormat();
    QDBusVariant SetProbeCompensation(const QString& sValue);
    QDBusVariant GetStartVector();
    QDBusVariant SetStartVector(double dblX, double dblY, double dblZ);
    QDBusVariant GetDirectionVector();
    QDBusVariant SetDirectionVector(double dblX, double dblY, double dblZ);
    QDBusVariant GetEndVector();
    QDBusVariant SetEndVector(double dblX, double dblY, double dblZ);
    QDBusVariant ValidateVectors();
    bool MeasureRectangle();
    bool NewMeasureRectangle(const QDBusVariant& vFileName);
    QString ComputeWorkingPlane();
    bool Units();
    bool GetQualify();
    void GetStartingPoints();
    QString DblToString(double x);
    QDBusVariant SoftProbeActive();

private:
    // Runs `body` for an admitted caller; answers `fallback` after a refusal or
    // a failure, which go back as the call's error.
    template <typename T> T guarded(const char* member, T fallback, const std::function<T()>& body);
    void guardedVoid(const char* member, const std::function<void()>& body);
    bool admitted();

    QDBusConnection connection;
    QString creator;
    std::unique_ptr<Measure> measure;
    PeerLink* link = nullptr;
};
