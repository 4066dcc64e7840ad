/*
 * Writes and reads the host's command log. CommandLogWriter builds each line by hand with
 * JsonString, JsonNumber and jsonValue, so numbers keep their shortest round-trip text, and
 * appends it through line. ReadCommandLog loads a size-capped file and hands the bytes to
 * ParseCommandLog. ParseCommandLog splits them at newlines, parses each non-blank line as a JSON
 * object and sorts it into a LogEntry by the first key it recognises. A line the writer makes
 * reads back with the same fields, except non-finite numbers, which go out as null.
 */
#include "host/CommandLog.h"

#include "platform/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <stdexcept>

QByteArray JsonNumber(double d) {
    if (!std::isfinite(d))
        return QByteArrayLiteral("null");
    char buf[32];
    // to_chars without a precision gives the shortest text that parses back to the same double,
    // e.g. 0.1 stays "0.1" rather than seventeen digits; 32 bytes hold the longest such text, and
    // any failure still falls back to null.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? QByteArray(buf, int(end - buf)) : QByteArrayLiteral("null");
}

QByteArray JsonString(const QString& s) {
    QByteArray out = "\"";
    // The string is walked as UTF-8 bytes; each byte of a multi-byte character casts to 0x80 or
    // more, so it falls to the default branch and is copied unchanged.
    for (const char c : s.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") +
                       QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

namespace {
// Renders one monitor-event element: an invalid or null variant as null, a bool as true or false,
// every integer type through toLongLong, float and double through JsonNumber.
QByteArray jsonValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QByteArrayLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return JsonNumber(v.toDouble());
    // Any other type, QString included, is logged as its toString text, so it reads back as a
    // string rather than its original type.
    default:
        return JsonString(v.toString());
    }
}
} // namespace

CommandLogWriter::CommandLogWriter(const QString& path) : file(path) {
    // Truncate makes each writer start an empty log rather than appending to an earlier run's
    // lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write the command log \"%1\" (%2)")
                                     .arg(path, file.errorString())
                                     .toStdString());
}

void CommandLogWriter::line(const QByteArray& json) {
    file.write(json);
    file.write("\n", 1);
    file.flush();
}

void CommandLogWriter::machine(const QJsonObject& description) {
    // The compact form keeps the nested description on one line, which ParseCommandLog needs
    // because it splits objects at newlines.
    line("{\"machine\": " + QJsonDocument(description).toJson(QJsonDocument::Compact) + '}');
}

void CommandLogWriter::command(qint32 id, const QString& text, const HostValues& v) {
    QByteArray json = "{\"cmd\": " + JsonString(text);
    // These six indexes of s, then s7, s8 and s0D, are the same keys ParseCommandLog reads back
    // into HostValues.
    for (int k : {2, 3, 4, 14, 15, 16})
        json += ", \"s" + QByteArray::number(k) + "\": " + JsonNumber(v.s[k]);
    json += ", \"s7\": " + JsonNumber(v.s7) + ", \"s8\": " + JsonNumber(v.s8) +
            ", \"s0D\": " + JsonString(v.s0D) + ", \"id\": " + QByteArray::number(id) + '}';
    line(json);
}

void CommandLogWriter::event(qint16 code, const QVariantList& data) {
    QByteArray json = "{\"event\": " + QByteArray::number(code) + ", \"data\": [";
    for (qsizetype i = 0; i < data.size(); ++i)
        json += (i ? ", " : "") + jsonValue(data[i]);
    line(json + "]}");
}

void CommandLogWriter::agentComplete(bool flag) {
    line(flag ? QByteArrayLiteral("{\"agentComplete\": true}")
              : QByteArrayLiteral("{\"agentComplete\": false}"));
}

void CommandLogWriter::abort(qint32 id, const QString& text) {
    line("{\"abort\": " + QByteArray::number(id) + ", \"cmd\": " + JsonString(text) + '}');
}

void CommandLogWriter::message(const QString& key, qint16 kind, const QString& text) {
    line("{\"message\": " + JsonString(key) + ", \"kind\": " + QByteArray::number(kind) +
         ", \"text\": " + JsonString(text) + '}');
}

void CommandLogWriter::warning(qint32 id, const QString& text) {
    line("{\"warning\": " + JsonString(text) + ", \"id\": " + QByteArray::number(id) + '}');
}

QList<LogEntry> ReadCommandLog(const QString& path) {
    QString why;
    // The read is capped at kMaxCommandLogSize; when it is refused or fails, why carries the
    // reason into the exception text.
    const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxCommandLogSize, &why);
    if (!bytes)
        throw std::runtime_error(
            QStringLiteral("cannot read the command log \"%1\" (%2)").arg(path, why).toStdString());
    return ParseCommandLog(*bytes, path);
}

QList<LogEntry> ParseCommandLog(const QByteArray& bytes, const QString& path) {
    QList<LogEntry> entries;
    int lineNumber = 0;
    for (qsizetype start = 0; start < bytes.size();) {
        // A last line with no newline ends at the end of the bytes; a trailing newline leaves
        // start equal to the size, so no empty extra line is counted.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        // Trimming drops the carriage return of a CRLF line and surrounding blanks; blank lines
        // are skipped but still counted, so the line number in an error matches the file.
        const QByteArray text = bytes.mid(start, end - start).trimmed();
        start = end + 1;
        ++lineNumber;
        if (text.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw std::runtime_error(
                QStringLiteral("command log \"%1\", line %2: not a JSON object")
                    .arg(path)
                    .arg(lineNumber)
                    .toStdString());
        LogEntry e;
        e.object = doc.object();
        const QJsonObject& o = e.object;
        // Order matters: an abort line also has a "cmd" key, so abort must be tested before cmd or
        // aborts would be read as commands.
        if (o.contains(u"machine")) {
            e.kind = LogEntry::Kind::Machine;
        } else if (o.contains(u"abort")) {
            e.kind = LogEntry::Kind::Abort;
            e.id = o.value(u"abort").toInt();
            e.text = o.value(u"cmd").toString();
        } else if (o.contains(u"cmd")) {
            e.kind = LogEntry::Kind::Command;
            e.text = o.value(u"cmd").toString();
            e.id = o.value(u"id").toInt();
            for (int k : {2, 3, 4, 14, 15, 16})
                e.values.s[k] = o.value(QStringLiteral("s%1").arg(k)).toDouble();
            e.values.s7 = o.value(u"s7").toDouble();
            e.values.s8 = o.value(u"s8").toDouble();
            e.values.s0D = o.value(u"s0D").toString();
        } else if (o.contains(u"event")) {
            e.kind = LogEntry::Kind::Event;
            e.code = qint16(o.value(u"event").toInt());
            for (const QJsonValue& item : o.value(u"data").toArray())
                e.data << (item.isNull() ? QVariant() : item.toVariant());
        } else if (o.contains(u"agentComplete")) {
            e.kind = LogEntry::Kind::AgentComplete;
            e.flag = o.value(u"agentComplete").toBool();
        } else if (o.contains(u"message")) {
            e.kind = LogEntry::Kind::Message;
            e.text = o.value(u"message").toString();
        } else if (o.contains(u"warning")) {
            e.kind = LogEntry::Kind::Warning;
            e.text = o.value(u"warning").toString();
            e.id = o.value(u"id").toInt();
        }
        // A line with none of the known keys is still kept, as Kind::Other with only object
        // filled.
        entries << e;
    }
    return entries;
}
