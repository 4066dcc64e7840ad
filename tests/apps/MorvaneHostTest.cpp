/*
 * Runs the morvane-host program as a child process and checks its exit code, standard output and
 * standard error. The cases are its help, a run with no machine, the refused "serve-ipp" command,
 * a scan of the simulator and refused speed options. Host() starts the binary found by BinPath and
 * collects the run into a HostRun.
 */
#include "common/TestResources.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct HostRun {
    // Stays -1 when the process hangs or does not exit normally, so a test expecting 0 or 2 fails
    // then.
    int exitCode = -1;
    QByteArray out, err;
};

HostRun Host(const QStringList& args) {
    QProcess p;
    p.start(BinPath(QStringLiteral("morvane-host")), args);
    HostRun r;
    // After 60 seconds without an end, the process is killed and waited for again so that its
    // output can still be read. A crash also leaves exitCode at -1.
    if (!p.waitForFinished(60000))
        p.kill(), p.waitForFinished();
    else if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
} // namespace

// Its help is the host's own: the machine must be named.
TEST(MorvaneHost, HelpSaysTheMachineMustBeNamed) {
    const HostRun r = Host({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("CMM host for AgentMorvane")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("there is no default machine")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Simulated CMM host")) << r.out.toStdString();
}

TEST(MorvaneHost, RefusesToRunWithoutAMachine) {
    QTemporaryDir out;
    // A scan given only an output folder exits with 2 and writes nothing to standard output.
    const HostRun r = Host({QStringLiteral("scan"), QStringLiteral("--out"), out.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("morvane-host: no machine given")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--machine ipp://HOST[:PORT]")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

TEST(MorvaneHost, HasNoServer) {
    const HostRun r = Host({QStringLiteral("serve-ipp")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("morvane-host: ")) << r.err.toStdString();
}

TEST(MorvaneHost, ScansTheSimulatorWhenToldTo) {
    QTemporaryDir out;
    // Scans the "plane" part once on the simulator "sim" with the in-process agent. The run must
    // say it ended normally and leave contour.png in the folder.
    const HostRun r = Host({QStringLiteral("scan"), QStringLiteral("--machine"),
                            QStringLiteral("sim"), QStringLiteral("--agent"),
                            QStringLiteral("inproc"), QStringLiteral("--part"),
                            QStringLiteral("plane"), QStringLiteral("--scans"),
                            QStringLiteral("1"), QStringLiteral("--out"), out.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Result:     the scan ran to its normal finish"))
        << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("contour.png"))));
}

// The speeds are a real machine's; the simulated one refuses them.
TEST(MorvaneHost, SpeedOptionsAreRefusedOnTheSimulatedMachine) {
    // With the simulated machine, each speed option exits with 2, and the message names that
    // option.
    for (const char* option : {"--move-speed", "--probe-speed"}) {
        const HostRun r = Host({QStringLiteral("scan"), QStringLiteral("--machine"),
                                QStringLiteral("sim"), QString::fromLatin1(option),
                                QStringLiteral("10")});
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_TRUE(r.err.startsWith(QByteArray("morvane-host: ") + option +
                                     " sets a speed of an I++ DME machine"))
            << r.err.toStdString();
    }
    const HostRun r = Host({QStringLiteral("scan"), QStringLiteral("--machine"),
                            QStringLiteral("ipp://127.0.0.1:1"), QStringLiteral("--move-speed"),
                            QStringLiteral("0")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("--move-speed must be greater than 0")) << r.err.toStdString();
}
