// The scans never move the probe on a number they cannot vouch for: every run
// ends, a touch that gives no direction stops the scan, no zero or non-finite
// vector goes out in a command, and the host's own values are checked before
// a move is built from them.
#include "scan/RectangleScan.h"
#include "scan/TracedRectangleScan.h"

#include "FakeScanHost.h"
#include "platform/AgentError.h"
#include "platform/Locale.h"
#include "scan/ScanCommands.h"
#include "scan/ScanTexts.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {
struct ScanSafety : ::testing::Test {
    void SetUp() override {
        ResetStringResources();
        qint32 english = 1033;
        SetResourceLanguage(english);
        AgentLocale::Pin(QLocale::c());
        host.machine.surfacePoint = {0, 0, -1};
        previousBox = SetMessageBoxHandler([this](const QString& text, qint16, const QString&) {
            messages << text;
            return qint16(MessageBoxButtons::OK);
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox);
        AgentLocale::Unpin();
        CloseStringResources();
    }

    FakeScanHost host;
    PatternFields pattern = FlatPattern();
    ScanState scan;
    QStringList messages;
    MessageBoxHandler previousBox;
};
} // namespace

// The plane z = -1 for a ball of radius 1, answered without keeping a record:
// a run of 32767 scans posts some 400000 commands.
struct CountingHost : FakeScanHost {
    int nCommands = 0;
    int nScanStarts = 0; // "CV": one neighbour measurement at each scan's start
    int nPoints = 0;
    bool bEnded = false;
    double x = 0, y = 0;
    void InternalSendCommand(const QString& command) override {
        ++nCommands;
        const QStringView c(command);
        auto number = [&](int i) {
            QStringView part = c.mid(3).split(u',')[i];
            while (!part.isEmpty() && part[0].isLetter())
                part = part.mid(1);
            return part.toDouble();
        };
        if (c.startsWith(u"VT ") || c.startsWith(u"WM ")) {
            x = number(0);
            y = number(1);
        }
        if (c.startsWith(u"VT ") || c.startsWith(u"TC ")) {
            values.s[2] = x;
            values.s[3] = y;
            values.s[4] = 0;
        } else if (c == u"PR") {
            values.s7 = 2;
        } else if (c == u"CL") {
            values.s7 = 5;
        } else if (c == u"IM") {
            values.s[2] = values.s[3] = 0;
            values.s[4] = 50;
        } else if (c == u"BP INTERNAL" || c.startsWith(u"CV ")) {
            values.s[14] = values.s[15] = 0;
            values.s[16] = 1;
            nScanStarts += c.startsWith(u"CV ");
        }
    }
    void MonitorEventPost(qint16 code, QVariantList& data) override {
        if (code == 16 && data[0].toInt() == 2)
            ++nPoints;
        if (code == 16 && data[0].toInt() == 1)
            bEnded = true;
    }
};

TEST_F(ScanSafety, TheLargestNumberOfScansRunsToItsFinishInBothScans) {
    // One or two points per scan: the point distance reaches the end plane at once.
    pattern.dblPointDistance = 10;
    pattern.dblNumScans = 32767;
    for (bool traced : {false, true}) {
        CountingHost h;
        ScanState s;
        if (traced)
            MeasureRectangle(h, pattern, s);
        else
            NewMeasureRectangle(h, pattern, s, QVariant());
        EXPECT_TRUE(h.bEnded) << traced;
        EXPECT_EQ(h.nScanStarts, 32767 * (traced ? 2 : 1)) << traced;
        EXPECT_GE(h.nPoints, 32767) << traced;
        EXPECT_TRUE(messages.isEmpty()) << traced;
    }
}

