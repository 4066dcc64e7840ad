// The Debian package as a user gets it: built by cpack from this build tree,
// unpacked into a temporary root and run from there, with the source and
// build trees hidden to prove that the installed programs need nothing of them.
// The build tree is hidden first: it may lie inside the source tree.
#include "common/TestResources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// exitCode stays -1 unless the process ended normally; Explain joins stdout and stderr so that a
// failed expectation shows everything the program printed.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
    std::string Explain() const { return (out + err).toStdString(); }
};

// Runs a program to completion with the given environment, waiting up to timeoutMs, whose default
// of 300000 ms is five minutes, and returns its exit code and both outputs.
ProgramRun RunProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 300000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    // waitForFinished returns false both on a timeout and when the program never started; the kill
    // and second wait end the process before its output is read.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // -1 covers a timeout, a crash and a failed start alike; the error string appended here tells
    // which one it was.
    if (r.exitCode < 0)
        r.err += "\n(did not finish normally: " + p.errorString().toUtf8() + ")";
    return r;
}

// One package built and unpacked for every test of the file: building it is
// the slow part.
class Package : public ::testing::Test {
protected:
    // work owns the temporary tree for the whole suite; while it is null, SetUp skips every test,
    // which happens when dpkg-deb is missing or in a sanitized build.
    static inline QTemporaryDir* work = nullptr;
    // failure is set when cpack or unpacking fails; deb and root may already be set then, but
    // SetUp stops each test on a non-empty failure.
    static inline QString deb, root, failure;

    // Runs once before the first test, in a fixed order: look for dpkg-deb, create work, run
    // cpack, find the single .deb, then unpack it. Errors go into failure rather than into an
    // assertion, so that each test then reports them from SetUp.
    static void SetUpTestSuite() {
#ifndef MORVANE_SANITIZED_BUILD
        // Returning before work is created is what SetUp later reads as dpkg-deb being absent.
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            return;
        work = new QTemporaryDir;
        const ProgramRun built =
            RunProgram(QStringLiteral(MORVANE_CPACK),
                       {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                        QStringLiteral(MORVANE_BUILD_DIR "/CPackConfig.cmake"),
                        QStringLiteral("-B"), work->filePath(QStringLiteral("package"))});
        const QStringList debs = QDir(work->filePath(QStringLiteral("package")))
                                     .entryList({QStringLiteral("morvane_*.deb")}, QDir::Files);
        // No .deb and more than one .deb both count as failures, because every test needs a single
        // package path.
        if (built.exitCode != 0 || debs.size() != 1) {
            failure = QStringLiteral("cpack failed: ") + QString::fromStdString(built.Explain());
            return;
        }
        deb = work->filePath(QStringLiteral("package/") + debs.first());
        root = work->filePath(QStringLiteral("root"));
        // dpkg-deb -x only extracts the files into root; nothing is installed on the system.
        const ProgramRun unpacked =
            RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        if (unpacked.exitCode != 0)
            failure =
                QStringLiteral("dpkg-deb -x failed: ") + QString::fromStdString(unpacked.Explain());
#endif
    }
    // Deleting the QTemporaryDir removes the package, the unpacked root, the home folders and the
    // bus files together; work may be null here, which delete allows.
    static void TearDownTestSuite() {
        delete work;
        work = nullptr;
    }

