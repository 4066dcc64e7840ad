// Processes and the error report.
#include "support/modUtilities.h"

#include "platform/AgentError.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

qint32 ExecuteAndWait(const QString& sCommandLine, qint32 lMilliseconds) {
    QStringList args = QProcess::splitCommand(sCommandLine);
    if (args.isEmpty())
        return WAIT_FAILED;
    // Detached, the process outlives a wait that times out (and this process),
    // as a process started on Windows does; nothing is left to reap.
    const QString program = args.takeFirst();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString(), &pid) || pid <= 0)
        return WAIT_FAILED;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return errno == ESRCH ? WAIT_OBJECT_0 : WAIT_FAILED; // already gone
    QElapsedTimer clock;
    clock.start();
    int ready;
    for (;;) {
        const qint64 left =
            lMilliseconds < 0 ? -1 : std::max<qint64>(0, lMilliseconds - clock.elapsed());
        pollfd p{fd, POLLIN, 0};
        ready = ::poll(&p, 1, int(left));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return ready > 0 ? WAIT_OBJECT_0 : (ready == 0 ? WAIT_TIMEOUT : WAIT_FAILED);
}

void ShowErrorReport(const AgentError& error, const QString& sTitle) {
    constexpr qint16 kCriticalOk = 16;
    const QString title = sTitle.isEmpty() ? ResString(70018) : ResStringFormat(70019, {sTitle});
    ShowMessageBox(error.description, kCriticalOk, title);
}
