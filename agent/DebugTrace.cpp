/*
 * Resolves the debug trace path and opens the trace file there, first asking the operator whether
 * an existing file should be kept. The native form of the path is looked up once and serves both
 * for the question and for the open. When no native form exists, the function raises before
 * anything is opened.
 */
#include "agent/DebugTrace.h"

#include "platform/AgentError.h"
#include "platform/NativePath.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace {
constexpr qint32 kTraceExists = 71019; // %0%: the path
constexpr qint32 kAgentTitle = 70018;
constexpr qint16 kYesNoQuestion = 36; // Yes and No buttons, question icon
} // namespace

QString DebugTracePath() {
    return TempDirectory() + QStringLiteral("\\debug.bug");
}

void OpenDebugTrace(TraceFile& trace, const std::function<bool()>& stillWanted) {
    const QString sPath = DebugTracePath();
    TraceOpenMode mode = TraceOpenMode::Replace;
    const std::optional<QString> native = NativePath(sPath);
    if (FileExists(sPath)) {
        // The operator is shown the file as this system names it.
        const QString shown = native ? *native : sPath;
        const qint16 answer = ShowMessageBox(ResStringFormat(kTraceExists, {shown}), kYesNoQuestion,
                                             ResString(kAgentTitle));
        if (answer == MessageBoxButtons::No)
            mode = TraceOpenMode::Append;
        // The callback is consulted only when a file already existed, because only then did a
        // question run and let events be served. A missing file never consults it.
        if (stillWanted && !stillWanted())
            return;
    }
    // This check follows the question, so an existing file whose path has no native form is still
    // put to the operator, shown by the plain path, before the raise.
    if (!native)
        throw AgentError(
            TraceFile::kFileError, QStringLiteral("TraceFile"),
            QStringLiteral("Cannot open the trace file %1: path not found").arg(sPath));
    trace.Open(*native, mode);
}
