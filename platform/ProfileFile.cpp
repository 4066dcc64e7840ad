/*
 * Reads a profile file whole into lines, finds lines by section and key, and writes the edited
 * lines back in the form they were read. Each public call reads the file afresh, and the helpers
 * share only the Lines record. read fills that record with the lines, the line ending and the
 * encoding; write takes the same record and produces the same line ending and encoding. The
 * encoding comes from a byte-order mark, then UTF-8 validity, and otherwise falls back to the code
 * page. sectionRange and keyLine give line positions, so WritePrivateProfileString can replace,
 * insert or remove lines in place and leave every other line as read.
 */
#include "platform/ProfileFile.h"

#include "platform/CodePage.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace Profile {

namespace {
// How a file's text is stored; a write keeps it.
enum class Encoding {
    CodePage, // the system's single-byte code page (also a file of ASCII only)
    Utf8,     // UTF-8 without a mark
    Utf8Mark, // UTF-8 after its byte-order mark
    Utf16LE,  // UTF-16 after its byte-order mark
    Utf16BE,
};

struct Lines {
    QStringList lines;
    bool crlf = false;
    Encoding encoding = Encoding::CodePage;
    // decode sets this. encode uses it so that a code-page file holding only ASCII may switch to
    // UTF-8 when new text needs it.
    bool ascii = true; // no byte above 0x7F: the file has no encoding of its own yet
};

enum class ReadResult { Read, Missing, Unreadable };

QString nativeOf(const QString& file) {
    const std::optional<QString> native = NativePath(file);
    // An empty path stands for a drive or share path. read then answers Missing and write answers
    // false.
    return native ? *native : QString();
}

bool startsWith(const QByteArray& bytes, const char* mark, qsizetype size) {
    return bytes.size() >= size && std::memcmp(bytes.constData(), mark, size_t(size)) == 0;
}

QString decode(const QByteArray& bytes, Lines& out) {
    // This is computed before the mark checks. Every mark byte is above 0x7F, so a file with a
    // mark is never ascii.
    out.ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        out.encoding = Encoding::Utf8Mark;
        return QString::fromUtf8(bytes.mid(3));
    }
    if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        // The first byte tells the order: FF FE is little-endian and FE FF is big-endian.
        const bool le = uchar(bytes[0]) == 0xFF;
        out.encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        return QStringDecoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE)
            .decode(bytes.mid(2));
    }
    // Pure ASCII skips the UTF-8 trial and is treated as code page, so it is written back in the
    // code page unless the new text needs more.
    if (!out.ascii) {
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            out.encoding = Encoding::Utf8;
            return text;
        }
    }
    // Bytes that are not valid UTF-8 (one high byte on its own, for example) are read in the code
    // page.
    out.encoding = Encoding::CodePage;
    return CodePage::Decode(bytes);
}

// A file that exists but is no regular file (a folder, a device, a link to
// nothing), or that fails to open or read, is Unreadable.
ReadResult read(const QString& file, Lines& out) {
    const QString path = nativeOf(file);
    if (path.isEmpty())
        return ReadResult::Missing;
    const QFileInfo info(path);
    // A link to nothing does not exist but is still a symlink. It passes on, fails isFile and
    // becomes Unreadable rather than Missing, so a write never replaces it.
    if (!info.exists() && !info.isSymLink())
        return ReadResult::Missing;
    QFile f(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        return ReadResult::Unreadable;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return ReadResult::Unreadable;
    const QString text = decode(bytes, out);
    // One CRLF anywhere is enough, and write then ends every line with CRLF.
    out.crlf = text.contains(QStringLiteral("\r\n"));
    // "a\r\nb\r\n" splits into "a\r", "b\r" and "". The loop strips each "\r", and the empty last
    // element is dropped below, giving ["a","b"].
    out.lines = text.split(u'\n');
    for (QString& line : out.lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // The trailing newline leaves an empty last element, and dropping it keeps write from adding a
    // blank line. An empty file becomes an empty list.
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return ReadResult::Read;
}

// The file's bytes in its encoding; nothing when the text does not fit it. A
// file without an encoding of its own takes the code page, or UTF-8 when the
// code page lacks a character of the text.
std::optional<QByteArray> encode(const QString& text, const Lines& in) {
    switch (in.encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf8Mark:
        // The mark that decode stripped is put back in front.
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool le = in.encoding == Encoding::Utf16LE;
        QStringEncoder encoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    }
    case Encoding::CodePage:
        if (CodePage::CanEncode(text))
            return CodePage::Encode(text);
        // A file of only ASCII, or one never read (default Lines: CodePage, ascii true), takes
        // UTF-8 without a mark when the code page cannot hold the text.
        if (in.ascii)
            return text.toUtf8();
        // The file already holds code-page text, so changing its encoding would corrupt it; the
        // write fails and the file is left untouched.
        return std::nullopt;
    }
    return std::nullopt;
}

bool write(const QString& file, const Lines& in) {
    const QString path = nativeOf(file);
    if (path.isEmpty())
        return false;
    // Every line, the last included, gets a terminator. This restores the trailing newline that
    // read removed.
    const QString eol = in.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : in.lines)
        text += line + eol;
    const std::optional<QByteArray> bytes = encode(text, in);
    if (!bytes)
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(*bytes);
    // commit replaces the target only when every write succeeded. Otherwise the old file stays as
    // it was.
    return f.commit();
}

