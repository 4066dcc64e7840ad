/*
 * Parses a command line in one pass through a character state machine. Bare text becomes
 * positional arguments, "/" starts a parameter name, "=" starts its value, and double quotes
 * delimit an argument or value in which a slash escapes the next character. Every parameter goes
 * through AddParameter, which stores upper-case keys and refuses duplicates in any case. Lookups
 * take either a name or a 1-based number, and positionIndex turns numbers into indexes for both
 * parameters and arguments.
 */
#include "support/CommandParser.h"

namespace {
enum class State { Idle, InArgument, InName, ValueStart, InValue, Quoted, Escape };

// Only these numeric types count as positions; a string such as "2" is looked up as a name.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A 0-based index for a 1-based position held in v, or -1.
int positionIndex(const QVariant& v, qsizetype count) {
    bool ok = false;
    const double position = v.toDouble(&ok);
    if (!ok)
        return -1;
    // The position is rounded first: 1.6 becomes 2 and so index 1. Positions of 0, or above count,
    // give -1.
    const long long index = qRound64(position) - 1;
    return (index >= 0 && index < count) ? int(index) : -1;
}
} // namespace

bool CommandParser::AddParameter(const QString& key, const QString& value) {
    // The duplicate check ignores case, so "/a /A" makes Parse fail.
    for (const auto& entry : colParameters)
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0)
            return false;
    colParameters.append({key.toUpper(), value});
    return true;
}

bool CommandParser::Parse(const QString& sCmd) {
    colArguments.clear();
    colParameters.clear();
    // Positions on the line are 16-bit numbers: a longer line is not parsed at all.
    if (sCmd.size() > 32767)
        return false;

    State state = State::Idle;
    QString text;
    QString name;
    for (const QChar c : sCmd) {
        const bool slash = c == u'/', equals = c == u'=', quote = c == u'"', space = c == u' ';
        switch (state) {
        case State::Idle:
            if (slash)
                state = State::InName;
            else if (equals)
                return false;
            else if (quote)
                state = State::Quoted;
            else if (!space) {
                text = c;
                state = State::InArgument;
            }
            break;
        case State::InArgument:
            // A slash right after an argument both ends it and starts a name: "ab/x" gives
            // argument "ab" and parameter X with an empty value.
            if (slash || space) {
                colArguments.append(text);
                text.clear();
                state = slash ? State::InName : State::Idle;
            } else if (equals || quote)
                return false;
            else
                text += c;
            break;
        case State::InName:
            if (slash || quote)
                return false;
            if (equals) {
                // "/=v" fails because the name is empty.
                if (text.isEmpty())
                    return false;
                name = text.toUpper();
                text.clear();
                state = State::ValueStart;
            } else if (space) {
                // A space after "/" alone fails; "/X " records a flag with an empty value.
                if (text.isEmpty() || !AddParameter(text, QString()))
                    return false;
                text.clear();
                state = State::Idle;
            } else
                text += c;
            break;
        case State::ValueStart:
        case State::InValue:
            if (slash || space) {
                if (!AddParameter(name, text))
                    return false;
                text.clear();
                name.clear();
                state = slash ? State::InName : State::Idle;
            } else if (equals)
                return false;
            else if (quote) {
                if (state == State::InValue)
                    return false;
                state = State::Quoted;
            } else {
                text += c;
                state = State::InValue;
            }
            break;
        case State::Quoted:
            if (slash)
                state = State::Escape;
            else if (quote) {
                // A closing quote ends a named value or a positional argument. The following
                // character starts a new token even without a space, so "\"a\"b" gives the
                // arguments "a" and "b".
                if (!name.isEmpty()) {
                    if (!AddParameter(name, text))
                        return false;
                } else
                    colArguments.append(text);
                text.clear();
                name.clear();
                state = State::Idle;
            } else
                text += c;
            break;
        case State::Escape:
            // Any character after the escape slash is taken literally, including a quote or
            // another slash.
            text += c;
            state = State::Quoted;
            break;
        }
    }

    // At the end of the line, a pending argument, name or value is stored. An unclosed quote or a
    // trailing escape fails, and so does a lone trailing "/".
    switch (state) {
    case State::Idle:
        return true;
    case State::InArgument:
        colArguments.append(text);
        return true;
    case State::InName:
        return !text.isEmpty() && AddParameter(text, QString());
    case State::ValueStart:
    case State::InValue:
        return AddParameter(name, text);
    case State::Quoted:
    case State::Escape:
        return false;
    }
    return false;
}

int CommandParser::FindParameter(const QVariant& v) const {
    // Numeric types select by position; everything else is converted to text and matched as a name
    // ignoring case.
    if (isNumber(v))
        return positionIndex(v, colParameters.size());
    const QString key = v.toString();
    for (int i = 0; i < colParameters.size(); ++i)
        if (colParameters[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CommandParser::ParameterExists(const QVariant& v) const { return FindParameter(v) >= 0; }

QString CommandParser::Parameter(const QVariant& v) const {
    const int i = FindParameter(v);
    return i >= 0 ? colParameters[i].second : QString();
}

bool CommandParser::ParameterTest(const QVariant& v) const {
    const QString value = Parameter(v).toUpper();
    // A missing parameter reads as an empty string and so tests false.
    return value == u"1" || value == u"T" || value == u"TRUE" || value == u"Y" || value == u"YES";
}

QString CommandParser::Argument(const QVariant& v) const {
    // Arguments have no names, so a non-numeric v always gives an empty string.
    if (!isNumber(v))
        return QString();
    const int i = positionIndex(v, colArguments.size());
    return i >= 0 ? colArguments[i] : QString();
}
