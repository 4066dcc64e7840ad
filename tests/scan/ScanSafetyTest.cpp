// The scans never move the probe on a number they cannot vouch for: every run
// ends, a touch that gives no direction stops the scan, no zero or non-finite
// vector goes out in a command, and the host's own values are checked before
// a move is built from them.
#include "scan/RectangleScan.h"
#include "scan/TracedRectangleScan.h"

#include "FakeScanHost.h"
#include "platform/Locale.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <gtest/gtest.h>

namespace {
// Start (0, 0, 0), direction (10, 0, 0), end (10, 4, 0) on the plane z = -1
// (ball centres at z = 0).
PatternFields flatPattern() {
    PatternFields p;
    p.vStart = {0, 0, 0};
    p.vDirection = {10, 0, 0};
    p.vEnd = {10, 4, 0};
    p.dblPointDistance = 4;
    p.dblNumScans = 2;
    p.sActivePlane = QStringLiteral("XY");
    p.sProbeCompensation = QStringLiteral("NO");
    return p;
}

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
    PatternFields pattern = flatPattern();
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
