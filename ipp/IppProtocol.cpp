#include "ipp/IppProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Ipp {

namespace {

constexpr int kMaxDepth = 16; // nesting of parentheses in one line

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool printable(const QByteArray& line) {
    for (char c : line)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// A recursive-descent reader of the argument grammar over one line.
class TermReader {
public:
    TermReader(const QByteArray& text, qsizetype pos) : s(text), i(pos) {}

    void blanks() {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    bool atEnd() {
        blanks();
        return i >= s.size();
    }
    bool eat(char c) {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    qsizetype pos() const { return i; }

    // term ("," term)* up to `close` (not consumed); empty list when `close`
    // comes at once.
    bool list(QList<Term>& out, char close, int depth) {
        blanks();
        if (i < s.size() && s[i] == close)
            return true;
        if (close == 0 && i >= s.size())
            return true;
        for (;;) {
            Term t;
            if (!term(t, depth))
                return false;
            out.append(std::move(t));
            if (!eat(','))
                return true;
        }
    }

    bool term(Term& t, int depth) {
        if (depth > kMaxDepth)
            return fail("nested too deep");
        blanks();
        if (i >= s.size())
            return fail("an argument is missing");
        const char c = s[i];
        if (c == '"') {
            const qsizetype end = s.indexOf('"', i + 1);
            if (end < 0)
                return fail("unterminated string");
            t.kind = Term::Kind::String;
            t.text = s.mid(i + 1, end - i - 1);
            i = end + 1;
            return true;
        }
        if (isDigit(c) || c == '-' || c == '+' || c == '.')
            return number(t);
        if (isLetter(c))
            return name(t, depth);
        return fail(QStringLiteral("unexpected '%1'").arg(QChar::fromLatin1(c)));
    }

    QString error;

private:
    bool fail(const QString& why) {
        if (error.isEmpty())
            error = QStringLiteral("%1 at column %2").arg(why).arg(i + 1);
        return false;
    }

    bool number(Term& t) {
        const qsizetype from = i;
        if (s[i] == '-' || s[i] == '+')
            ++i;
        qsizetype digits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && isDigit(s[i]))
                ++i, ++digits;
        }
        if (digits == 0)
            return fail("malformed number");
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                ++i;
            qsizetype exp = 0;
            while (i < s.size() && isDigit(s[i]))
                ++i, ++exp;
            if (exp == 0)
                return fail("malformed number");
        }
        t.kind = Term::Kind::Number;
        t.text = s.mid(from, i - from);
        bool ok = false;
        t.number = QByteArray(t.text).replace('+', QByteArray()).toDouble(&ok);
        if (!ok || !std::isfinite(t.number))
            return fail("number out of range");
        return true;
    }

    bool name(Term& t, int depth) {
        const qsizetype from = i;
        for (;;) {
            if (i >= s.size() || !isLetter(s[i]))
                return fail("malformed name");
            while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]) || s[i] == '_'))
                ++i;
            if (i < s.size() && s[i] == '.') {
                ++i;
                continue;
            }
            break;
        }
        t.kind = Term::Kind::Name;
        t.text = s.mid(from, i - from);
        if (i < s.size() && s[i] == '(') {
            ++i;
            t.call = true;
            if (!list(t.args, ')', depth + 1))
                return false;
            if (!eat(')'))
                return fail("')' expected");
        }
        return true;
    }

    const QByteArray& s;
    qsizetype i;
};

struct KnownError {
    int code;
    int severity;
    const char* text;
};

const KnownError kErrors[] = {
    {0, 0, "Buffer full"},
    {1, 2, "Illegal tag"},
    {2, 2, "No space at pos. 6"},
    {6, 2, "Transaction aborted (Use ClearAllErrors To Continue)"},
    {7, 3, "Illegal character"},
    {8, 3, "Protocol error"},
    {500, 3, "Emergency stop"},
    {501, 3, "Unsupported command"},
    {502, 3, "Incorrect arguments"},
    {503, 9, "Controller communications failure"},
    {504, 1, "Argument out of range"},
    {505, 3, "Argument not recognized"},
    {506, 3, "Argument not supported"},
    {507, 3, "Illegal command"},
    {508, 3, "Bad context"},
    {509, 3, "Bad argument"},
    {510, 3, "Bad property"},
    {511, 3, "Error processing method"},
    {514, 2, "Use ClearAllErrors to continue"},
    {1000, 3, "Machine in error state"},
    {1001, 2, "Illegal touch"},
    {1003, 2, "No touch"},
    {1005, 3, "Error during home"},
    {1006, 2, "Surface not found"},
    {1008, 3, "Target position out of machine volume"},
    {1010, 2, "Vector has no norm"},
    {1011, 2, "Unable to move"},
    {1502, 3, "Tool not found"},
    {1503, 3, "Tool not defined"},
    {2504, 3, "Collision"},
    {5001, 2, "Port not available"},
};

} // namespace

