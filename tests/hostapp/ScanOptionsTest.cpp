// `morvane-sim` refuses what it cannot use before it starts anything.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit status and both output streams of one run of morvane-sim, decoded as UTF-8.
struct Outcome {
    int exitCode;
    QString out, err;
};

// Runs the built morvane-sim from MORVANE_BIN_DIR and waits up to 60 s. If it times out,
// EXPECT_TRUE fails the test, but the exit code and output read so far are still returned.
Outcome runSim(const QStringList& arguments) {
    QProcess sim;
    sim.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-sim"), arguments);
    EXPECT_TRUE(sim.waitForFinished(60000));
    return {sim.exitCode(), QString::fromUtf8(sim.readAllStandardOutput()),
            QString::fromUtf8(sim.readAllStandardError())};
}

// The help must exit with 0 and name each of the twenty listed options on standard output. An
// option missing from this list is not checked.
TEST(MorvaneSimOptions, HelpExplainsEveryOption) {
    const Outcome o = runSim({QStringLiteral("--help")});
    EXPECT_EQ(o.exitCode, 0);
    for (const char* option :
         {"--part",      "--start",      "--direction", "--end",   "--distance",
          "--scans",     "--compensate", "--plane",     "--units", "--probe-diameter",
          "--clearance", "--speed",      "--language",  "--data",  "--points",
          "--log",       "--picture",    "--map",       "--cloud", "--out"})
        EXPECT_TRUE(o.out.contains(QString::fromLatin1(option))) << option;
}

TEST(MorvaneSimOptions, BadOptionsAndPartFilesAreRefusedWithExitStatusTwo) {
    QTemporaryDir dir;
    const QString badPart = dir.filePath(QStringLiteral("bad.json"));
    QFile file(badPart);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON with a negative radius, so the refusal must come from the part's own check, and
    // the message must quote the file's path.
    file.write(R"({"type": "sphere", "center": [0, 0, 0], "radius": -1})");
    file.close();
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // Each row expects only a fragment of standard error. For example, the "furlong" row passes
    // whatever follows "--units". The log row points into a directory that is never created, so
    // the log cannot be opened.
    const Case cases[] = {
        {{}, QStringLiteral("no command given")},
        {{QStringLiteral("sweep")}, QStringLiteral("unknown command \"sweep\"")},
        {{QStringLiteral("scan"), QStringLiteral("--bogus")}, QStringLiteral("bogus")},
        {{QStringLiteral("scan"), QStringLiteral("--units"), QStringLiteral("furlong")},
         QStringLiteral("--units")},
        {{QStringLiteral("scan"), QStringLiteral("--start"), QStringLiteral("1,2")},
         QStringLiteral("--start: \"1,2\" is not x,y,z")},
        {{QStringLiteral("scan"), QStringLiteral("--distance"), QStringLiteral("0")},
         QStringLiteral("--distance must be greater than 0")},
        {{QStringLiteral("scan"), QStringLiteral("--scans"), QStringLiteral("-1")},
         QStringLiteral("--scans must not be negative")},
        {{QStringLiteral("scan"), QStringLiteral("--speed"), QStringLiteral("fast")},
         QStringLiteral("--speed: \"fast\" is not a number")},
        {{QStringLiteral("scan"), QStringLiteral("--plane"), QStringLiteral("XZ")},
         QStringLiteral("--plane")},
        {{QStringLiteral("scan"), QStringLiteral("--map"), QStringLiteral("ball")},
         QStringLiteral("--map: \"ball\" is neither surface nor agent")},
        {{QStringLiteral("scan"), QStringLiteral("--part"), QStringLiteral("teapot")},
         QStringLiteral("\"teapot\" is neither a built-in part")},
        {{QStringLiteral("scan"), QStringLiteral("--part"), badPart},
         QStringLiteral("part file \"%1\": \"radius\" must be greater than 0").arg(badPart)},
        {{QStringLiteral("scan"), QStringLiteral("--log"),
          dir.filePath(QStringLiteral("no/such/dir/log.jsonl"))},
         QStringLiteral("cannot write the command log")},
    };
    // Every case, including no arguments at all, must end with exit status 2 and its text on
    // standard error. Each failure message shows the arguments and the whole error output.
    for (const Case& c : cases) {
        const Outcome o = runSim(c.arguments);
        EXPECT_EQ(o.exitCode, 2) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(o.err.contains(c.expected)) << c.arguments.join(u' ').toStdString() << "\n"
                                                << o.err.toStdString();
    }
}

} // namespace
