#pragma once

// What the scan routines need of the agent that runs them: the command
// channel, its stop flags, the machine-data reads, the host context's few
// members, the agent's windows and the trace. The agent object implements it;
// tests answer it with a scripted machine.

#include "scan/ScanTrace.h"

#include <QString>
#include <QVariantList>

class ScanHost {
public:
    virtual ~ScanHost() = default;

    // ---- Command channel ----
    // Posts one command and returns when the host has finished it, the
    // operator cancelled or the host terminated the agent. Once the agent is
    // terminated nothing is posted. Callers test Terminated and Cancelled after it.
    virtual void InternalSendCommand(const QString& command) = 0;
    // bTerminated: set once by the host's Terminate, never cleared.
    virtual bool Terminated() const = 0;
    // Cancel: set by the operator's cancel window or by the host.
    virtual bool Cancelled() const = 0;

    // ---- Machine data ----
    // s(k, 0), s7 and s0D of the machine-data object the agent already holds.
    // REQUIRES: the object exists (raises AgentError 91 otherwise).
    virtual double s(qint16 k) = 0;
    virtual double s7() = 0;
    virtual QString s0D() = 0;
    // s(k, 0) read through the ZARN property, which creates the object when missing.
    virtual double ZarnS(qint16 k) = 0;
    // True when the machine works in inches.
    virtual bool Units() = 0;

    // ---- Host context ----
    // Once the agent is terminated the context is gone: these make no call on
    // the host and answer 0 or the empty text.
    virtual qint32 Language() = 0;
    virtual QString MachineKey() = 0;
    virtual QString UserKey() = 0;
    virtual void MonitorEventPost(qint16 code, QVariantList& data) = 0;
    virtual void MonitorMessagePost(QString& key, qint16 kind, const QString& text) = 0;
    // Error event 9 with the number, source and description; never fails.
    virtual void PostErrorEvent(qint32 number, const QString& source,
                                const QString& description) = 0;

    // ---- State the agent keeps for its tear-down ----
    // bScanning: a begin event has been posted and its end event not yet.
    virtual void SetScanning(bool bScanning) = 0;

    // ---- Windows ----
    // Creates the cancel window and shows it (closing one left from an earlier run).
    virtual void ShowCancelWindow() = 0;
    // Closes the cancel window when one is held, and forgets it.
    virtual void CloseCancelWindow() = 0;
    // The pattern dialog's point fields.
    virtual void SetStartingPoint(double dblX, double dblY, double dblZ) = 0;
    virtual void SetDirectionPoint(double dblX, double dblY, double dblZ) = 0;
    virtual void SetEndingPoint(double dblX, double dblY, double dblZ) = 0;

    // ---- Debug trace ----
    // The DEBUG switch is on and the trace file has not been closed by Terminate.
    virtual bool TraceOn() const = 0;
    virtual ScanTrace& Trace() = 0;

    // A stop: the host terminated the agent or the operator cancelled.
    bool Stopped() const { return Terminated() || Cancelled(); }
};