namespace {
// Every command can be executed as written: no "NaN", "Infinity" or exponent
// in its numbers, and no zero vector in a touch, an approach or an orientation.
void ExpectSafeCommands(const QStringList& commands) {
    static const QRegularExpression operatorText(QStringLiteral("@[^@]*@"));
    static const QRegularExpression notANumber(QStringLiteral("(?i)nan|inf|\\de[-+]?\\d"));
    for (const QString& c : commands) {
        const QString numbers = QString(c).remove(operatorText);
        EXPECT_FALSE(numbers.contains(notANumber)) << c.toStdString();
        const QList<double> n = CommandNumbers(c);
        int first = -1;
        if (c.startsWith(QLatin1String("VT ")))
            first = 3;
        else if (c.startsWith(QLatin1String("CV ")) || c.startsWith(QLatin1String("TC ")))
            first = 0;
        if (first >= 0) {
            ASSERT_GE(n.size(), first + 3) << c.toStdString();
            EXPECT_FALSE(n[first] == 0 && n[first + 1] == 0 && n[first + 2] == 0)
                << "a zero vector in " << c.toStdString();
        }
    }
}

// The index of the n-th command (from 0) that starts with prefix, or -1.
qsizetype nth(const QStringList& commands, const char* prefix, int n) {
    for (qsizetype i = 0; i < commands.size(); ++i)
        if (commands[i].startsWith(QLatin1String(prefix)) && n-- == 0)
            return i;
    return -1;
}
} // namespace

TEST_F(ScanSafety, ATouchThatGivesNoNewDirectionStopsTheScan) {
    // The run on the plane: starting touches at x = -4, 0, 4, then touches at
    // 8 and, beyond the end, at 12; the second scan back along y = 4.
    struct Case {
        const char* what;
        const char* prefix; // the touch whose answer is changed
        int n;              // its number among the commands with that prefix
        int repeat;         // the answer of the touch this many touches before
    };
    const Case cases[] = {
        {"the third starting touch repeats the second", "VT", 5, 1},
        {"a touch along the scan repeats the point before", "TC", 0, 1},
        {"the touch beyond the end repeats the point before", "TC", 1, 1},
        {"a touch lands back on the point before the last", "TC", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeScanHost h;
        h.machine = host.machine;
        messages.clear();
        QList<Vector> answers; // the touches' answers so far
        h.afterCommand = [&](const QString& command) {
            const bool touch = (command.startsWith(QLatin1String("VT ")) &&
                                command.endsWith(QLatin1String(",NO"))) ||
                               command.startsWith(QLatin1String("TC "));
            if (!touch)
                return;
            if (nth(h.commands, c.prefix, c.n) == h.commands.size() - 1) {
                const Vector& earlier = answers[answers.size() - c.repeat];
                h.values.s[2] = earlier.X;
                h.values.s[3] = earlier.Y;
                h.values.s[4] = earlier.Z;
            }
            answers << Vector{h.values.s[2], h.values.s[3], h.values.s[4]};
        };
        PatternFields p = FlatPattern();
        ScanState s;
        NewMeasureRectangle(h, p, s, QVariant());
        const qsizetype changed = nth(h.commands, c.prefix, c.n);
        ASSERT_GE(changed, 0);
        EXPECT_EQ(h.commands.mid(changed + 1), QStringList{"B1"});
        EXPECT_EQ(messages, QStringList{ResString(ScanText::SurfaceLost)});
        EXPECT_TRUE(h.calls.contains(QStringLiteral("PostErrorEvent 5000 NewMeasureRectangle")));
        EXPECT_TRUE(h.calls.contains(QStringLiteral("CloseCancelWindow")));
        EXPECT_TRUE(s.bRunStopped);
        // Every approach so far stood above the surface.
        for (const QString& command : h.commands)
            if (command.startsWith(QLatin1String("WM ")))
                EXPECT_GT(CommandNumbers(command)[2], 0) << command.toStdString();
        ExpectSafeCommands(h.commands);
        // The last good normal stays for the next run.
        EXPECT_EQ(s.vLastVector, (Vector{0, 0, 1}));
    }
}

TEST_F(ScanSafety, NoZeroOrUnknownNormalGoesOutInACommand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Vector normal; // what the neighbour measurement answers
        qint32 text;
    };
    const Case cases[] = {
        {"a zero normal", {0, 0, 0}, ScanText::NoScanPlane},
        {"a normal written as zero", {0, 0, 4e-7}, ScanText::NoScanPlane},
        {"a normal that is not a number", {0, nan, 1}, ScanText::BadMachineValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool traced : {false, true}) {
            SCOPED_TRACE(traced ? "traced" : "contour");
            FakeScanHost h;
            h.machine = host.machine;
            messages.clear();
            h.afterCommand = [&](const QString& command) {
                if (command.startsWith(QLatin1String("CV "))) {
                    h.values.s[14] = c.normal.X;
                    h.values.s[15] = c.normal.Y;
                    h.values.s[16] = c.normal.Z;
                }
            };
            PatternFields p = FlatPattern();
            ScanState s;
            if (traced)
                MeasureRectangle(h, p, s);
            else
                NewMeasureRectangle(h, p, s, QVariant());
            ExpectSafeCommands(h.commands);
            EXPECT_TRUE(h.commands.back().startsWith(traced ? "CV " : "B1"));
            EXPECT_EQ(messages, QStringList{ResString(c.text)});
            EXPECT_TRUE(s.bRunStopped);
            EXPECT_TRUE(h.calls.contains(QStringLiteral("CloseCancelWindow")));
            // A normal that cannot be used is not kept: the next run starts
            // from the last good one, the pattern plane's.
            EXPECT_EQ(s.vLastVector, (Vector{0, 0, 1}));
        }
    }
}