QByteArray Tag::text() const {
    char buf[8];
    if (event)
        std::snprintf(buf, sizeof buf, "E%04d", number % 10000);
    else
        std::snprintf(buf, sizeof buf, "%05d", number % 100000);
    return QByteArray(buf);
}

std::optional<Tag> ParseTag(const QByteArray& text) {
    if (text.size() < 5)
        return std::nullopt;
    Tag tag;
    qsizetype from = 0;
    if (text[0] == 'E') {
        tag.event = true;
        from = 1;
    }
    int n = 0;
    for (qsizetype k = from; k < 5; ++k) {
        if (!isDigit(text[k]))
            return std::nullopt;
        n = n * 10 + (text[k] - '0');
    }
    tag.number = n;
    return tag;
}

Term Term::num(double v) {
    Term t;
    t.kind = Kind::Number;
    t.number = v;
    t.text = FormatNumber(v);
    return t;
}
Term Term::str(const QByteArray& s) {
    Term t;
    t.kind = Kind::String;
    t.text = s;
    return t;
}
Term Term::name(const QByteArray& n, QList<Term> args, bool call) {
    Term t;
    t.kind = Kind::Name;
    t.text = n;
    t.call = call || !args.isEmpty();
    t.args = std::move(args);
    return t;
}

bool operator==(const Term& a, const Term& b) {
    if (a.kind != b.kind || a.text != b.text || a.call != b.call || a.args.size() != b.args.size())
        return false;
    if (a.kind == Term::Kind::Number && a.number != b.number)
        return false;
    for (qsizetype k = 0; k < a.args.size(); ++k)
        if (!(a.args[k] == b.args[k]))
            return false;
    return true;
}

QByteArray Term::toText() const {
    switch (kind) {
    case Kind::Number:
        return text;
    case Kind::String:
        return '"' + text + '"';
    case Kind::Name:
        break;
    }
    if (!call)
        return text;
    return text + '(' + TermsText(args) + ')';
}

QByteArray TermsText(const QList<Term>& terms) {
    QByteArray out;
    for (const Term& t : terms) {
        if (!out.isEmpty())
            out += ", ";
        out += t.toText();
    }
    return out;
}

QByteArray FormatNumber(double v) {
    if (!std::isfinite(v))
        v = 0;
    if (v == 0)
        v = 0; // no "-0"
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    QByteArray out(buf, r.ptr - buf);
    if (!out.contains('.'))
        out += ".0";
    return out;
}

QByteArray Command::toLine() const {
    return tag.text() + ' ' + name + '(' + TermsText(args) + ")\r\n";
}

std::optional<Command> ParseCommand(const QByteArray& line, LineFault* fault) {
    LineFault local;
    LineFault& f = fault ? *fault : local;
    f = LineFault{};
    if (!printable(line)) {
        f.code = kIllegalCharacter;
        f.detail = QStringLiteral("the line holds a character outside printable ASCII");
        f.tag = ParseTag(line);
        return std::nullopt;
    }
    const std::optional<Tag> tag = ParseTag(line);
    if (!tag) {
        f.code = kIllegalTag;
        f.detail = QStringLiteral("a line must open with a tag such as 00001 or E0001");
        return std::nullopt;
    }
    f.tag = tag;
    if (line.size() < 6 || line[5] != ' ') {
        f.code = kNoSpaceAtPos6;
        f.detail = QStringLiteral("the tag must be followed by one blank");
        return std::nullopt;
    }
    if (tag->number == 0) {
        f.code = kIllegalTag;
        f.detail = QStringLiteral("tags 00000 and E0000 are the server's");
        return std::nullopt;
    }
    TermReader reader(line, 6);
    Term method;
    if (reader.atEnd() || !reader.term(method, 0) || method.kind != Term::Kind::Name ||
        !method.call || !reader.atEnd()) {
        f.code = kProtocolError;
        f.detail = !reader.error.isEmpty()
                       ? reader.error
                       : QStringLiteral("a method name with its arguments in parentheses is "
                                        "expected");
        return std::nullopt;
    }
    return Command{*tag, method.text, std::move(method.args)};
}

ErrorInfo StandardError(int code, const QByteArray& method, const QString& detail) {
    ErrorInfo e{kSeverityError, code, method, QByteArrayLiteral("Error")};
    for (const KnownError& k : kErrors)
        if (k.code == code) {
            e.severity = k.severity;
            e.text = k.text;
        }
    if (!detail.isEmpty())
        e.text += ": " + detail.toLatin1().replace('"', '\'');
    return e;
}

