// Stops at every command of a small run: the operator's cancel (the cancel
// window's button once it is shown, before that the host's Cancel) or the
// host's Terminate arrives while command k waits, and the scan must leave by
// the exit its test points give.
#include "ScanFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {
// The run of RectangleScanRun without the working plane (the plane is known),
// indexed from "PR" = 0 to "B1" = 40.
enum : int { kPM = 3, kOW = 4, kAM = 5, kIM = 6, kPlaneFirst = 7, kNeighbourFirst = 12, kB1 = 40 };
const QList<int> kTouchBacks{22, 24, 35, 37, 39}; // each "TC" lets the point before it be reported
const QByteArray kLines[] = {"X6.Y0.Z0.\r\n", "X10.Y0.Z0.\r\n", "X10.Y4.Z0.\r\n", "X6.Y4.Z0.\r\n",
                             "X2.Y4.Z0.\r\n"};

enum class End { None, Full, TearDown };

struct Expected {
    QStringList after; // commands posted after command k
    int fileLines;     // -1: no file
    int pointEvents;
    bool begin;
    End end;
};

int touchBacksUpTo(int k, bool inclusive) {
    int n = 0;
    for (int t : kTouchBacks)
        n += inclusive ? t <= k : t < k;
    return n;
}

Expected expectedCancel(int k, const QStringList& reference) {
    // No test follows "PR", "CL", "B0" or "IM", and the next command clears the
    // host's Cancel: the run goes on as if nothing happened.
    if (k <= 2 || k == kIM)
        return {reference.mid(k + 1), 5, 5, true, End::Full};
    if (k == kPM || k == kOW)
        return {{"B1"}, -1, 0, true, End::None}; // early exit
    if (k == kAM)
        return {{}, -1, 0, true, End::None}; // returns at once
    if (k == kB1)
        return {{}, 5, 5, true, End::Full}; // the window is gone: the host's Cancel
    // The operator's button: "MN", then the stopped exit ("B1"), or the normal
    // finish after the last touch of the last scan.
    const int lines = k < kNeighbourFirst ? -1 : touchBacksUpTo(k, true);
    return {{"MN", "B1"}, lines, std::max(lines, 0), true, k == 39 ? End::Full : End::None};
}

Expected expectedTerminate(int k) {
    // Nothing reaches the host after its Terminate; the tear-down closes an open
    // monitor sequence. A touch that was waiting still lets its point into the file.
    if (k <= 2)
        return {{}, -1, 0, false, End::None};
    const int lines = k < kNeighbourFirst ? -1 : touchBacksUpTo(k, true);
    return {{}, lines, touchBacksUpTo(k, false), true, k == kB1 ? End::Full : End::TearDown};
}

} // namespace

class ScanStop : public ScanFixture, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    // The dialog's Start with the working plane already known.
    void start(const QString& file) {
        m.setActivePlane(QStringLiteral("XY"));
        m.SetStartVector(2, 0, 0);
        m.SetDirectionVector(12, 0, 0);
        m.SetEndVector(12, 4, 0);
        m.ValidateVectors();
        m.SetPointDistance(4);
        m.SetNumScans(2);
        m.SetProbeCompensation(QStringLiteral("NO"));
        EXPECT_FALSE(m.NewMeasureRectangle(file));
    }
};

