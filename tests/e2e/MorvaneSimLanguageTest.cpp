// `morvane-sim scan --language ID` speaks every language of the table: the
// prompts the agent posts ("PM @text@", "OW @text@") are the texts of that
// language's library. Without the library they read "Error: Resource File Not
// Found", and only for that language.
#include "E2E.h"
#include "common/QtPrinters.h"
#include "common/TestResources.h"
#include "platform/StringTableReader.h"
#include "support/LanguageCode.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Prompts {
    int exitCode = -1;
    QString output;
    QString pm, ow; // the texts between the "@" of the two prompts
};

// Runs a small scan with `sim` in the language `id` and reads the prompts from
// its command log.
Prompts ScanIn(const QString& sim, qint32 id, const QString& folder) {
    const QString log =
        folder + QStringLiteral("/commands-") + QString::number(id) + QStringLiteral(".jsonl");
    QProcess p;
    p.start(sim, {QStringLiteral("scan"), QStringLiteral("--part"), QStringLiteral("plane"),
                  QStringLiteral("--scans"), QStringLiteral("2"), QStringLiteral("--language"),
                  QString::number(id), QStringLiteral("--log"), log});
    Prompts r;
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString cmd = QJsonDocument::fromJson(line).object().value(u"cmd").toString();
        const QString text = cmd.section(u'@', 1, 1);
        if (cmd.startsWith(u"PM @") && r.pm.isNull())
            r.pm = text;
        else if (cmd.startsWith(u"OW @") && r.ow.isNull())
            r.ow = text;
    }
    return r;
}

QString LibraryText(const QString& folder, const QString& code, quint32 number) {
    const auto table =
        ReadStringTable(ReadFile(folder + u'/' + code + QStringLiteral("71000.DLL")));
    const QString* text = table ? table->Find(number) : nullptr;
    return text ? *text : QString();
}

const QString kNotFound = QStringLiteral("Error: Resource File Not Found");

} // namespace

TEST(MorvaneSimLanguage, EveryIdentifierOfTheTableGetsItsLanguagesPrompts) {
    QTemporaryDir dir;
    const QString bin = QStringLiteral(MORVANE_BIN_DIR);
    const QString sim = bin + QStringLiteral("/morvane-sim");
    QSet<QString> prompts;
    for (const qint32 id : LanguageIdentifiers()) {
        const QString code = LanguageCode(id);
        SCOPED_TRACE(code.toStdString());
        const Prompts r = ScanIn(sim, id, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        const QString pm = LibraryText(bin, code, 71021);
        ASSERT_FALSE(pm.isEmpty());
        EXPECT_EQ(r.pm, pm);
        EXPECT_EQ(r.ow, LibraryText(bin, code, 71022));
        EXPECT_NE(r.pm, kNotFound);
        prompts << r.pm;
    }
    // Sixteen languages and PIG speak in their own words; variants without
    // regional spellings in these two texts share their language's.
    EXPECT_GE(prompts.size(), 17);
    EXPECT_TRUE(
        prompts.contains(QStringLiteral("輪郭スキャン：プローブをワークから退避させてください。")));
}

TEST(MorvaneSimLanguage, ARemovedLibraryShowsAsMissingForItsLanguageOnly) {
    // An installation of its own: the simulator, the agent it starts and every
    // library but FRA71000.
    QTemporaryDir install;
    const QDir bin(QStringLiteral(MORVANE_BIN_DIR));
    for (const QString& program : {QStringLiteral("morvane-sim"), QStringLiteral("morvane-agent")})
        ASSERT_TRUE(QFile::copy(bin.filePath(program), install.filePath(program)));
    for (const QString& dll : bin.entryList({QStringLiteral("*.DLL")}, QDir::Files)) {
        if (dll != QStringLiteral("FRA71000.DLL")) {
            ASSERT_TRUE(QFile::copy(bin.filePath(dll), install.filePath(dll)));
        }
    }
    const QString sim = install.filePath(QStringLiteral("morvane-sim"));

    const Prompts french = ScanIn(sim, 1036, install.path());
    ASSERT_EQ(french.exitCode, 0) << french.output.toStdString();
    EXPECT_EQ(french.pm, kNotFound);
    EXPECT_EQ(french.ow, kNotFound);

    const Prompts belgian = ScanIn(sim, 2060, install.path());
    EXPECT_EQ(belgian.pm, LibraryText(bin.path(), QStringLiteral("FRB"), 71021));
    EXPECT_NE(belgian.pm, kNotFound);
}