QByteArray Response::toLine() const {
    switch (kind) {
    case Kind::Ack:
        return AckLine(tag);
    case Kind::Done:
        return DoneLine(tag);
    case Kind::Data:
        return DataLine(tag, data);
    case Kind::Error:
        break;
    }
    return ErrorLine(tag, error);
}

std::optional<Response> ParseResponse(const QByteArray& line, QString* fault) {
    QString local;
    QString& why = fault ? *fault : local;
    why.clear();
    if (!printable(line)) {
        why = QStringLiteral("a character outside printable ASCII");
        return std::nullopt;
    }
    const std::optional<Tag> tag = ParseTag(line);
    if (!tag || line.size() < 7 || line[5] != ' ') {
        why = QStringLiteral("no tag such as 00001 or E0001 and a blank");
        return std::nullopt;
    }
    Response r;
    r.tag = *tag;
    const char kind = line[6];
    TermReader reader(line, 7);
    switch (kind) {
    case '&':
    case '%':
        r.kind = kind == '&' ? Response::Kind::Ack : Response::Kind::Done;
        if (!reader.atEnd()) {
            why = QStringLiteral("text after '%1'").arg(QChar::fromLatin1(kind));
            return std::nullopt;
        }
        return r;
    case '#':
        r.kind = Response::Kind::Data;
        if (line.size() > 7 && line[7] != ' ') {
            why = QStringLiteral("no blank after '#'");
            return std::nullopt;
        }
        if (!reader.list(r.data, 0, 0) || !reader.atEnd()) {
            why = reader.error.isEmpty() ? QStringLiteral("malformed data") : reader.error;
            return std::nullopt;
        }
        return r;
    case '!': {
        r.kind = Response::Kind::Error;
        Term error;
        if (line.size() > 7 && line[7] != ' ') {
            why = QStringLiteral("no blank after '!'");
            return std::nullopt;
        }
        if (!reader.term(error, 0) || !reader.atEnd()) {
            why = reader.error.isEmpty() ? QStringLiteral("malformed error") : reader.error;
            return std::nullopt;
        }
        const QList<Term>& a = error.args;
        if (error.kind != Term::Kind::Name || error.text != "Error" || a.size() != 4 ||
            a[0].kind != Term::Kind::Number || a[1].kind != Term::Kind::Number ||
            a[2].kind != Term::Kind::String || a[3].kind != Term::Kind::String ||
            a[0].text.size() != 1 || !isDigit(a[0].text[0]) || a[1].text.size() != 4 ||
            !std::all_of(a[1].text.begin(), a[1].text.end(), isDigit)) {
            why = QStringLiteral("an error must read Error(F1, F2, \"F3\", \"F4\") with a "
                                 "one-digit severity and a four-digit number");
            return std::nullopt;
        }
        r.error = ErrorInfo{a[0].text[0] - '0', a[1].text.toInt(), a[2].text, a[3].text};
        return r;
    }
    default:
        why = QStringLiteral("unknown response kind '%1'").arg(QChar::fromLatin1(kind));
        return std::nullopt;
    }
}

QByteArray AckLine(const Tag& tag) {
    return tag.text() + " &\r\n";
}
QByteArray DoneLine(const Tag& tag) {
    return tag.text() + " %\r\n";
}
QByteArray DataLine(const Tag& tag, const QList<Term>& data) {
    return tag.text() + " # " + TermsText(data) + "\r\n";
}
QByteArray ErrorLine(const Tag& tag, const ErrorInfo& e) {
    char head[64];
    std::snprintf(head, sizeof head, " ! Error(%d, %04d, \"", e.severity % 10, e.code % 10000);
    QByteArray method = e.method, text = e.text;
    method.replace('"', '\'');
    text.replace('"', '\'');
    return tag.text() + head + method + "\", \"" + text + "\")\r\n";
}

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        const qsizetype lf = buffer.indexOf('\n', start);
        if (lf < 0) {
            if (buffer.size() - start > kMaxLine) {
                skipping = true;
                buffer.clear();
                start = 0;
            } else if (start > 0 && start * 2 > buffer.size()) {
                buffer.remove(0, start);
                start = 0;
            }
            return std::nullopt;
        }
        Line line;
        qsizetype end = lf;
        if (end > start && buffer[end - 1] == '\r')
            --end;
        if (skipping || end - start > kMaxLine) {
            line.overlong = true;
            skipping = false;
        } else {
            line.text = buffer.mid(start, end - start);
        }
        start = lf + 1;
        if (start == buffer.size()) {
            buffer.clear();
            start = 0;
        }
        return line;
    }
}

} // namespace Ipp
