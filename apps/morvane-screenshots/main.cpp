// morvane-screenshots: draws the operator windows in one language and saves
// each as a PNG: the pattern dialog, the message box for options 0, 36 and
// 3 + 512 and with a long text, and the cancel window with its progress;
// and the host's live view halfway through a scan of the wave.
// A language whose library is not installed is skipped (exit status 0).
#include "agent/Measure.h"
#include "hostapp/LiveView.h"
#include "hostapp/ScanOptions.h"
#include "hostapp/SimulatedHost.h"
#include "platform/Locale.h"
#include "platform/RegistryStore.h"
#include "support/LanguageCode.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
#include "ui/frmCancel.h"
#include "ui/frmMessageBox.h"
#include "ui/frmMorvane.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// The locale the language's operators use for numbers.
QLocale localeOf(qint32 language) {
    switch (language) {
    case 1031: return QLocale(QLocale::German, QLocale::Germany);
    case 1036: return QLocale(QLocale::French, QLocale::France);
    case 1041: return QLocale(QLocale::Japanese, QLocale::Japan);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

bool save(QWidget& window, const QDir& out, const QString& name, qint32 language) {
    QApplication::processEvents();
    const QString path = out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(language));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "morvane-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return true;
}

// The offscreen platform's notes (no raise(), no runtime folder) say nothing
// about the pictures.
QtMessageHandler previousHandler = nullptr;
void dropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

int main(int argc, char** argv) {
    previousHandler = qInstallMessageHandler(dropPlatformNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's registry store: the libraries are found beside the program.
    QTemporaryDir registry;
    qputenv(Registry::kRegistryEnvironmentVariable, registry.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-screenshots"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pictures of the operator windows."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder of the PNGs."),
                      QStringLiteral("DIR"), QStringLiteral("out/screenshots")});
    parser.addOption({QStringLiteral("language"), QStringLiteral("Language identifier."),
                      QStringLiteral("ID"), QStringLiteral("1033")});
    parser.process(app);
    bool ok = false;
    qint32 language = parser.value(QStringLiteral("language")).toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "morvane-screenshots: not a language identifier: %s\n",
                     qPrintable(parser.value(QStringLiteral("language"))));
        return 2;
    }
    const QDir out(parser.value(QStringLiteral("out")));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "morvane-screenshots: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    ResetStringResources();
    const qint32 requested = language;
    SetResourceLanguage(language);
    if (ResString(71001) == QLatin1String("Error: Resource File Not Found")) {
        std::printf("morvane-screenshots: no language library for %d (%s): skipped\n", requested,
                    qPrintable(LanguageCode(requested)));
        return 0;
    }
    AgentLocale::Pin(localeOf(language));
    const QString sep = AgentLocale::DecimalSeparator();
    bool written = true;

    // The pattern dialog as an operator fills it.
    auto dialog = frmMorvane::Create();
    SetupFormFonts(dialog.get());
    dialog->SetStartingPoint(-20, -15, 1);
    dialog->SetDirectionPoint(20, -15, 1);
    dialog->SetEndingPoint(20, 15, 1.5);
    dialog->txtDistanceBetweenPts->setText(QStringLiteral("1") + sep + QStringLiteral("5"));
    dialog->txtScanSlices->setText(QStringLiteral("12"));
    dialog->chkProbeComp->setChecked(true);
    dialog->Show();
    written &= save(*dialog, out, QStringLiteral("pattern-dialog"), language);
    dialog->hide();

    // The message box: OK alone, a question, three buttons, a long text.
    const QString title = QStringLiteral("AgentMorvane");
    const struct {
        const char* name;
        QString text;
        qint16 options;
    } boxes[] = {
        {"message-box-0", ResStringFormat(71016, {ResString(71014)}), 0},
        {"message-box-36", ResStringFormat(71019, {QStringLiteral("debug.bug")}), 36},
        {"message-box-3+512", ResStringFormat(71019, {QStringLiteral("debug.bug")}), 3 + 512},
        {"message-box-long",
         ResString(71030) + u' ' + ResString(71034) + u' ' + ResString(71037) + u' ' +
             ResString(71032),
         48},
    };
    for (const auto& b : boxes) {
        frmMessageBox box;
        box.Prepare(b.text, b.options, title, false);
        box.show();
        written &= save(box, out, QString::fromLatin1(b.name), language);
        box.hide();
    }

    // The cancel window during the third of ten scans.
    Measure measure; // held by the window, never called for a picture
    auto cancel = frmCancel::Create();
    cancel->Display(measure, language);
    for (int i = 0; i < 127; ++i)
        cancel->PointReported(i < 90 ? 2 : 3, 10);
    written &= save(*cancel, out, QStringLiteral("cancel-window"), language);
    cancel->Terminate();

    // The host's live view, the agent halfway through the demo wave: the map
    // filled as far as it came, the scan in progress and the probe.
    if (const std::optional<ScanOptions> options =
            ParseScanOptions({QStringLiteral("morvane-screenshots"), QStringLiteral("scan")})) {
        auto host = SimulatedHost(options->part, options->config);
        LiveView live(*options, host);
        live.resize(800, 600);
        ScanRequest request;
        request.pattern = options->pattern;
        request.cancelAfterPoints = 940;
        RunScan(host, request);
        QElapsedTimer settle; // the view draws the last points it was told of
        settle.start();
        while (settle.elapsed() < 400)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        written &= save(live, out, QStringLiteral("live-view"), language);
    }
    return written ? 0 : 1;
}
