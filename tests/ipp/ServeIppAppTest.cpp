// `morvane-sim serve-ipp` as a process: it listens where told and serves.
#include "Wire.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

QString simPath() {
    return QStringLiteral(MORVANE_BIN_DIR "/morvane-sim");
}

TEST(ServeIppApp, ServesASessionOnAFreeLoopbackPort) {
    QProcess sim;
    sim.start(simPath(), {QStringLiteral("serve-ipp"), QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--part"), QStringLiteral("plane"), QStringLiteral("--homed")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(waitFor([&] {
        out += sim.readAllStandardOutput();
        match = listening.match(QString::fromLatin1(out));
        return match.hasMatch();
    })) << out.constData();
    Wire wire(quint16(match.captured(1).toUInt()));
    EXPECT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    EXPECT_EQ(wire.exchange("00002 OnPtMeasReport(Z())", 2).value(1), "00002 %");
    EXPECT_EQ(wire.exchange("00003 PtMeas(X(3), Y(4), Z(0), IJK(0, 0, 1))", 3).value(1),
              "00003 # Z(0.0)");
    wire.socket.abort();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished());
    EXPECT_TRUE(sim.readAllStandardError().contains("client 127.0.0.1:"));
}

TEST(ServeIppApp, RefusesBadOptions) {
    const QStringList rows[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--listen"), QStringLiteral("nowhere")},
        {QStringLiteral("--part"), QStringLiteral("no-such-part")},
        {QStringLiteral("--speed"), QStringLiteral("-1")},
        {QStringLiteral("--probe-diameter"), QStringLiteral("0")},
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
