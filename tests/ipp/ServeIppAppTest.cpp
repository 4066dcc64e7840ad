// `morvane-sim serve-ipp` as a process: it listens where told and serves.
#include "Wire.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// MORVANE_BIN_DIR is a string literal joined to the file name at compile time, so the tests run
// the binary that was just built.
QString simPath() {
    return QStringLiteral(MORVANE_BIN_DIR "/morvane-sim");
}

// The server is asked for port 0, so the real port has to be read from the "listening on" line it
// prints on standard output.
TEST(ServeIppApp, ServesASessionOnAFreeLoopbackPort) {
    QProcess sim;
    sim.start(simPath(),
              {QStringLiteral("serve-ipp"), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--part"), QStringLiteral("plane"), QStringLiteral("--homed")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    // Standard output can arrive in pieces, so the text is gathered across polls before the
    // pattern is matched again.
    ASSERT_TRUE(waitFor([&] {
        out += sim.readAllStandardOutput();
        match = listening.match(QString::fromLatin1(out));
        return match.hasMatch();
    })) << out.constData();
    Wire wire(quint16(match.captured(1).toUInt()));
    EXPECT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    EXPECT_EQ(wire.exchange("00002 OnPtMeasReport(Z())", 2).value(1), "00002 %");
    // Command 00002 limited point reports to Z() only, so the data line for a touch on the plane
    // at Z 0 carries Z alone. It is the second of the three replies.
    EXPECT_EQ(wire.exchange("00003 PtMeas(X(3), Y(4), Z(0), IJK(0, 0, 1))", 3).value(1),
              "00003 # Z(0.0)");
    // The connection is dropped before the process is stopped, and on standard error the server
    // must have logged the client it served.
    wire.socket.abort();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished());
    EXPECT_TRUE(sim.readAllStandardError().contains("client 127.0.0.1:"));
}

// Each row is an option the program must refuse. The process exits with code 2 and names the
// option without its dashes: row[0].mid(2) turns "--port" into "port". Here 70000 is beyond the
// 16-bit port range, --manual-touch needs three finite numbers, and --volume needs six finite
// numbers.
TEST(ServeIppApp, RefusesBadOptions) {
    const QStringList rows[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--listen"), QStringLiteral("nowhere")},
        {QStringLiteral("--part"), QStringLiteral("no-such-part")},
        {QStringLiteral("--speed"), QStringLiteral("-1")},
        {QStringLiteral("--probe-diameter"), QStringLiteral("0")},
        {QStringLiteral("--manual-touch"), QStringLiteral("1,2")},
        {QStringLiteral("--manual-touch"), QStringLiteral("1,nan,2")},
        {QStringLiteral("--speed"), QStringLiteral("1e-9")},
        {QStringLiteral("--volume"), QStringLiteral("0,0,0,1,1")},
        {QStringLiteral("--volume"), QStringLiteral("0,0,0,1,1,1e300")},
        {QStringLiteral("--volume"), QStringLiteral("-10,-10,-10,10,10,10")}, // home outside
    };
    for (const QStringList& row : rows) {
        QProcess sim;
        sim.start(simPath(), QStringList{QStringLiteral("serve-ipp")} + row);
        ASSERT_TRUE(sim.waitForFinished());
        EXPECT_EQ(sim.exitCode(), 2) << row.join(u' ').toStdString();
        EXPECT_TRUE(sim.readAllStandardError().contains(row[0].mid(2).toLatin1()))
            << row.join(u' ').toStdString();
    }
}

} // namespace

