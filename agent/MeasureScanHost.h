#pragma once

// The agent as the scan routines see it: its command channel and flags, the
// machine-data object it holds, the host context (silent once terminated), its
// windows and its trace.

#include "scan/ScanHost.h"

class Measure;
class IHostContext;

class MeasureScanHost final : public ScanHost {
public:
    explicit MeasureScanHost(Measure& m) : m(m) {}

    void InternalSendCommand(const QString& command) override;
    bool Terminated() const override;
    bool Cancelled() const override;

    double s(qint16 k) override;
    double s7() override;
    QString s0D() override;
    double ZarnS(qint16 k) override;
    bool Units() override;

    qint32 Language() override;
    QString MachineKey() override;
    QString UserKey() override;
    void MonitorEventPost(qint16 code, QVariantList& data) override;
    void MonitorMessagePost(QString& key, qint16 kind, const QString& text) override;
    void PostErrorEvent(qint32 number, const QString& source, const QString& description) override;

    void SetScanning(bool bScanning) override;

    void ShowCancelWindow() override;
    void CloseCancelWindow() override;
    void SetStartingPoint(double dblX, double dblY, double dblZ) override;
    void SetDirectionPoint(double dblX, double dblY, double dblZ) override;
    void SetEndingPoint(double dblX, double dblY, double dblZ) override;

    bool TraceOn() const override;
    ScanTrace& Trace() override;

private:
    // The context while the agent is not terminated; null otherwise.
    // Held by the caller for its call: a Terminate served meanwhile releases the agent's reference.
    std::shared_ptr<IHostContext> context() const;

    Measure& m;
};
