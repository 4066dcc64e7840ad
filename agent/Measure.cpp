// Lifecycle of the agent object: Initialize, MainThread, Terminate, the
// reports to the host and the debug trace file.
#include "agent/Measure.h"

#include "agent/DebugTrace.h"
#include "platform/AgentError.h"
#include "platform/EventWait.h"
#include "support/CommandParser.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

Measure::Measure() = default;

Measure::~Measure() {
    // A host that drops the object without Terminate still gets its windows closed.
    if (!bTerminated && (frmPatternDialog || frmCancelWindow || objContext)) {
        bTerminated = true;
        ReleaseResources();
    }
}

bool Measure::Initialize(std::shared_ptr<IHostContext> obj, const QString& sCmd) {
    try {
        objContext = std::move(obj);
        if (!objContext)
            throw AgentError(91, QStringLiteral("Initialize"), QStringLiteral("No host context object"));

        ResetStringResources();
        qint32 lLanguage = objContext->Language().toInt();
        SetResourceLanguage(lLanguage);

        CommandParser parser;
        parser.Parse(sCmd);
        bDebug = parser.ParameterExists(QStringLiteral("DEBUG"));

        if (!frmPatternDialog)
            frmPatternDialog = OperatorWindows().CreatePatternDialog();
        const qint32 lDialogLanguage = objContext->Language().toInt();
        if (!frmPatternDialog->Initialize(*this, lDialogLanguage)) {
            frmPatternDialog.reset();
            return false;
        }
        return true;
    } catch (const AgentError& e) {
        // Reported as the rest of the agent reports, then everything held is let go.
        PostErrorEvent(e.number, QStringLiteral("Measure (") + e.source + u')', e.description);
        ReleaseResources();
        return false;
    }
}

void Measure::MainThread() {
    try {
        bComplete = false;
        if (bDebug)
            OpenTraceFile();
        if (frmPatternDialog)
            frmPatternDialog->Show();
        for (;;) {
            if (bTerminated)
                return;
            if (bCancel) {
                PostAgentComplete(true);
                return;
            }
            DispatchPendingEvents();
            if (bComplete) {
                // A scan that stopped before its normal finish (the operator's
                // or the host's stop, a refusal) does not complete the task:
                // its closing "B1" cleared Cancel, and Start then set Complete.
                PostAgentComplete(scan.bRunStopped);
                return;
            }
        }
    } catch (const AgentError& e) {
        ShowMessageBox(QStringLiteral("Error in MainThread (") + e.description + u')');
        PostAgentComplete(true);
    } catch (const std::exception& e) {
        ShowMessageBox(QStringLiteral("Error in MainThread (") + QString::fromUtf8(e.what()) + u')');
        PostAgentComplete(true);
    }
}

void Measure::Terminate() {
    const bool bFirst = !bTerminated;
    // A command the agent still waits for is aborted while the context is held;
    // the wait itself then ends without a further call on the host.
    if (bFirst && nWaitDepth > 0 && bWaiting && objContext) {
        try {
            qint32 id = lCommandID;
            objContext->CommandAbort(id);
        } catch (...) {
        }
    }
    bTerminated = true;
    WakeEventWait();
    ReleaseResources();
    if (bDebug)
        CloseTraceFile();
}

void Measure::ReleaseResources() {
    if (bScanning) {
        try {
            if (objContext) {
                QVariantList data{1};
                objContext->MonitorEventPost(kScanEvent, data);
            }
        } catch (...) {
        }
        bScanning = false;
    }
    if (frmCancelWindow) {
        auto window = std::move(frmCancelWindow);
        try {
            window->Terminate();
        } catch (...) {
        }
    }
    if (frmPatternDialog) {
        auto dialog = std::move(frmPatternDialog);
        try {
            dialog->Terminate();
        } catch (...) {
        }
    }
    objContext.reset();
}

void Measure::PostAgentComplete(bool flag) {
    if (bTerminated || !objContext)
        return;
    objContext->AgentComplete(flag);
}

void Measure::PostErrorEvent(qint32 number, const QString& source, const QString& description) {
    try {
        if (!objContext)
            return;
        QVariantList data{number, source, description, QVariant()};
        objContext->MonitorEventPost(kErrorEvent, data);
    } catch (...) {
    }
}

void Measure::PostEnable() {
    if (frmPatternDialog)
        frmPatternDialog->PostEnable();
}

void Measure::PostDisable() {
    if (frmPatternDialog)
        frmPatternDialog->PostDisable();
}

QString Measure::Name() const { return QStringLiteral("AgentMorvane"); }

std::shared_ptr<IHostContext> Measure::Context() const { return objContext; }

bool Measure::Complete() const { return bComplete; }

void Measure::setComplete(bool value) {
    bComplete = value;
    WakeEventWait();
}

bool Measure::Cancel() const { return bCancel; }

void Measure::setCancel(bool value) {
    bCancel = value;
    WakeEventWait();
}

void Measure::OpenTraceFile() {
    OpenDebugTrace(objTraceFile);
}

void Measure::CloseTraceFile() {
    objTraceFile.Close();
}
