#pragma once

// A ScanHost over a PlaneMachine: commands are answered at once, stops are
// raised by a hook, trace calls and context calls are recorded (or the trace
// goes to traceTarget when one is set).

#include "common/PlaneMachine.h"
#include "common/QtPrinters.h"
#include "scan/ScanHost.h"
#include "scan/ScanState.h"

#include <QStringList>
#include <functional>

class RecordingTrace : public ScanTrace {
public:
    void CommandEcho(const QString& label, const QString& command) override {
        lines << QStringLiteral("echo ") + label + command;
    }
    void ScanDirection(double d) override { lines << QStringLiteral("direction %1").arg(d); }
    void ClosingBlock() override { lines << QStringLiteral("closing"); }
    void NeighborHeader() override { lines << QStringLiteral("neighbour"); }
    void LastVector(const Vector& v) override {
        lines << QStringLiteral("last %1 %2 %3").arg(v.X).arg(v.Y).arg(v.Z);
    }
    QStringList lines;
};

class FakeScanHost : public ScanHost {
public:
    PlaneMachine machine;
    MachineValues values;
    QStringList commands;
    QStringList calls; // context and window calls
    QList<QVariantList> scanEvents;
    RecordingTrace trace;
    ScanTrace* traceTarget = nullptr; // not owned
    bool bDebug = false;
    bool bInches = false;
    bool bTerminated = false;
    bool bCancel = false;
    bool bScanning = false;
    // Runs after each command has been answered (for example to raise a stop).
    std::function<void(const QString& command)> afterCommand;

    void InternalSendCommand(const QString& command) override {
        if (bTerminated)
            return;
        bCancel = false;
        commands << command;
        machine.Answer(command, values);
        if (afterCommand)
            afterCommand(command);
    }
    bool Terminated() const override { return bTerminated; }
    bool Cancelled() const override { return bCancel; }
    double s(qint16 k) override { return values.s[k]; }
    double s7() override { return values.s7; }
    QString s0D() override { return values.s0D; }
    double ZarnS(qint16 k) override { return values.s[k]; }
    bool Units() override { return bInches; }
    qint32 Language() override { return 1033; }
    QString MachineKey() override {
        calls << QStringLiteral("MachineKey");
        return QStringLiteral("Machines\\M1");
    }
    QString UserKey() override {
        calls << QStringLiteral("UserKey");
        return QStringLiteral("Users\\U1");
    }
    void MonitorEventPost(qint16 code, QVariantList& data) override {
        calls << QStringLiteral("MonitorEventPost %1").arg(code);
        if (code == 16)
            scanEvents << data;
    }
    void MonitorMessagePost(QString& key, qint16 kind, const QString& text) override {
        calls << QStringLiteral("MonitorMessagePost %1 %2 '%3'").arg(key).arg(kind).arg(text);
    }
    void PostErrorEvent(qint32 number, const QString& source, const QString&) override {
        calls << QStringLiteral("PostErrorEvent %1 %2").arg(number).arg(source);
    }
    void SetScanning(bool b) override { bScanning = b; }
    void ShowCancelWindow() override { calls << QStringLiteral("ShowCancelWindow"); }
    void CloseCancelWindow() override { calls << QStringLiteral("CloseCancelWindow"); }
    void SetStartingPoint(double x, double y, double z) override { point("Starting", x, y, z); }
    void SetDirectionPoint(double x, double y, double z) override { point("Direction", x, y, z); }
    void SetEndingPoint(double x, double y, double z) override { point("Ending", x, y, z); }
    bool TraceOn() const override { return bDebug; }
    ScanTrace& Trace() override { return traceTarget ? *traceTarget : trace; }

private:
    void point(const char* which, double x, double y, double z) {
        calls
            << QStringLiteral("Set%1Point %2 %3 %4").arg(QLatin1String(which)).arg(x).arg(y).arg(z);
    }
};

// The small flat pattern of the scan tests: start (0, 0, 0), direction
// (10, 0, 0), end `end` (default (10, 4, 0)), points and scans 4 apart, two
// scans, plane XY, no compensation. Over a surface at z = -1 a ball of radius
// 1 reports its centre at z = 0.
inline PatternFields FlatPattern(const Vector& end = {10, 4, 0}) {
    PatternFields p;
    p.vStart = {0, 0, 0};
    p.vDirection = {10, 0, 0};
    p.vEnd = end;
    p.dblPointDistance = 4;
    p.dblNumScans = 2;
    p.sActivePlane = QStringLiteral("XY");
    p.sProbeCompensation = QStringLiteral("NO");
    return p;
}