TEST_F(ScanSafety, TheHostsValuesAreCheckedBeforeAMoveIsBuiltFromThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum What { Setting, Point, Normal };
    struct Case {
        const char* command; // the first command that starts so gets the value
        What what;
        double value;
        qint32 text;
        bool opened; // "B0" went out before the refusal
    };
    const Case cases[] = {
        {"PR", Setting, nan, ScanText::BadMachineSetting, false},
        {"PR", Setting, -2, ScanText::BadMachineSetting, false},
        {"PR", Setting, inf, ScanText::BadMachineSetting, false},
        {"CL", Setting, 0, ScanText::BadMachineSetting, false},
        {"CL", Setting, -5, ScanText::BadMachineSetting, false},
        {"CL", Setting, 1e-9, ScanText::BadMachineSetting, false},
        {"CL", Setting, inf, ScanText::BadMachineSetting, false},
        {"IM", Point, nan, ScanText::BadMachineValue, true},
        {"BP INTERNAL", Normal, nan, ScanText::BadMachineValue, true},
        {"VT 0,0,0,0,0,1.0,NO", Point, inf, ScanText::BadMachineValue, true},
        {"TC ", Point, -inf, ScanText::BadMachineValue, true},
        {"CV ", Normal, inf, ScanText::BadMachineValue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " answers " + std::to_string(c.value));
        FakeScanHost h;
        h.machine = host.machine;
        messages.clear();
        bool done = false;
        h.afterCommand = [&](const QString& command) {
            if (done || !command.startsWith(QLatin1String(c.command)))
                return;
            done = true;
            if (c.what == Setting)
                h.values.s7 = c.value;
            else
                h.values.s[c.what == Point ? 3 : 15] = c.value;
        };
        PatternFields p = FlatPattern();
        ScanState s;
        NewMeasureRectangle(h, p, s, QVariant());
        ASSERT_TRUE(done);
        ExpectSafeCommands(h.commands);
        EXPECT_EQ(messages, QStringList{ResString(c.text)});
        EXPECT_TRUE(h.calls.contains(QStringLiteral("PostErrorEvent 5000 NewMeasureRectangle")));
        EXPECT_TRUE(s.bRunStopped);
        if (c.opened) {
            // Nothing moves after the value: the run closes at once.
            const qsizetype at = nth(h.commands, c.command, 0);
            EXPECT_EQ(h.commands.mid(at + 1), QStringList{"B1"});
        } else {
            EXPECT_EQ(h.commands, (QStringList{"PR", "CL"}));
        }
    }
}

TEST_F(ScanSafety, TheTracedScanChecksTheMeasuredPointsToo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const char* command : {"IM", "VT 4.0,0,0,"}) {
        SCOPED_TRACE(command);
        FakeScanHost h;
        h.machine = host.machine;
        messages.clear();
        h.afterCommand = [&](const QString& c) {
            if (c.startsWith(QLatin1String(command)))
                h.values.s[4] = nan;
        };
        PatternFields p = FlatPattern();
        ScanState s;
        MeasureRectangle(h, p, s);
        ExpectSafeCommands(h.commands);
        EXPECT_TRUE(h.commands.back().startsWith(QLatin1String(command)));
        EXPECT_EQ(messages, QStringList{ResString(ScanText::BadMachineValue)});
        EXPECT_TRUE(s.bRunStopped);
    }
}

