// Processes and the error report.
#include "support/modUtilities.h"

#include "platform/AgentError.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QProcess>

qint32 ExecuteAndWait(const QString& sCommandLine, qint32 lMilliseconds) {
    QStringList args = QProcess::splitCommand(sCommandLine);
    if (args.isEmpty())
        return WAIT_FAILED;
    auto* process = new QProcess;
    process->setProgram(args.takeFirst());
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return WAIT_FAILED;
    }
    if (process->waitForFinished(lMilliseconds < 0 ? -1 : lMilliseconds)) {
        delete process;
        return WAIT_OBJECT_0;
    }
    // Deleting the object would end the process; it runs on, and the object
    // goes when it ends.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return WAIT_TIMEOUT;
}

void ShowErrorReport(const AgentError& error, const QString& sTitle) {
    constexpr qint16 kCriticalOk = 16;
    const QString title = sTitle.isEmpty() ? ResString(70018) : ResStringFormat(70019, {sTitle});
    ShowMessageBox(error.description, kCriticalOk, title);
}
