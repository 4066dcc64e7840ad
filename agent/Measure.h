#pragma once

// The agent's one automation class. The host creates one Measure per task,
// calls Initialize with its context object and a command line, waits for
// AgentComplete and ends the object with Terminate. Everything runs on one
// thread: host calls and window events are served while the agent dispatches
// events (in MainThread's loop and in the command wait), and they act by
// setting the plain flags those loops test.

#include "agent/HostContract.h"
#include "agent/OperatorWindows.h"
#include "scan/ScanState.h"
#include "scan/TraceFile.h"

#include <functional>
#include <QString>
#include <QVariant>
#include <memory>

class Measure {
public:
    Measure();
    ~Measure();
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    // ---- The members of _Measure, in slot order ----
    bool Initialize(std::shared_ptr<IHostContext> obj, const QString& sCmd);
    QVariant SetPointDistance(double dblDistance);
    QVariant SetNumScans(double dbl);
    void Terminate();
    void PostEnable();
    void PostDisable();
    void CommandComplete(qint32 lID);
    QString Name() const;
    std::shared_ptr<IHostContext> Context() const;
    std::shared_ptr<IMachineData> ZARN();
    void InternalSendCommand(const QVariant& v, QVariant* vError = nullptr);
    void MainThread();
    bool Complete() const;
    void setComplete(bool value);
    bool Cancel() const;
    void setCancel(bool value);
    bool ProbeComp() const;
    void setProbeComp(bool value);
    QString ClearDirection() const;
    QString ActivePlane() const;
    void setActivePlane(const QString& value);
    QString LinearFormat();
    QVariant SetProbeCompensation(const QString& sValue);
    QVariant GetStartVector() const;
    QVariant SetStartVector(double dblX, double dblY, double dblZ);
    QVariant GetDirectionVector() const;
    QVariant SetDirectionVector(double dblX, double dblY, double dblZ);
    QVariant GetEndVector() const;
    QVariant SetEndVector(double dblX, double dblY, double dblZ);
    QVariant ValidateVectors();
    bool MeasureRectangle();
    bool NewMeasureRectangle(const QVariant& vFileName = QVariant());
    QString ComputeWorkingPlane();
    bool Units();
    bool GetQualify();
    void GetStartingPoints();
    QString DblToString(double x) const;
    QVariant SoftProbeActive();

    // ---- For the agent's own parts and for tests ----
    bool Terminated() const { return bTerminated; }
    // Called once, at the end of the first Terminate: the host's, or the
    // agent's own when the operator cancelled in the pattern dialog.
    std::function<void()> onTerminated;
    bool Waiting() const { return bWaiting; }
    bool Debug() const { return bDebug; }
    bool Scanning() const { return bScanning; }
    qint32 CommandID() const { return lCommandID; }
    std::shared_ptr<IPatternDialog> PatternDialog() const { return frmPatternDialog; }
    std::shared_ptr<ICancelWindow> CancelWindow() const { return frmCancelWindow; }
    const PatternFields& Pattern() const { return pattern; }
    const ScanState& Scan() const { return scan; }
    const TraceFile& DebugTraceFile() const { return objTraceFile; }

private:
    // The scan routines reach the agent through this adapter.
    friend class MeasureScanHost;

    void PostAgentComplete(bool flag);
    void ReportMainThreadError(const QString& description);
    void PostErrorEvent(qint32 number, const QString& source, const QString& description);
    void ReleaseResources();
    void AbortCommand(qint32 lID);
    // Opens the debug trace file (MainThread step 3); raises when it cannot.
    void OpenTraceFile();
    void CloseTraceFile();

    std::shared_ptr<IHostContext> objContext;
    std::shared_ptr<IMachineData> objMachineData;
    std::shared_ptr<IPatternDialog> frmPatternDialog;
    std::shared_ptr<ICancelWindow> frmCancelWindow;
    bool bDebug = false;
    bool bComplete = false;
    bool bCancel = false;
    bool bWaiting = false;
    qint32 lCommandID = 0;
    bool bTerminated = false;
    bool bScanning = false;
    // How many command waits are on the stack (a cancel click nests one).
    int nWaitDepth = 0;
    // The commands of the outer waits while a nested one runs.
    QList<qint32> lOuterCommandIDs;

    PatternFields pattern;
    ScanState scan;
    // The debug trace file: open from MainThread's start to Terminate when the
    // DEBUG switch is on; the scans write their trace lines to it.
    TraceFile objTraceFile;
};