namespace {

// Starts serve-ipp with the extra arguments; answers its port (0: failed).
quint16 startServer(QProcess& sim, const QStringList& extra) {
    // This is the same start-up as the test above, but with no ASSERT, so it can be used from any
    // test. If no listening line appears within waitFor's time, it returns 0, and callers must
    // check for that.
    sim.start(simPath(), QStringList{QStringLiteral("serve-ipp"), QStringLiteral("--port"),
                                     QStringLiteral("0"), QStringLiteral("--homed")} +
                             extra);
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    waitFor([&] {
        out += sim.readAllStandardOutput();
        match = listening.match(QString::fromLatin1(out));
        return match.hasMatch();
    });
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

// The server is killed in the middle of a scan. The scan must stop with exit code 3 and a message
// naming the machine's address, and the points it already wrote must stay in the data file.
TEST(ScanOnIppMachine, AMachineThatGoesAwayEndsTheTaskAndTheDataFileKeepsThePoints) {
    QProcess server;
    const quint16 port = startServer(server, {QStringLiteral("--speed"), QStringLiteral("400")});
    ASSERT_NE(port, 0);
    QTemporaryDir out;
    QProcess scan;
    scan.start(simPath(), {QStringLiteral("scan"), QStringLiteral("--machine"),
                           QStringLiteral("ipp://127.0.0.1:%1").arg(port), QStringLiteral("--out"),
                           out.path()});
    ASSERT_TRUE(scan.waitForStarted());
    const QString data = out.filePath(QStringLiteral("ball-centres.ncc"));
    // Once the scan has written points, the machine is switched off.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(data).size() > 200; }, 60000));
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(scan.waitForFinished(30000));
    EXPECT_EQ(scan.exitCode(), 3);
    const QByteArray err = scan.readAllStandardError();
    EXPECT_TRUE(err.contains(QStringLiteral("morvane-sim: the machine ended the task: the "
                                            "measuring machine at 127.0.0.1:%1 closed the "
                                            "connection")
                                 .arg(port)
                                 .toLatin1()))
        << err.constData();
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // More than three lines are left in the file after the kill.
    EXPECT_GT(file.readAll().count('\n'), 3);
}

// The temporary QTcpServer takes a free loopback port and then closes it when the block ends. The
// scan is then pointed at a port with no listener, and connecting must fail with exit code 3.
TEST(ScanOnIppMachine, NoMachineNoTaskAndBadMachineNamesAreRefused) {
    quint16 port;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    QProcess scan;
    scan.start(simPath(), {QStringLiteral("scan"), QStringLiteral("--machine"),
                           QStringLiteral("ipp://127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(scan.waitForFinished(30000));
    EXPECT_EQ(scan.exitCode(), 3);
    EXPECT_TRUE(scan.readAllStandardError().contains("cannot connect to the measuring machine"));
    // The bad names are a scheme with no host or port, the wrong scheme, a trailing path, and an
    // empty host. Each is an option error: exit code 2, with --machine named on standard error.
    for (const char* bad : {"ipp:", "tcp://127.0.0.1:1294", "ipp://127.0.0.1:1294/x", "ipp://:5"}) {
        QProcess refused;
        refused.start(simPath(), {QStringLiteral("scan"), QStringLiteral("--machine"),
                                  QString::fromLatin1(bad)});
        ASSERT_TRUE(refused.waitForFinished(30000));
        EXPECT_EQ(refused.exitCode(), 2) << bad;
        EXPECT_TRUE(refused.readAllStandardError().contains("--machine")) << bad;
    }
}

// The summary of a scan on an I++ DME machine counts the probings the host
// made there: as many as the simulated machine touches for the same pattern.
TEST(ScanOnIppMachine, TheSummaryCountsTheMachinesProbings) {
    QProcess server;
    const quint16 port = startServer(server, {QStringLiteral("--part"), QStringLiteral("plane")});
    ASSERT_NE(port, 0);
    // Runs morvane-host scan once against the given machine and returns the count printed after
    // "Touches:", or an empty string if there is none. A run that takes over 60 s is killed, and
    // it then fails the exit-code check.
    auto touchesLine = [](const QString& machine) {
        QProcess scan;
        scan.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-host"),
                   {QStringLiteral("scan"), QStringLiteral("--machine"), machine,
                    QStringLiteral("--part"), QStringLiteral("plane"), QStringLiteral("--scans"),
                    QStringLiteral("1"), QStringLiteral("--agent"), QStringLiteral("inproc")});
        if (!scan.waitForFinished(60000)) {
            scan.kill();
            scan.waitForFinished();
        }
        EXPECT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().constData();
        // The leading \n means the count is only taken from the start of a line after the first
        // one, and the trailing space ends the number.
        const QRegularExpression touches(QStringLiteral("\\nTouches: +(\\d+) "));
        return touches.match(QString::fromUtf8(scan.readAllStandardOutput())).captured(1);
    };
    const QString simulated = touchesLine(QStringLiteral("sim"));
    const QString onMachine = touchesLine(QStringLiteral("ipp://127.0.0.1:%1").arg(port));
    server.kill();
    server.waitForFinished();
    ASSERT_FALSE(simulated.isEmpty());
    EXPECT_GT(simulated.toInt(), 0);
    // The in-process "sim" machine and the served plane must report the same number of probings
    // for the same single-scan pattern.
    EXPECT_EQ(onMachine, simulated);
}

// The resident memory of a process, in kB; 0 when it cannot be read.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   51200 kB" becomes 51200 after dropping the six-character key,
    // trimming, and taking the first word.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A client that sends and never reads costs serve-ipp no more than what it
// holds back for it: 16 MB of commands leave its memory where it was.
TEST(ServeIppApp, AClientThatNeverReadsDoesNotGrowTheServer) {
    QProcess server;
    const quint16 port = startServer(server, {});
    ASSERT_NE(port, 0);
    const qint64 before = residentKb(server.processId());
    ASSERT_GT(before, 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // The client's read buffer is set to one byte, so the server's replies back up instead of
    // being taken in by the client.
    socket.setReadBufferSize(1);
    // Each "00002 IsHomed()\r\n" is 17 bytes. So 16 · 1024 · 1024 / 17 = 986895 copies, plus
    // StartSession, come to about 16 MB of commands.
    socket.write("00001 StartSession()\r\n" +
                 QByteArray("00002 IsHomed()\r\n").repeated(16 * 1024 * 1024 / 17));
    qint64 most = before;
    // Samples the server's resident memory for 3 s and keeps the highest value seen.
    waitFor(
        [&] {
            most = std::max(most, residentKb(server.processId()));
            return false;
        },
        3000);
    // Growth must stay under 16 · 1024 kB, the size of what was sent.
    EXPECT_LT(most - before, 16 * 1024) << "kB: " << before << " before, " << most << " at most";
    socket.abort();
    server.kill();
    server.waitForFinished();
}

} // namespace