    // The checks run in this order, so a sanitized build is skipped before work is even looked at.
    void SetUp() override {
#ifdef MORVANE_SANITIZED_BUILD
        GTEST_SKIP() << "the package is built from the plain build only";
#endif
        if (!work)
            GTEST_SKIP() << "dpkg-deb is not installed";
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // path must be relative to the root: InRoot("usr/bin") gives root + "/usr/bin".
    static QString InRoot(const QString& path) {
        return root + u'/' + path;
    }

    // Reads one control field of the package through dpkg-deb -f; trimming removes the newline
    // that ends the output.
    static QString Field(const QString& name) {
        return QString::fromUtf8(
            RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, name})
                .out.trimmed());
    }

    // What an installed program sees: its own home, configuration and runtime
    // folders, the unpacked commands first in the path, no display.
    QProcessEnvironment UserEnvironment() const {
        // Starts empty rather than from the system environment, so only the variables set below
        // reach the program.
        QProcessEnvironment env;
        const QString home = work->filePath(QStringLiteral("home"));
        QDir().mkpath(home + QStringLiteral("/.config"));
        QDir().mkpath(home + QStringLiteral("/run"));
        // The runtime folder is made owner-only, which is the mode the XDG base directory rules
        // require of XDG_RUNTIME_DIR.
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        // The unpacked usr/bin comes first, so a command found by name resolves to the package's
        // copy.
        env.insert(QStringLiteral("PATH"),
                   InRoot(QStringLiteral("usr/bin")) + QStringLiteral(":/usr/bin:/bin"));
        // The offscreen platform lets code that uses Qt GUI classes run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // The configuration of a private session bus whose only service folder
    // holds the unpacked service files, each Exec line moved into the unpacked
    // root, so that activation starts the unpacked programs. Run a command on
    // such a bus with `dbus-run-session --config-file=FILE -- COMMAND`; the bus
    // ends with the command.
    static QString PrivateBusConfig() {
        const QString services = work->filePath(QStringLiteral("bus-services"));
        QDir().mkpath(services);
        const QDir unpacked(InRoot(QStringLiteral("usr/share/dbus-1/services")));
        for (const QString& name : unpacked.entryList({QStringLiteral("*.service")}, QDir::Files)) {
            QByteArray text = ReadFile(unpacked.filePath(name));
            // Only Exec values that start with '/' right after a newline are moved:
            // Exec=/usr/lib/x becomes Exec=<root>/usr/lib/x.
            text.replace("\nExec=/", "\nExec=" + QFile::encodeName(root) + '/');
            QFile out(services + u'/' + name);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(text);
        }
        // The bus listens on a socket inside work, looks for services only in the rewritten
        // folder, and lets any client own any name and send to any destination.
        const QString config = work->filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n  <type>session</type>\n"
                       "  <listen>unix:tmpdir=" +
                       QFile::encodeName(work->path()) + "</listen>\n  <servicedir>" +
                       QFile::encodeName(services) +
                       "</servicedir>\n"
                       "  <policy context=\"default\">\n    <allow send_destination=\"*\" "
                       "eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                       "</busconfig>\n");
        return config;
    }

    // The unpacked commands of usr/bin.
    static QStringList Commands() {
        // System is added to Files so that entries that are not plain files, such as a dangling
        // link, are still listed and then fail the link checks.
        return QDir(InRoot(QStringLiteral("usr/bin"))).entryList(QDir::Files | QDir::System);
    }
};

