/*
 * Gives each program its name and the project's version, and answers --help and --version for it.
 * AnswerStandardOptions writes the chosen text to standard output and reports whether it printed
 * anything.
 */
#include "Program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

QString ProgramVersion() {
    return QStringLiteral(MORVANE_VERSION);
}

void SetProgramIdentity(const QString& name) {
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(ProgramVersion());
}

void AddStandardOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addVersionOption();
}

bool AnswerStandardOptions(const QCommandLineParser& parser) {
    QString text;
    if (parser.isSet(QStringLiteral("help")))
        text = parser.helpText();
    else if (parser.isSet(QStringLiteral("version")))
        text = QCoreApplication::applicationName() + u' ' + ProgramVersion() + u'\n';
    else
        return false;
    // The text is converted to the local 8-bit encoding and flushed, so it is out before the
    // caller returns.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return true;
}
