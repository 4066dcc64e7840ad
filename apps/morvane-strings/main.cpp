// morvane-strings FILE: lists every text of a language library, one line each:
// the number, a tab and the text (UTF-8), in number order. Backslashes and
// control characters in a text are written as escapes (\\, \n, \r, \t, \xHH)
// so that each text stays on its line.
#include "Program.h"
#include "platform/RegularFile.h"
#include "platform/StringTableReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {
constexpr qint64 kMaxSize = 64 * 1024 * 1024;

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

int fail(const QString& message) {
    std::fprintf(stderr, "morvane-strings: %s\n", message.toLocal8Bit().constData());
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetProgramIdentity(QStringLiteral("morvane-strings"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists every text of a language library, one line each: the number, a tab and the\n"
        "text (UTF-8), in number order; line breaks and tabs are written as \\n and \\t."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A language library, e.g. ENU71000.DLL."));
    AddStandardOptions(parser);
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parsed && AnswerStandardOptions(parser))
        return 0;
    if (!parsed || parser.positionalArguments().size() != 1) {
        if (!parsed)
            std::fprintf(stderr, "morvane-strings: %s\n", qPrintable(parser.errorText()));
        std::fprintf(stderr, "usage: morvane-strings FILE\n"
                             "Lists the texts of a language library (e.g. ENU71000.DLL).\n");
        return 2;
    }
    const QString path = parser.positionalArguments().constFirst();
    // A regular file only: a FIFO or a device named here is refused at once.
    QString why;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxSize, &why);
    if (!bytes)
        return fail(QStringLiteral("%1: cannot open (%2)").arg(path, why));
    const std::optional<StringTable> table = ReadStringTable(*bytes, &why);
    if (!table)
        return fail(QStringLiteral("%1: not a language library (%2)").arg(path, why));
    for (const auto& [number, text] : table->entries) {
        const QByteArray line = (QString::number(number) + u'\t' + escaped(text) + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