TEST_F(Package, CarriesTheProjectVersionAndComputedDependencies) {
    EXPECT_EQ(Field(QStringLiteral("Package")), QStringLiteral("morvane"));
    EXPECT_EQ(Field(QStringLiteral("Version")), QStringLiteral(MORVANE_VERSION));
    const QString depends = Field(QStringLiteral("Depends"));
    // Each library is matched as a substring, so version constraints and the order of the Depends
    // field do not matter.
    for (const char* library :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6", "libstdc++6"})
        EXPECT_TRUE(depends.contains(QLatin1String(library)))
            << library << ": " << depends.toStdString();
    // The .deb file name must begin with morvane_, the version and an underscore.
    EXPECT_TRUE(
        QFileInfo(deb).fileName().startsWith(QStringLiteral("morvane_" MORVANE_VERSION "_")))
        << deb.toStdString();
}

TEST_F(Package, InstallsEveryFileWhereDebianExpectsIt) {
    const char* files[] = {
        "usr/lib/morvane/Bin/morvane-sim",
        "usr/lib/morvane/Bin/morvane-host",
        "usr/lib/morvane/Bin/morvane-strings",
        "usr/lib/morvane/Bin/ENU70000.DLL",
        "usr/lib/morvane/Bin/ENU71000.DLL",
        "usr/lib/morvane/Bin/DEU70000.DLL",
        "usr/lib/morvane/Bin/DEU71000.DLL",
        "usr/share/applications/morvane-sim.desktop",
        "usr/share/icons/hicolor/scalable/apps/morvane-sim.svg",
        "usr/share/doc/morvane/README.md",
        "usr/share/doc/morvane/copyright",
        "usr/share/doc/morvane/changelog.gz",
    };
    for (const char* file : files)
        EXPECT_TRUE(QFileInfo(InRoot(QString::fromLatin1(file))).isFile()) << file;
    // The built-in part files of the source tree must each be installed byte for byte; the
    // emptiness check keeps the loop from passing with nothing to compare.
    const QDir parts(QStringLiteral(MORVANE_SOURCE_DIR "/sim/parts"));
    const QStringList builtIn = parts.entryList({QStringLiteral("*.json")}, QDir::Files);
    EXPECT_FALSE(builtIn.isEmpty());
    for (const QString& part : builtIn)
        EXPECT_EQ(ReadFile(InRoot(QStringLiteral("usr/share/morvane/parts/") + part)),
                  ReadFile(parts.filePath(part)))
            << part.toStdString();

    // Each command in the path is a relative link into the installation and
    // has its man page.
    const QStringList commands = Commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("morvane-sim")));
    EXPECT_TRUE(commands.contains(QStringLiteral("morvane-host")));
    EXPECT_TRUE(commands.contains(QStringLiteral("morvane-strings")));
    for (const QString& command : commands) {
        const QFileInfo link(InRoot(QStringLiteral("usr/bin/") + command));
        EXPECT_TRUE(link.isSymLink()) << command.toStdString();
        // symLinkTarget gives the resolved absolute path; an absolute link to
        // /usr/lib/morvane/Bin/... would resolve outside the temporary root and fail this
        // comparison, so only a relative link passes.
        EXPECT_EQ(link.symLinkTarget(), InRoot(QStringLiteral("usr/lib/morvane/Bin/") + command));
        EXPECT_FALSE(QFile::symLinkTarget(link.filePath()).isEmpty());
        EXPECT_TRUE(QFileInfo(InRoot(QStringLiteral("usr/share/man/man1/") + command +
                                     QStringLiteral(".1.gz")))
                        .isFile())
            << command.toStdString() << " has no man page";
    }

    const QString desktop = QString::fromUtf8(
        ReadFile(InRoot(QStringLiteral("usr/share/applications/morvane-sim.desktop"))));
    // The newlines on both sides make the match whole-line, so an Exec with a full path or more
    // arguments fails.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=morvane-sim gui\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=morvane-sim\n")));
}

TEST_F(Package, HoldsNoPathOfTheSourceOrBuildTree) {
    const QByteArray source = QDir(QStringLiteral(MORVANE_SOURCE_DIR)).canonicalPath().toUtf8();
    const QByteArray build = QDir(QStringLiteral(MORVANE_BUILD_DIR)).canonicalPath().toUtf8();
    // Walks every regular file under root; NoSymLinks leaves out the usr/bin links, whose targets
    // are reached as files elsewhere in the walk.
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray bytes = ReadFile(file);
        ++files;
        EXPECT_FALSE(bytes.contains(source))
            << file.toStdString() << " names " << source.constData();
        EXPECT_FALSE(bytes.contains(build)) << file.toStdString() << " names " << build.constData();
    }
    // More than ten files must be read, so that an empty or failed walk cannot pass.
    EXPECT_GT(files, 10);
}

TEST_F(Package, EveryCommandAnswersVersionAndHelp) {
    const QStringList commands = Commands();
    ASSERT_FALSE(commands.isEmpty());
    for (const QString& command : commands) {
        const QString program = InRoot(QStringLiteral("usr/bin/") + command);
        const ProgramRun version =
            RunProgram(program, {QStringLiteral("--version")}, UserEnvironment());
        EXPECT_EQ(version.exitCode, 0) << command.toStdString() << version.Explain();
        // The version output must be exactly the command name, a space, the project version and a
        // newline, on stdout.
        EXPECT_EQ(version.out, (command + QStringLiteral(" " MORVANE_VERSION "\n")).toUtf8());
        const ProgramRun help = RunProgram(program, {QStringLiteral("--help")}, UserEnvironment());
        EXPECT_EQ(help.exitCode, 0) << command.toStdString() << help.Explain();
        EXPECT_TRUE(help.out.startsWith("Usage: ")) << command.toStdString() << help.Explain();
    }
}