TEST(DblToStringSafety, RefusesWhatIsNotAFiniteNumberAndNeverWritesAnExponent) {
    for (double x :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        try {
            DblToString(x);
            ADD_FAILURE() << "no error for " << x;
        } catch (const AgentError& e) {
            EXPECT_EQ(e.number, kNotANumberError);
            EXPECT_EQ(e.source, QStringLiteral("DblToString"));
        }
    }
    EXPECT_EQ(DblToString(1e20), QStringLiteral("100000000000000000000.0"));
    EXPECT_EQ(DblToString(-1e-20), QStringLiteral("-.0"));
}

TEST(CompensatePointSafety, OppositeChordNormalsGiveNoNormalAndTheMeasuredPoint) {
    Vector n{1, 1, 1};
    // The chord there and the chord back: their normals cancel.
    const Vector p = CompensatePoint({0, 0, 0}, {4, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1, n);
    EXPECT_EQ(n, Vector());
    EXPECT_EQ(p, (Vector{4, 0, 0}));
    // A straight line: the chord normal, and the point moved against it.
    const Vector q = CompensatePoint({0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {0, 1, 0}, 1, n);
    EXPECT_EQ(n, (Vector{0, 0, 1}));
    EXPECT_EQ(q, (Vector{4, 0, -1}));
}

namespace {
// A host whose machine data, monitor or trace fails once armed.
struct FailingHost : FakeScanHost {
    enum class Fail { None, MachineData, Monitor, Trace };
    Fail fail = Fail::None;
    struct Trace : RecordingTrace {
        bool* armed = nullptr;
        void CommandEcho(const QString& label, const QString& command) override {
            if (*armed)
                throw AgentError(75, QStringLiteral("TraceFile"),
                                 QStringLiteral("Path/File access error"));
            RecordingTrace::CommandEcho(label, command);
        }
    } failingTrace;
    bool armed = false;
    FailingHost() {
        failingTrace.armed = &armed;
        traceTarget = &failingTrace;
    }
    double s(qint16 k) override {
        if (armed && fail == Fail::MachineData)
            throw AgentError(91, QStringLiteral("Measure"), QStringLiteral("no machine data"));
        return FakeScanHost::s(k);
    }
    void MonitorEventPost(qint16 code, QVariantList& data) override {
        if (armed && fail == Fail::Monitor)
            throw AgentError(-2147023174, QStringLiteral("Host"),
                             QStringLiteral("The RPC server is unavailable"));
        FakeScanHost::MonitorEventPost(code, data);
    }
};
} // namespace

TEST_F(ScanSafety, AnErrorInsideTheScanClosesEverythingBeforeItPassesOn) {
    using Fail = FailingHost::Fail;
    // Armed at the second scan's start, when the first scan's points are in the file.
    for (const Fail fail : {Fail::MachineData, Fail::Monitor, Fail::Trace}) {
        SCOPED_TRACE(int(fail));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("points.ncc"));
        FailingHost h;
        h.machine = host.machine;
        h.fail = fail;
        h.bDebug = fail == Fail::Trace;
        h.afterCommand = [&](const QString&) {
            if (h.commands.filter(QStringLiteral("CV ")).size() == 2)
                h.armed = true;
        };
        PatternFields p = FlatPattern();
        ScanState s;
        EXPECT_THROW(NewMeasureRectangle(h, p, s, file), AgentError);
        EXPECT_EQ(h.commands.back(), QStringLiteral("B1"));
        EXPECT_EQ(h.commands.filter(QStringLiteral("B1")).size(), 1);
        EXPECT_TRUE(h.calls.contains(QStringLiteral("CloseCancelWindow")));
        EXPECT_TRUE(s.bRunStopped);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A point's line goes to the file before its event, which failed.
        EXPECT_EQ(f.readAll(), QByteArray("X4.Y0.Z0.\r\nX8.Y0.Z0.\r\n") +
                                   (fail == Fail::Monitor ? "X8.Y4.Z0.\r\n" : ""));
    }
    // The traced scan closes its cancel window and sends no "B1", which it never sends.
    FailingHost h;
    h.machine = host.machine;
    h.fail = Fail::MachineData;
    h.afterCommand = [&](const QString& c) { h.armed = c.startsWith(QLatin1String("VT 4.0")); };
    PatternFields p = FlatPattern();
    ScanState s;
    EXPECT_THROW(MeasureRectangle(h, p, s), AgentError);
    EXPECT_TRUE(h.calls.contains(QStringLiteral("CloseCancelWindow")));
    EXPECT_FALSE(h.commands.contains(QStringLiteral("B1")));
}
