#pragma once

// The host's command log: JSON Lines, one object per line.
//   {"machine": {...}}                 first line: units, probe, clearance, part
//   {"cmd": text, "s2": .., "s3": .., "s4": .., "s14": .., "s15": .., "s16": ..,
//    "s7": .., "s8": .., "s0D": text, "id": n}
//                                      a command as it completed, with the
//                                      machine-data values after it
//   {"event": code, "data": [...]}     a monitor event (null for an empty element)
//   {"agentComplete": flag}
//   {"abort": id, "cmd": text}         a command aborted before it completed
//   {"message": key, "kind": n, "text": text}   a monitor message
//   {"warning": text, "id": n}         a note of the host about command n
// Numbers are written in their shortest form that reads back to the same double.

#include "host/HostBooks.h"

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QVariantList>
#include <memory>

// Writes the log. Every line is flushed as it is written, so the log of a run
// that hangs or is killed is complete up to that moment.
class CommandLogWriter {
public:
    // Opens (and truncates) the file; raises std::runtime_error when it cannot.
    explicit CommandLogWriter(const QString& path);

    void machine(const QJsonObject& description);
    void command(qint32 id, const QString& text, const HostValues& values);
    void event(qint16 code, const QVariantList& data);
    void agentComplete(bool flag);
    void abort(qint32 id, const QString& text);
    void message(const QString& key, qint16 kind, const QString& text);
    void warning(qint32 id, const QString& text);

private:
    void line(const QByteArray& json);
    QFile file;
};

// One line of a log, read back.
struct LogEntry {
    enum class Kind { Machine, Command, Event, AgentComplete, Abort, Message, Warning, Other };
    Kind kind = Kind::Other;
    QString text;       // cmd of a command or an abort; the message key; the warning
    qint32 id = 0;      // command id
    HostValues values;   // of a command
    qint16 code = 0;    // of an event
    QVariantList data;  // of an event (empty elements as invalid variants)
    bool flag = false;  // of agentComplete
    QJsonObject object; // the whole line
};

// The largest log read.
inline constexpr qint64 kMaxCommandLogSize = qint64(1) << 30;

// Reads a log (a regular file of at most kMaxCommandLogSize bytes); raises
// std::runtime_error naming the file and line of a fault.
QList<LogEntry> ReadCommandLog(const QString& path);
// Reads log text; `path` names it in messages.
QList<LogEntry> ParseCommandLog(const QByteArray& bytes, const QString& path);

// The shortest decimal text that reads back as exactly d ("null" when not finite).
QByteArray JsonNumber(double d);
// s as a JSON string literal, quotes included.
QByteArray JsonString(const QString& s);
