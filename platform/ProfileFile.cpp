#include "platform/ProfileFile.h"

#include "platform/NativePath.h"

#include <QFile>
#include <QSaveFile>

namespace Profile {

namespace {
struct Lines {
    QStringList lines;
    bool crlf = false;
};

QString nativeOf(const QString& file) {
    const std::optional<QString> native = NativePath(file);
    return native ? *native : QString();
}

bool read(const QString& file, Lines& out) {
    const QString path = nativeOf(file);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    out.crlf = text.contains(QStringLiteral("\r\n"));
    out.lines = text.split(u'\n');
    for (QString& line : out.lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return true;
}

bool write(const QString& file, const Lines& in) {
    const QString path = nativeOf(file);
    if (path.isEmpty())
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString eol = in.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : in.lines)
        text += line + eol;
    f.write(text.toUtf8());
    return f.commit();
}

// A "[name]" line gives its name.
bool sectionName(const QString& line, QString& name) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// A "key=value" line gives its key and value.
bool keyValue(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    const qsizetype eq = t.indexOf(u'=');
    if (t.startsWith(u';') || eq < 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return true;
}

// The lines [first, end) of the section's body; first = -1 when it is missing.
std::pair<qsizetype, qsizetype> sectionRange(const QStringList& lines, const QString& section) {
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines[i], name) || name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines[end], name))
            ++end;
        return {i + 1, end};
    }
    return {-1, -1};
}

qsizetype keyLine(const QStringList& lines, std::pair<qsizetype, qsizetype> range,
                  const QString& key) {
    QString k, v;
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
    if (read(file, in)) {
        const auto range = sectionRange(in.lines, section);
        const qsizetype i = keyLine(in.lines, range, key);
        QString k;
        if (i >= 0)
            keyValue(in.lines[i], k, answer);
    }
    return answer.left(std::max(nSize - 1, 0));
}

bool WritePrivateProfileString(const QString& section, const std::optional<QString>& key,
                               const std::optional<QString>& value, const QString& file) {
    Lines in;
    read(file, in);
    QStringList& lines = in.lines;
    const auto range = sectionRange(lines, section);
    if (!key) {
        if (range.first < 0)
            return true;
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
    const QString line = *key + u'=' + *value;
    if (at >= 0) {
        lines[at] = line;
    } else if (range.first >= 0) {
        qsizetype last = range.second;
        while (last > range.first && lines[last - 1].trimmed().isEmpty())
            --last;
        lines.insert(last, line);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(line);
    }
    return write(file, in);
}

QStringList SectionNames(const QString& file) {
    Lines in;
    QStringList names;
    QString name;
    if (read(file, in))
        for (const QString& line : in.lines)
            if (sectionName(line, name))
                names.append(name);
    return names;
}

QStringList KeyNames(const QString& section, const QString& file) {
    Lines in;
    QStringList names;
    if (!read(file, in))
        return names;
    const auto range = sectionRange(in.lines, section);
    QString k, v;
    for (qsizetype i = range.first; i >= 0 && i < range.second; ++i)
        if (keyValue(in.lines[i], k, v))
            names.append(k);
    return names;
}

} // namespace Profile