// An installed program that opens a store not yet existing starts it with the
// installation as Common\InstallDirectory: the registry tool shows it.
TEST_F(Package, AFreshStoreNamesTheUnpackedInstallation) {
    const QString reg = InRoot(QStringLiteral("usr/bin/morvane-reg"));
    if (!QFileInfo::exists(reg))
        GTEST_SKIP() << "the package holds no morvane-reg";
    QProcessEnvironment env = UserEnvironment();
    // The store folder does not exist yet; MORVANE_REGISTRY points the registry tool at it, so the
    // query itself creates the store.
    const QString store = work->filePath(QStringLiteral("fresh-store"));
    env.insert(QStringLiteral("MORVANE_REGISTRY"), store);
    const ProgramRun query = RunProgram(reg,
                                        {QStringLiteral("query"), QStringLiteral("Common"),
                                         QStringLiteral("/v"), QStringLiteral("InstallDirectory")},
                                        env);
    EXPECT_EQ(query.exitCode, 0) << query.Explain();
    // The canonical path is used because it is the form both the query output and registry.reg are
    // expected to hold.
    const QString installation = QDir(InRoot(QStringLiteral("usr/lib/morvane"))).canonicalPath();
    EXPECT_TRUE(query.out.contains(installation.toUtf8())) << query.Explain();
    EXPECT_TRUE(ReadFile(store + QStringLiteral("/registry.reg"))
                    .contains("\"InstallDirectory\"=\"" + installation.toUtf8() + "\""));
}

// lintian finds no error (warnings are printed for the record).
TEST_F(Package, LintianFindsNoError) {
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    // --no-cfg makes lintian ignore any user configuration, so the result does not depend on the
    // machine.
    const ProgramRun lint =
        RunProgram(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), deb});
    QStringList errors;
    for (const QByteArray& line : lint.out.split('\n')) {
        if (line.startsWith("E: "))
            errors << QString::fromUtf8(line);
        else if (line.startsWith("W: "))
            std::printf("%s\n", line.constData());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // A non-zero exit of lintian is accepted; only a run that timed out, crashed or never started
    // fails here.
    EXPECT_NE(lint.exitCode, -1) << lint.Explain();
}

