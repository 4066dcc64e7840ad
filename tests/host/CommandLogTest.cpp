/*
 * Checks the JSON command log in three ways. Numbers written by JsonNumber and text written by
 * JsonString must read back exactly. A malformed line must give an error naming the file and the
 * line. A logged run must replay: the run is posted to a simulated host that writes the log, then
 * the machine and part are rebuilt from the log's first entry and the logged commands are posted
 * again to a new host, whose answers are compared entry by entry.
 */
#include "TestHost.h"
#include "host/CommandLog.h"
#include "host/LogReplayHost.h"
#include "sim/PartFile.h"
#include "hostapp/ScanRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(CommandLog, NumbersAndTextsReadBackExactly) {
    // The values include fractions with no exact binary form, the double just above 1, exponents
    // near both ends of the range, the smallest subnormal 5e-324 and the most negative finite
    // double; each must come back from Qt's parser as the identical double.
    const double values[] = {0.0,
                             0.1,
                             1.0 / 3,
                             -0.25,
                             123456789.123,
                             M_PI * 1000,
                             std::nextafter(1.0, 2.0),
                             1e300,
                             2.0 / 3 * 1e-300,
                             5e-324,
                             -1.7976931348623157e308,
                             3.0};
    for (double v : values) {
        const QByteArray text = "[" + JsonNumber(v) + "]";
        const QJsonArray back = QJsonDocument::fromJson(text).array();
        ASSERT_EQ(back.size(), 1) << text.constData();
        EXPECT_EQ(back[0].toDouble(), v) << text.constData();
    }
    // JSON has no number form for NaN, so it is written as null.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), QByteArray("null"));
    EXPECT_EQ(JsonNumber(0.1), QByteArray("0.1"));
    // Quotes, a backslash, a newline, a tab, the control character 0x01 and a non-ASCII letter all
    // need escaping to survive the round trip.
    const QString text = QStringLiteral("a \"quoted\" \\ path\n\ttab \x01 and Umlaut \u00e4");
    EXPECT_EQ(QJsonDocument::fromJson("[" + JsonString(text) + "]").array()[0].toString(), text);
}

TEST(CommandLog, AReadFaultNamesTheFileAndLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"cmd\": \"PR\"}\n\n{broken\n");
    file.close();
    try {
        ReadCommandLog(path);
        // Reached only when reading the broken file throws nothing.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bad.jsonl\", line 3"), std::string::npos) << e.what();
    }
}

// The log alone is enough to replay a run: its first line rebuilds the
// machine and the part, and its commands, posted again, get the same answers.
TEST(CommandLog, ReplayingALogsCommandsOnItsMachineGivesTheSameAnswers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.jsonl"));
    // The last command but one, ZZ, is the one the host rejects, which gives the single host error
    // expected at the end.
    const QStringList commands = {"PR",
                                  "CL",
                                  "B0",
                                  "PM @Go@",
                                  "OW @Wait@",
                                  "AM X-30.0,Y-20.0",
                                  "IM",
                                  "CB INTERNAL",
                                  "VT -29.0,-20.0,3.0,0,0,1.0,NV",
                                  "VT -30.0,-19.0,3.0,0,0,1.0,NV",
                                  "VT -30.0,-21.0,3.0,0,0,1.0,NV",
                                  "BP INTERNAL",
                                  "CV 0,0,1.0",
                                  "VT -30.0,-20.0,3.0,.1,0,.99,NO",
                                  "WM X-29.0,Y-20.0,Z9.0",
                                  "TC XI0,YI0,ZI-5.0",
                                  "WM X-28.0,Y-20.0,Z9.0",
                                  "TC XI.1,YI0,ZI-5.0",
                                  "CP",
                                  "PB",
                                  "ZZ",
                                  "B1"};
    {
        SimConfig config = SimConfig::forUnits(false);
        // A diameter set here must come back from the log's machine entry, which is checked after
        // restoring.
        config.probeDiameter = 3;
        // This host lives only inside the block, so it is gone before the log is read back.
        TestHost host(PartFromJson(BuiltinPartText(QStringLiteral("wave")), "wave"), config);
        host.setLog(std::make_shared<CommandLogWriter>(path));
        ReplayCommands(host, commands);
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(u'\n').toStdString();
    }
    const QList<LogEntry> log = ReadCommandLog(path);
    ASSERT_EQ(LoggedCommands(log), commands);
    ASSERT_EQ(log.first().kind, LogEntry::Kind::Machine);
    std::unique_ptr<Part> part;
    SimConfig config;
    // The part and the config are filled from the machine object that the writer put in the log's
    // first entry.
    RestoreSimSetup(log.first().object.value(u"machine").toObject(), part, config);
    EXPECT_EQ(config.probeDiameter, 3);
    TestHost again(std::shared_ptr<Part>(std::move(part)), config);
    const QList<HostValues> answers = ReplayCommands(again, LoggedCommands(log));
    // The index advances only on command entries, so answer i pairs with the i-th logged command.
    int index = 0;
    for (const LogEntry& e : log) {
        if (e.kind != LogEntry::Kind::Command)
            continue;
        const HostValues& a = answers[index++];
        for (int k : {2, 3, 4, 14, 15, 16})
            EXPECT_EQ(a.s[k], e.values.s[k]) << e.text.toStdString() << " s" << k;
        EXPECT_EQ(a.s7, e.values.s7) << e.text.toStdString();
        EXPECT_EQ(a.s8, e.values.s8) << e.text.toStdString();
        EXPECT_EQ(a.s0D, e.values.s0D) << e.text.toStdString();
    }
    // The number of command entries must equal the number of commands posted.
    EXPECT_EQ(index, commands.size());
    EXPECT_EQ(again.hostErrors.size(), 1); // "ZZ"
}
