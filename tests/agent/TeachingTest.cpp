// Teaching the pattern points with the probe, and the working plane from typed points.
#include "ScanFixture.h"
#include "common/FakeRegistry.h"
#include "support/modStringRes.h"

// The machine hands out the three taught points to successive prompts. Its probe direction is
// written in lower case here, and this spelling is accepted.
class Teaching : public ScanFixture {
protected:
    void SetUp() override {
        ScanFixture::SetUp();
        machine.taught = {{1, 2, 3}, {11, 2, 3}, {11, 7, 3.5}};
        machine.probeDirection = QStringLiteral("0,0,npr");
    }
    // Builds the expected query command: "QU @", the resource text for the given number, "@,",
    // then the option letters. For example, prompt(71003, "$C") gives "QU @" + that text + "@,$C".
    QString prompt(qint32 text, const char* option) {
        return QStringLiteral("QU @") + ResString(text) + QStringLiteral("@,") +
               QLatin1String(option);
    }
};

TEST_F(Teaching, ThreePromptsFillTheDialogAndTheProbeDirectionSetsThePlane) {
    FakeRegistry registry;
    // With TouchMode set to "Qualify" under the host's user key, every prompt carries "$C".
    // Without the key the option becomes "$CQ".
    registry.keys[host->userKey] = {{QStringLiteral("TouchMode"), QStringLiteral("Qualify")}};
    m.GetStartingPoints();
    // "CP" is sent between the first and the second prompt, that is, after the starting point has
    // been taught.
    EXPECT_EQ(host->commands,
              (QStringList{prompt(71002, "$C"), "CP", prompt(71003, "$C"), prompt(71004, "$C")}));
    EXPECT_EQ(windows.dialog->points,
              (QStringList{"Starting 1 2 3", "Direction 11 2 3", "Ending 11 7 3.5"}));
    // The direction "0,0,npr" sets the plane to XY and the last vector to (0, 0, 1).
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY"));
    EXPECT_EQ(m.Scan().vLastVector, (Vector{0, 0, 1}));
    // The taught points reach the pattern only through the dialog's Start.
    EXPECT_EQ(m.Pattern().vStart, Vector());
}

TEST_F(Teaching, AnUnopenableUserKeyTeachesWithUnqualifiedTouches) {
    FakeRegistry registry;                               // the user key does not exist
    machine.probeDirection = QStringLiteral("0, 0, PR"); // matches no row
    // YZ is set beforehand to show that a direction matching no row leaves the plane untouched and
    // the vector at its default.
    m.setActivePlane(QStringLiteral("YZ"));
    m.GetStartingPoints();
    EXPECT_EQ(host->commands, (QStringList{prompt(71002, "$CQ"), "CP", prompt(71003, "$CQ"),
                                           prompt(71004, "$CQ")}));
    EXPECT_EQ(windows.dialog->points.size(), 3);
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("YZ"));
    EXPECT_EQ(m.Scan().vLastVector, Vector());
}

TEST_F(Teaching, ACancelDuringTheDirectionPromptEndsTheTeaching) {
    // The hook runs while a posted command waits. Setting the cancel flag during the third command
    // stops the teaching before the Ending prompt, so only the starting point reaches the dialog.
    host->duringPost = [this](const QString&) {
        if (host->commands.size() == 3) // the direction point's prompt
            m.setCancel(true);
    };
    m.GetStartingPoints();
    EXPECT_EQ(host->commands.size(), 3);
    EXPECT_EQ(windows.dialog->points, QStringList{"Starting 1 2 3"});
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY")); // set before the stop
}

TEST_F(Teaching, ComputeWorkingPlaneFromTheTypedPoints) {
    m.SetStartVector(0, 0, 0);
    m.SetDirectionVector(0, 10, 0);
    m.SetEndVector(0, 10, 5); // the plane x = 0
    // The points go to the host as one "INTERNAL" build: "CB" opens it, each point follows as
    // "BM", and "BP" closes it. Zero prints as 0 and other values get one decimal, so 10 becomes
    // "10.0". Unlike teaching, this leaves vLastVector at its default.
    EXPECT_EQ(m.ComputeWorkingPlane(), QStringLiteral("YZ"));
    EXPECT_EQ(m.ClearDirection(), QStringLiteral("X"));
    EXPECT_EQ(host->commands,
              (QStringList{"CB INTERNAL", "BM INTERNAL,0,0,0", "BM INTERNAL,0,10.0,0",
                           "BM INTERNAL,0,10.0,5.0", "BP INTERNAL"}));
    EXPECT_EQ(m.Scan().vLastVector, Vector());
}