TEST_P(ScanStop, EachStopTakesItsExit) {
    const auto [k, terminate] = GetParam();

    // The undisturbed run, for the commands a lost cancel lets through.
    QStringList reference;
    {
        auto refHost = std::make_shared<ScriptedHost>();
        PlaneMachine refMachine = machine;
        Measure ref;
        refHost->agent = &ref;
        refHost->onCommand = [&](const QString& c, MachineValues& v) { refMachine.Answer(c, v); };
        ASSERT_TRUE(ref.Initialize(refHost, QString()));
        ref.LinearFormat();
        ref.setActivePlane(QStringLiteral("XY"));
        ref.SetStartVector(2, 0, 0);
        ref.SetDirectionVector(12, 0, 0);
        ref.SetEndVector(12, 4, 0);
        ref.SetPointDistance(4);
        ref.SetNumScans(2);
        ref.SetProbeCompensation(QStringLiteral("NO"));
        ref.NewMeasureRectangle();
        reference = refHost->commands;
        ref.Terminate();
    }
    ASSERT_EQ(reference.size(), kB1 + 1);
    ASSERT_EQ(reference[kAM], QStringLiteral("AM X2.0,Y0"));
    for (int t : kTouchBacks)
        ASSERT_TRUE(reference[t].startsWith(QLatin1String("TC "))) << t;

    // Command k is never reported finished; the stop arrives while it waits.
    host->completionFor = [this, k = k](const QString&) {
        return host->commands.size() - 1 == k ? ScriptedHost::Completion::Never
                                              : ScriptedHost::Completion::Queued;
    };
    host->duringPost = [this, k = k, terminate = terminate](const QString&) {
        if (host->commands.size() - 1 != k)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [this, terminate] {
                if (terminate) {
                    m.Terminate();
                } else if (auto window =
                               std::dynamic_pointer_cast<WindowlessCancelWindow>(m.CancelWindow());
                           window && window->bShown) {
                    window->Press();
                } else {
                    m.setCancel(true);
                }
            },
            Qt::QueuedConnection);
    };

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stop.ncc"));
    start(file);

    const Expected e = terminate ? expectedTerminate(k) : expectedCancel(k, reference);
    ASSERT_GT(host->commands.size(), k);
    EXPECT_EQ(host->commands.mid(0, k + 1), reference.mid(0, k + 1));
    EXPECT_EQ(host->commands.mid(k + 1), e.after);

    if (e.fileLines < 0) {
        EXPECT_FALSE(QFile::exists(file));
    } else {
        QByteArray lines;
        for (int i = 0; i < e.fileLines; ++i)
            lines += kLines[i];
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), lines);
    }

    const QList<QVariantList> events = eventsOf(16);
    int begins = 0, points = 0, fullEnds = 0, tearDownEnds = 0;
    for (const QVariantList& ev : events) {
        if (ev.size() == 1)
            ++tearDownEnds;
        else if (ev[0].toInt() == 0)
            ++begins;
        else if (ev[0].toInt() == 2)
            ++points;
        else if (ev[0].toInt() == 1)
            ++fullEnds;
    }
    EXPECT_EQ(begins, e.begin ? 1 : 0);
    EXPECT_EQ(points, e.pointEvents);
    EXPECT_EQ(fullEnds, e.end == End::Full ? 1 : 0);
    EXPECT_EQ(tearDownEnds, e.end == End::TearDown ? 1 : 0);
    EXPECT_TRUE(eventsOf(9).isEmpty());

    if (terminate) {
        // The waiting command is aborted, and after that the host hears nothing
        // but the tear-down's end event.
        EXPECT_EQ(host->aborts, QList<qint32>{k + 1});
        const int abort = host->calls.indexOf(QStringLiteral("CommandAbort %1").arg(k + 1));
        ASSERT_GE(abort, 0);
        QStringList later = host->calls.mid(abort + 1);
        later.removeAll(QStringLiteral("MonitorEventPost 16"));
        EXPECT_TRUE(later.isEmpty()) << later.join(u'|').toStdString();
        EXPECT_FALSE(m.CancelWindow());
    } else {
        // Whatever the exit, an open monitor sequence is left for the tear-down.
        EXPECT_EQ(m.Scanning(), e.end == End::None);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, ScanStop,
                         ::testing::Combine(::testing::Range(0, kB1 + 1), ::testing::Bool()),
                         [](const auto& info) {
                             return (std::get<1>(info.param) ? std::string("Terminate")
                                                             : std::string("Cancel")) +
                                    "During" + std::to_string(std::get<0>(info.param));
                         });
