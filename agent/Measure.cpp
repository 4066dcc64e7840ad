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
        // Held for the host calls below: a Terminate served during one of them
        // releases the agent's reference, and Initialize then stops.
        const std::shared_ptr<IHostContext> context = objContext;

        ResetStringResources();
        qint32 lLanguage = context->Language().toInt();
        if (bTerminated)
            return false;
        SetResourceLanguage(lLanguage);

        CommandParser parser;
        parser.Parse(sCmd);
        bDebug = parser.ParameterExists(QStringLiteral("DEBUG"));

        if (!frmPatternDialog)
            frmPatternDialog = OperatorWindows().CreatePatternDialog();
        const std::shared_ptr<IPatternDialog> dialog = frmPatternDialog;
        const qint32 lDialogLanguage = context->Language().toInt();
        if (bTerminated)
            return false;
        if (!dialog->Initialize(*this, lDialogLanguage)) {
            if (frmPatternDialog == dialog)
                frmPatternDialog.reset();
            return false;
        }
        // Terminated while the dialog loaded: the dialog is unloaded already.
        return !bTerminated;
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
        ReportMainThreadError(e.description);
    } catch (const std::exception& e) {
        ReportMainThreadError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportMainThreadError(QStringLiteral("unknown error"));
    }
}

void Measure::ReportMainThreadError(const QString& description) {
    // MainThread runs inside the dialog's timer event: nothing may leave it.
    // When telling the host fails too, there is no one left to tell.
    try {
        ShowMessageBox(QStringLiteral("Error in MainThread (") + description + u')');
    } catch (...) {
    }
    try {
        PostAgentComplete(true);
    } catch (...) {
    }
}

void Measure::Terminate() {
    const bool bFirst = !bTerminated;
    // A command the agent still waits for is aborted while the context is held;
    // the wait itself then ends without a further call on the host.
    if (bFirst && nWaitDepth > 0 && objContext) {
        // Every command the host was given and that no one will wait for: the
        // current one (unless reported finished) and those of the outer waits.
        QList<qint32> ids = lOuterCommandIDs;
        if (bWaiting)
            ids.push_back(lCommandID);
        const std::shared_ptr<IHostContext> context = objContext;
        for (qint32 id : ids) {
            try {
                context->CommandAbort(id);
            } catch (...) {
            }
        }
    }
    bTerminated = true;
    WakeEventWait();
    ReleaseResources();
    if (bDebug)
        CloseTraceFile();
    if (bFirst && onTerminated) {
        const std::function<void()> told = std::move(onTerminated);
        onTerminated = nullptr;
        told();
    }
}

void Measure::ReleaseResources() {
    if (bScanning) {
        try {
            if (const std::shared_ptr<IHostContext> context = objContext) {
                QVariantList data{1};
                context->MonitorEventPost(kScanEvent, data);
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
    const std::shared_ptr<IHostContext> context = objContext;
    context->AgentComplete(flag);
}

void Measure::PostErrorEvent(qint32 number, const QString& source, const QString& description) {
    try {
        const std::shared_ptr<IHostContext> context = objContext;
        if (!context)
            return;
        QVariantList data{number, source, description, QVariant()};
        context->MonitorEventPost(kErrorEvent, data);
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
    // The question may be open while the host terminates the agent.
    OpenDebugTrace(objTraceFile, [this] { return !bTerminated; });
}

void Measure::CloseTraceFile() {
    objTraceFile.Close();
}
