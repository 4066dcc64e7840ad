// The traced rectangle scan through the agent's public members: what the host
// sees of a whole run, and of a run the operator or the host stops.
#include "ScanFixture.h"
#include "support/modStringRes.h"

#include <QCoreApplication>

namespace {
// Start (0, 0, 0), direction (10, 0, 0), end (8, 4, 0): three points per
// scan, two scans; the surface at z = -1 gives ball centres at z = 0.
void setSmallPattern(Measure& m) {
    m.setActivePlane(QStringLiteral("XY"));
    m.SetStartVector(0, 0, 0);
    m.SetDirectionVector(10, 0, 0);
    m.SetEndVector(8, 4, 0);
    m.SetPointDistance(4);
    m.SetNumScans(2);
    m.SetProbeCompensation(QStringLiteral("NO"));
}

QStringList touches(const QStringList& commands) {
    QStringList found;
    for (const QString& c : commands)
        if (c.startsWith(QLatin1String("VT ")) && c.endsWith(QLatin1String(",NO")))
            found << c;
    return found;
}
} // namespace

class TracedScanRun : public ScanFixture {};

TEST_F(TracedScanRun, AWholeRunAsTheHostSeesIt) {
    setSmallPattern(m);
    EXPECT_FALSE(m.MeasureRectangle());

    ASSERT_GE(host->commands.size(), 4);
    EXPECT_EQ(host->commands.mid(0, 4),
              (QStringList{"PM @" + ResString(71021) + "@", "OW @" + ResString(71022) + "@",
                           "AM X0,Y0", "IM"}));
    for (const char* unsent : {"PR", "CL", "B0", "B1"})
        EXPECT_FALSE(host->commands.contains(QLatin1String(unsent))) << unsent;
    EXPECT_EQ(touches(host->commands),
              (QStringList{"VT 0,0,0,0,0,1.0,NO", "VT 4.0,0,0,0,0,1.0,NO", "VT 8.0,0,0,0,0,1.0,NO",
                           "VT 8.0,4.0,0,0,0,1.0,NO", "VT 4.0,4.0,0,0,0,1.0,NO",
                           "VT 0,4.0,0,0,0,1.0,NO"}));

    const QList<QVariantList> events = eventsOf(16);
    ASSERT_EQ(events.size(), 8); // begin, six points, end
    EXPECT_EQ(events.front()[0].toInt(), 0);
    EXPECT_EQ(events.back()[0].toInt(), 1);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(events[i][0].toInt(), 2);
        EXPECT_EQ(events[i][6].toDouble(), 0);
        EXPECT_FALSE(events[i][7].toBool());
    }
    EXPECT_FALSE(m.Scanning());
    ASSERT_EQ(windows.cancelWindows.size(), 1);
    EXPECT_FALSE(windows.cancelWindows[0]->bShown);
    EXPECT_FALSE(m.CancelWindow());
    EXPECT_TRUE(messages.isEmpty());
}

// A stop while the second scan's first touch waits: nothing follows but the
// operator's "MN", and the open monitor sequence is left for the tear-down.
class TracedScanRunStop : public ScanFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TracedScanRunStop, EndsAtTheTouchAndLeavesTheRestToTheTearDown) {
    const bool terminate = GetParam();
    setSmallPattern(m);
    const QString stopAt = QStringLiteral("VT 8.0,4.0,0,0,0,1.0,NO");
    host->duringPost = [&](const QString& command) {
        if (command != stopAt)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (terminate) {
                    m.Terminate();
                } else {
                    auto window =
                        std::dynamic_pointer_cast<WindowlessCancelWindow>(m.CancelWindow());
                    ASSERT_TRUE(window && window->bShown);
                    window->Press();
                }
            },
            Qt::QueuedConnection);
    };
    host->completionFor = [&](const QString& command) {
        return command == stopAt ? ScriptedHost::Completion::Never
                                 : ScriptedHost::Completion::Queued;
    };
    EXPECT_FALSE(m.MeasureRectangle());

    const qsizetype at = host->commands.indexOf(stopAt);
    ASSERT_GE(at, 0);
    EXPECT_EQ(host->commands.mid(at + 1), terminate ? QStringList() : QStringList{"MN"});
    // The host's Terminate has already torn down; the operator's cancel leaves
    // the agent scanning until the host ends it.
    EXPECT_EQ(m.Scanning(), !terminate);
    if (!terminate) {
        EXPECT_EQ(eventsOf(16).size(), 4); // begin and the first scan's three points
        m.Terminate();
    }
    // The tear-down closes the sequence with its one-element end event.
    const QList<QVariantList> events = eventsOf(16);
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events.front()[0].toInt(), 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(events[i][0].toInt(), 2);
    EXPECT_EQ(events.back(), QVariantList{1});
    EXPECT_FALSE(m.Scanning());
}

INSTANTIATE_TEST_SUITE_P(CancelOrTerminate, TracedScanRunStop, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? std::string("Terminate") : std::string("Cancel");
                         });