// The demo from the unpacked commands, then again with the source and build
// trees hidden behind empty folders (a private mount namespace): the outputs
// must be the same byte for byte.
TEST_F(Package, TheUnpackedSimulatorScansWithoutTheBuildTree) {
    const QString sim = InRoot(QStringLiteral("usr/bin/morvane-sim"));
    // German, so that the texts carried by the commands come from the
    // unpacked DEU libraries.
    auto scanArgs = [&](const QString& out) {
        // Four scans of the sphere part under language 1031, written to the given output folder;
        // both runs below use the same arguments, so their outputs can be compared.
        return QStringList{
            QStringLiteral("scan"),    QStringLiteral("--part"), QStringLiteral("sphere"),
            QStringLiteral("--scans"), QStringLiteral("4"),      QStringLiteral("--language"),
            QStringLiteral("1031"),    QStringLiteral("--out"),  out};
    };
    const QString first = work->filePath(QStringLiteral("out-first"));
    const ProgramRun scan = RunProgram(sim, scanArgs(first), UserEnvironment());
    ASSERT_EQ(scan.exitCode, 0) << scan.Explain();
    EXPECT_TRUE(scan.out.contains("the scan ran to its normal finish")) << scan.Explain();
    const QByteArray log = ReadFile(first + QStringLiteral("/commands.jsonl"));
    // A PM @ command must reach the log, and neither a missing-resource error nor the English
    // prompt text may appear in it.
    EXPECT_TRUE(log.contains("\"PM @")) << "no prompt command in the log";
    EXPECT_FALSE(log.contains("Error: Resource File Not Found"));
    EXPECT_FALSE(log.contains("PM @Contour scan")) << "English texts under language 1031";

    // The unpacked string lister reads the unpacked library.
    const ProgramRun strings =
        RunProgram(InRoot(QStringLiteral("usr/bin/morvane-strings")),
                   {InRoot(QStringLiteral("usr/lib/morvane/Bin/DEU71000.DLL"))}, UserEnvironment());
    EXPECT_EQ(strings.exitCode, 0) << strings.Explain();
    // The string lister prints each entry as number, tab and text.
    EXPECT_TRUE(strings.out.contains("71001\tKonturaufnahme"));

    // A client of a private bus whose service folder is the unpacked one asks
    // for "AgentMorvane.Measure" with nothing running: the bus starts the
    // unpacked agent, which answers.
    const ProgramRun activated = RunProgram(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--config-file=") + PrivateBusConfig(), QStringLiteral("--"),
         QStringLiteral("dbus-send"), QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=AgentMorvane.Measure"), QStringLiteral("/"),
         QStringLiteral("org.freedesktop.DBus.Peer.Ping")},
        UserEnvironment(), 60000);
    // dbus-run-session exits with the status of its command, so this is dbus-send's result; its
    // timeout is 60000 ms.
    EXPECT_EQ(activated.exitCode, 0) << activated.Explain();
    EXPECT_TRUE(activated.out.contains("method return")) << activated.Explain();

    // Tries an empty command in a private mount namespace; if that is refused, the rest is
    // skipped, and the expectations checked so far still count.
    if (RunProgram(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--map-root-user"), QStringLiteral("true")})
            .exitCode != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare --mount --map-root-user); "
                        "the unpacked copy ran but the build tree was not hidden";
    const QString second = work->filePath(QStringLiteral("out-second"));
    // For each tree it mounts a 1 MiB tmpfs over the tree, exiting with 99 if mounting fails, then
    // exits with 98 if CMakeCache.txt is still visible in the build folder, and finally replaces
    // itself with the program. If the source tree were hidden first, a build folder inside it
    // would no longer exist and its mount would fail with 99.
    const QString hide =
        QStringLiteral("for d in \"$MORVANE_HIDE_BUILD\" \"$MORVANE_HIDE_SOURCE\"; do "
                       "mount -t tmpfs -o size=1m none \"$d\" || exit 99; done; "
                       "test ! -e \"$MORVANE_HIDE_BUILD/CMakeCache.txt\" || exit 98; exec \"$@\"");
    QProcessEnvironment env = UserEnvironment();
    env.insert(QStringLiteral("MORVANE_HIDE_SOURCE"), QStringLiteral(MORVANE_SOURCE_DIR));
    env.insert(QStringLiteral("MORVANE_HIDE_BUILD"), QStringLiteral(MORVANE_BUILD_DIR));
    // The second "sh" becomes $0 of the script, so "$@" is the simulator followed by the scan
    // arguments.
    const ProgramRun hidden = RunProgram(
        QStringLiteral("unshare"),
        QStringList{QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                    QStringLiteral("sh"), QStringLiteral("-c"), hide, QStringLiteral("sh"), sim} +
            scanArgs(second),
        env);
    // 99 and 98 come from the hiding script, not from the simulator, so Explain tells the two
    // apart.
    ASSERT_EQ(hidden.exitCode, 0) << hidden.Explain();
    for (const char* name :
         {"ball-centres.ncc", "points.csv", "commands.jsonl", "contour.png", "cloud.ply"}) {
        const QByteArray before = ReadFile(first + u'/' + QLatin1String(name));
        // Requiring non-empty first outputs keeps two missing or empty files from comparing equal.
        EXPECT_FALSE(before.isEmpty()) << name;
        EXPECT_EQ(ReadFile(second + u'/' + QLatin1String(name)), before) << name;
    }
}

} // namespace
