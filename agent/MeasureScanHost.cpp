/*
 * Adapts a Measure to the ScanHost interface the scan routines call, reading and writing the
 * agent's private fields directly. Machine-data reads raise error 91 when the object is missing.
 * Host-context calls go silent once the agent is terminated, answering 0 or an empty string.
 * Posting a measured point also drives the cancel window's progress. Calls on the pattern dialog
 * are skipped when no dialog is held.
 */
#include "agent/MeasureScanHost.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"

namespace {
// Turns a missing machine-data object into error 91 instead of a null dereference.
IMachineData& held(const std::shared_ptr<IMachineData>& data) {
    if (!data)
        throw AgentError(91, QStringLiteral("Measure"),
                         QStringLiteral("The machine-data object is not available"));
    return *data;
}
} // namespace

void MeasureScanHost::InternalSendCommand(const QString& command) {
    m.InternalSendCommand(QVariant(command));
}

bool MeasureScanHost::Terminated() const {
    return m.bTerminated;
}
bool MeasureScanHost::Cancelled() const {
    return m.bCancel;
}

// s, s7 and s0D use only the object already held and never create it. ZarnS goes through ZARN(),
// which creates and initialises the object on first use and answers null on failure, which held
// then raises as 91.
double MeasureScanHost::s(qint16 k) {
    return held(m.objMachineData).s(k, 0).toDouble();
}
double MeasureScanHost::s7() {
    return held(m.objMachineData).s7().toDouble();
}
QString MeasureScanHost::s0D() {
    return held(m.objMachineData).s0D().toString();
}
double MeasureScanHost::ZarnS(qint16 k) {
    return held(m.ZARN()).s(k, 0).toDouble();
}
bool MeasureScanHost::Units() {
    return m.Units();
}

// Null after Terminate, even while objContext may still be set, so no host call is made once the
// agent has ended.
std::shared_ptr<IHostContext> MeasureScanHost::context() const {
    return m.bTerminated ? nullptr : m.objContext;
}

qint32 MeasureScanHost::Language() {
    const auto c = context();
    return c ? c->Language().toInt() : 0;
}

QString MeasureScanHost::MachineKey() {
    const auto c = context();
    return c ? c->MachineKey() : QString();
}

QString MeasureScanHost::UserKey() {
    const auto c = context();
    return c ? c->UserKey() : QString();
}

// The progress step below does not depend on the context: a point event with data {2, …} moves the
// window even after Terminate, as long as the window is still held.
void MeasureScanHost::MonitorEventPost(qint16 code, QVariantList& data) {
    if (const auto c = context())
        c->MonitorEventPost(code, data);
    // A measured point (event 16, kind 2) moves the cancel window's progress.
    if (code == 16 && !data.isEmpty() && data.constFirst().toInt() == 2 && m.frmCancelWindow)
        m.frmCancelWindow->PointReported(m.scan.nScan, m.scan.nScans);
}

void MeasureScanHost::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    if (const auto c = context())
        c->MonitorMessagePost(key, kind, text);
}

void MeasureScanHost::PostErrorEvent(qint32 number, const QString& source,
                                     const QString& description) {
    m.PostErrorEvent(number, source, description);
}

void MeasureScanHost::SetScanning(bool bScanning) {
    m.bScanning = bScanning;
}

// Closing first keeps at most one cancel window held. The language is read before the window is
// created; after Terminate it reads as 0.
void MeasureScanHost::ShowCancelWindow() {
    CloseCancelWindow(); // one left open by an earlier stopped run
    const qint32 lLanguage = Language();
    m.frmCancelWindow = OperatorWindows().CreateCancelWindow();
    m.frmCancelWindow->Display(m, lLanguage);
}

// Moving out clears the agent's field before Terminate runs, so code re-entered during the unload
// sees no window.
void MeasureScanHost::CloseCancelWindow() {
    if (auto window = std::move(m.frmCancelWindow))
        window->Terminate();
}

void MeasureScanHost::SetStartingPoint(double dblX, double dblY, double dblZ) {
    if (m.frmPatternDialog)
        m.frmPatternDialog->SetStartingPoint(dblX, dblY, dblZ);
}

void MeasureScanHost::SetDirectionPoint(double dblX, double dblY, double dblZ) {
    if (m.frmPatternDialog)
        m.frmPatternDialog->SetDirectionPoint(dblX, dblY, dblZ);
}

void MeasureScanHost::SetEndingPoint(double dblX, double dblY, double dblZ) {
    if (m.frmPatternDialog)
        m.frmPatternDialog->SetEndingPoint(dblX, dblY, dblZ);
}

// Off after Terminate even with DEBUG set, because Terminate closes the trace file.
bool MeasureScanHost::TraceOn() const {
    return m.bDebug && !m.bTerminated;
}
ScanTrace& MeasureScanHost::Trace() {
    return m.objTraceFile;
}