// A "[name]" line gives its name.
bool sectionName(const QString& line, QString& name) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    // A missing "]" still names a section: "[abc" gives "abc", and "[ a ]x" gives "a".
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// A "key=value" line gives its key and value.
bool keyValue(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    const qsizetype eq = t.indexOf(u'=');
    // A comment line is never a key line, even when it holds "=".
    if (t.startsWith(u';') || eq < 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    // Only one matching pair of quotes is stripped: 'x' gives x, "x" gives x, and "x' is kept
    // whole.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return true;
}

// The lines [first, end) of the section's body; first = -1 when it is missing.
std::pair<qsizetype, qsizetype> sectionRange(const QStringList& lines, const QString& section) {
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first section with a matching name wins. A later section of the same name is never
        // searched.
        if (!sectionName(lines[i], name) || name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype end = i + 1;
        // The body runs up to the next section line or the end of the file, and includes blank and
        // comment lines.
        while (end < lines.size() && !sectionName(lines[end], name))
            ++end;
        return {i + 1, end};
    }
    return {-1, -1};
}

qsizetype keyLine(const QStringList& lines, std::pair<qsizetype, qsizetype> range,
                  const QString& key) {
    QString k, v;
    // first = -1 for a missing section makes the loop do nothing, so the answer is -1.
    for (qsizetype i = range.first; i >= 0 && i < range.second; ++i)
        if (keyValue(lines[i], k, v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& lpDefault, int nSize, const QString& file) {
    Lines in;
    QString answer = lpDefault;
    if (read(file, in) == ReadResult::Read) {
        const auto range = sectionRange(in.lines, section);
        const qsizetype i = keyLine(in.lines, range, key);
        QString k;
        if (i >= 0)
            keyValue(in.lines[i], k, answer);
    }
    // At most nSize - 1 characters: nSize 4 on "hello" gives "hel", and nSize 1 or less gives an
    // empty string.
    return answer.left(std::max(nSize - 1, 0));
}

bool WritePrivateProfileString(const QString& section, const std::optional<QString>& key,
                               const std::optional<QString>& value, const QString& file) {
    Lines in;
    // A Missing file goes on with no lines, so the write creates it.
    if (read(file, in) == ReadResult::Unreadable)
        return false; // never replace what could not be read
    QStringList& lines = in.lines;
    const auto range = sectionRange(lines, section);
    if (!key) {
        // There is no section to delete, so the call succeeds without writing.
        if (range.first < 0)
            return true;
        // This removes the header line at first - 1 together with the body. With the header at 2
        // and the body [3,6), four lines go from index 2.
        lines.remove(range.first - 1, range.second - range.first + 1);
        return write(file, in);
    }
    const qsizetype at = keyLine(lines, range, *key);
    if (!value) {
        if (at < 0)
            return true;
        lines.removeAt(at);
        return write(file, in);
    }
    // The key and value are written as given, without quotes or trimming.
    const QString line = *key + u'=' + *value;
    if (at >= 0) {
        lines[at] = line;
    } else if (range.first >= 0) {
        // The new key goes after the body's last non-blank line, so blank lines that separate it
        // from the next section stay after it.
        qsizetype last = range.second;
        while (last > range.first && lines[last - 1].trimmed().isEmpty())
            --last;
        lines.insert(last, line);
    } else {
        // A blank line separates the new section from earlier content unless the file already ends
        // with one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(line);
    }
    return write(file, in);
}

// Sections that appear twice are listed twice.
QStringList SectionNames(const QString& file) {
    Lines in;
    QStringList names;
    QString name;
    if (read(file, in) == ReadResult::Read)
        for (const QString& line : in.lines)
            if (sectionName(line, name))
                names.append(name);
    return names;
}

// Every key line of the first matching section is listed, duplicates included. A missing section
// gives an empty list.
QStringList KeyNames(const QString& section, const QString& file) {
    Lines in;
    QStringList names;
    if (read(file, in) != ReadResult::Read)
        return names;
    const auto range = sectionRange(in.lines, section);
    QString k, v;
    for (qsizetype i = range.first; i >= 0 && i < range.second; ++i)
        if (keyValue(in.lines[i], k, v))
            names.append(k);
    return names;
}

} // namespace Profile
