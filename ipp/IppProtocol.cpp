/*
 * Reads and writes the text of the I++ lines. TermReader parses the argument grammar and serves
 * both ParseCommand and ParseResponse. FormatNumber, the Term builders and the *Line formatters
 * write text those parsers read back. The two parsers refuse bad input with a reason rather than
 * stopping: ParseCommand fills a LineFault carrying the standard's error number, and ParseResponse
 * fills a text. Real numbers always leave through decimalOf and then fixedText or exponentText,
 * which hold them to 16 written digits. LineReader stands apart: it buffers fed bytes and hands
 * back one line per call to next().
 */
#include "ipp/IppProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Ipp {

namespace {

// A term inside more than this many parentheses is refused, so the recursion through term, list
// and name stays bounded whatever a peer sends.
constexpr int kMaxDepth = 16; // nesting of parentheses in one line

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Any byte below a blank or above '~' fails. CR, LF, tab, DEL and every byte with the high bit set
// are refused, whether char is signed (such bytes are negative) or unsigned (they exceed 0x7e).
bool printable(const QByteArray& line) {
    for (char c : line)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// A recursive-descent reader of the argument grammar over one line.
class TermReader {
public:
    // Holds a reference to the line, not a copy, so the line must outlive the reader. The parsers
    // start it at 6 for a command and at 7 for a response.
    TermReader(const QByteArray& text, qsizetype pos) : s(text), i(pos) {}

    void blanks() {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    bool atEnd() {
        // Skips blanks as it tests, so trailing spaces count as the end of the line.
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
        // With `close` 0 the list runs to the end of the line, as a data response's does. An empty
        // rest gives an empty list, so "00012 #" has no items.
        if (close == 0 && i >= s.size())
            return true;
        for (;;) {
            Term t;
            if (!term(t, depth))
                return false;
            out.append(std::move(t));
            // A missing comma ends the list without checking for `close`. The caller checks the
            // parenthesis or the end, so "X(1 2)" fails there with "')' expected".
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
        // A string runs to the next double quote and has no escape, which is why ErrorLine turns
        // quotes inside its fields into apostrophes.
        if (c == '"') {
            const qsizetype end = s.indexOf('"', i + 1);
            if (end < 0)
                return fail("unterminated string");
            t.kind = Term::Kind::String;
            t.text = s.mid(i + 1, end - i - 1);
            i = end + 1;
            return true;
        }
        // A sign or a point selects the number path, so "-X" fails as a malformed number rather
        // than as a name.
        if (isDigit(c) || c == '-' || c == '+' || c == '.')
            return number(t);
        if (isLetter(c))
            return name(t, depth);
        return fail(QStringLiteral("unexpected '%1'").arg(QChar::fromLatin1(c)));
    }

    QString error;

private:
    bool fail(const QString& why) {
        // Only the first failure is kept, with a 1-based column: a failure at i = 6 reads "... at
        // column 7". Outer levels return false without overwriting it.
        if (error.isEmpty())
            error = QStringLiteral("%1 at column %2").arg(why).arg(i + 1);
        return false;
    }

    bool number(Term& t) {
        const qsizetype from = i;
        // Takes an optional sign, digits with an optional point, and an optional exponent.
        // `digits` counts both sides of the point, so ".5" and "5." pass while "-." fails.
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
        // The text keeps the number as written ("+1.50" stays so). toText sends this text back,
        // and operator== compares it.
        t.text = s.mid(from, i - from);
        bool ok = false;
        // Every plus sign, leading or in the exponent, is removed before conversion. A value
        // beyond a double, such as 1e999, fails as out of range.
        t.number = QByteArray(t.text).replace('+', QByteArray()).toDouble(&ok);
        if (!ok || !std::isfinite(t.number))
            return fail("number out of range");
        return true;
    }

    bool name(Term& t, int depth) {
        const qsizetype from = i;
        // Reads dotted segments, each starting with a letter and going on with letters, digits or
        // underscores. "Tool.PtMeasPar.Approach" passes, while "Tool." and "Tool..X" fail.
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
        // Blanks may stand between a name and its parenthesis.
        const qsizetype end = i;
        blanks();
        // Without a parenthesis the position goes back to the end of the name, leaving the blanks
        // for the next reader step.
        if (i >= s.size() || s[i] != '(')
            i = end;
        if (i < s.size() && s[i] == '(') {
            ++i;
            t.call = true;
            // The arguments sit one level deeper. An empty "X()" still sets `call`, which keeps it
            // distinct from a bare "X".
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

// The standard's list of errors: default severity, number, text.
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
    {512, 1, "No daemons are active"},
    {513, 2, "Daemon does not exist"},
    {514, 2, "Use ClearAllErrors to continue"},
    {515, 2, "Daemon already exists"},
    {1000, 3, "Machine in error state"},
    {1001, 2, "Illegal touch"},
    {1002, 9, "Axis does not exist"},
    {1003, 2, "No touch"},
    {1004, 9, "Number of angles not supported on current device"},
    {1005, 3, "Error during home"},
    {1006, 2, "Surface not found"},
    {1007, 3, "Theta out of range"},
    {1008, 3, "Target position out of machine volume"},
    {1009, 3, "Air pressure out of range"},
    {1010, 2, "Vector has no norm"},
    {1011, 2, "Unable to move"},
    {1012, 2, "Bad lock combinations"},
    {1500, 3, "Failed to re-seat head"},
    {1501, 3, "Probe not armed"},
    {1502, 3, "Tool not found"},
    {1503, 3, "Tool not defined"},
    {2000, 3, "Tool not calibrated"},
    {2001, 2, "Head error excessive force"},
    {2002, 3, "Type of probe does not allow this operation"},
    {2500, 3, "Machine limit encountered [Move Out Of Limits]"},
    {2501, 3, "Axis not active"},
    {2502, 3, "Axis position error"},
    {2503, 9, "Scale read head failure"},
    {2504, 3, "Collision"},
    {2505, 2, "Specified angle out of range"},
    {2506, 2, "Part not aligned"},
};

// Digits of a decimal: value = d1.d2d3... x 10^exponent, no trailing zeros.
struct Decimal {
    bool negative = false;
    QByteArray digits;
    int exponent = 0;
};

// v rounded to `significant` digits; 0: the fewest that read back to v.
Decimal decimalOf(double v, int significant) {
    // Scientific form with precision significant-1 writes exactly `significant` digits, rounded.
    // Without a precision it writes the shortest form that reads back to v.
    char buf[64];
    const auto r = significant > 0
                       ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                                       significant - 1)
                       : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Decimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    // Copies the digits on both sides of the point and stops at 'e': 1234.5 at 3 digits is written
    // "1.23e+03", giving digits "123" and exponent 3.
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            d.digits += *p;
    if (p < r.ptr)
        std::from_chars(p + 1 + (p[1] == '+'), r.ptr, d.exponent);
    // Trailing zeros go but one digit stays. Rounding 9.99 to two digits writes "1.0e+01", which
    // leaves digits "1" and exponent 1.
    while (d.digits.size() > 1 && d.digits.endsWith('0'))
        d.digits.chop(1);
    return d;
}

constexpr int kMaxDigits = 16;      // the number rule
constexpr int kMaxSignificant = 15; // what a double holds for sure

// Digits of |n|, at least one: 0 gives 1 and -15 gives 2. The exponent's minus sign is not
// counted.
int digitCount(int n) {
    int count = 1;
    for (n = std::abs(n); n >= 10; n /= 10)
        ++count;
    return count;
}

// The decimal without exponent, when its digits keep to the rule.
std::optional<QByteArray> fixedText(const Decimal& d) {
    QByteArray out = d.negative ? "-" : "";
    const int n = int(d.digits.size()), e = d.exponent;
    // A non-negative exponent puts e + 1 digits before the point, and these alone must fit. 1e15
    // gives "1000000000000000" (16 digits), while 1e16 is left to exponentText.
    if (e >= 0) {
        if (e + 1 > kMaxDigits)
            return std::nullopt;
        if (n <= e + 1) {
            out += d.digits + QByteArray(e + 1 - n, '0');
            // ".0" is added only while the zero after the point still fits: 3.0 keeps it, but 1e15
            // already has 16 digits and gets none.
            if (e + 2 <= kMaxDigits)
                out += ".0";
        } else {
            // The digits split after e + 1 of them: digits "12345" with exponent 3 give "1234.5".
            out += d.digits.left(e + 1) + '.' + d.digits.mid(e + 1);
        }
        return out;
    }
    // "0." and -e - 1 zeros before the digits.
    if (n - e > kMaxDigits)
        return std::nullopt;
    // The written digits are the leading zero, -e - 1 zeros and n digits, n - e in all. 0.25
    // (digits "25", exponent -1) counts 3, while -7.105427357601e-15 counts 28 and goes to
    // exponentText.
    return out + "0." + QByteArray(-e - 1, '0') + d.digits;
}

// The decimal with exponent, when its digits keep to the rule.
std::optional<QByteArray> exponentText(const Decimal& d) {
    // Only the mantissa's and the exponent's digits count, not the point or the signs:
    // -7.105427357601e-15 has 13 + 2 = 15.
    if (d.digits.size() + digitCount(d.exponent) > kMaxDigits)
        return std::nullopt;
    QByteArray out = d.negative ? "-" : "";
    out += d.digits.left(1);
    if (d.digits.size() > 1)
        out += '.' + d.digits.mid(1);
    return out + 'e' + QByteArray::number(d.exponent);
}

} // namespace

// Numbers are folded into the field's width, so tag 100001 is written "00001" and event tag 12345
// is written "E2345". Eight bytes hold the six characters and the terminator.
QByteArray Tag::text() const {
    char buf[8];
    if (event)
        std::snprintf(buf, sizeof buf, "E%04d", number % 10000);
    else
        std::snprintf(buf, sizeof buf, "%05d", number % 100000);
    return QByteArray(buf);
}

// Only the first five characters are read. A leading 'E' makes an event tag with four digits;
// otherwise all five must be digits. What follows is left to the caller.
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
    // FormatNumber may round to 15 digits, so `number` below is the text read back rather than v.
    // A built term then equals the term a parser makes from the same text.
    t.text = FormatNumber(v);
    // A value that is not finite stays one, so the client can refuse it.
    t.number = std::isfinite(v) ? t.text.toDouble() : v;
    return t;
}
Term Term::integer(qint64 v) {
    Term t;
    t.kind = Kind::Number;
    t.text = QByteArray::number(v);
    t.number = double(v);
    return t;
}
Term Term::str(const QByteArray& s) {
    Term t;
    t.kind = Kind::String;
    t.text = s;
    return t;
}
// A name with arguments is always a call. With none, `call` chooses between "X()" and a bare "X",
// and the default is the call.
Term Term::name(const QByteArray& n, QList<Term> args, bool call) {
    Term t;
    t.kind = Kind::Name;
    t.text = n;
    t.call = call || !args.isEmpty();
    t.args = std::move(args);
    return t;
}

// Numbers must agree in both text and value, so "1.0" and "1" differ. Arguments are compared in
// order, recursively.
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
    if (!std::isfinite(v) || v == 0) // no "-0"
        return "0.0";
    // The shortest digits that read back bound the search, capped at 15. 1/3 needs 16, so 15 are
    // tried first, and "0.333333333333333" counts 16 written digits, which fits.
    Decimal d = decimalOf(v, 0);
    // The most significant digits either layout can hold; the plain one when
    // both hold as many.
    for (int significant = std::min<int>(int(d.digits.size()), kMaxSignificant); significant >= 1;
         --significant) {
        // Each pass rounds v again from the double rather than trimming the previous digits, so no
        // value is rounded twice.
        d = decimalOf(v, significant);
        if (const auto text = fixedText(d))
            return *text;
        if (const auto text = exponentText(d))
            return *text;
    }
    return "0.0"; // not reached: one digit and an exponent always fit
}

QByteArray Command::toLine() const {
    return tag.text() + ' ' + name + '(' + TermsText(args) + ")\r\n";
}

std::optional<Command> ParseCommand(const QByteArray& line, LineFault* fault) {
    LineFault local;
    LineFault& f = fault ? *fault : local;
    // A null `fault` writes to a local instead. The fault is reset first so nothing from an
    // earlier line survives.
    f = LineFault{};
    // The method's name, for the error's method field, when the line has one.
    if (line.size() > 6 && line[5] == ' ' && isLetter(line[6]))
        for (qsizetype k = 6; k < line.size() && (isLetter(line[k]) || isDigit(line[k]) ||
                                                  line[k] == '.' || line[k] == '_');
             ++k)
            f.method += line[k];
    if (!printable(line)) {
        f.code = kIllegalCharacter;
        f.detail = QStringLiteral("the line holds a character outside printable ASCII");
        // The tag is read even here, so the error can be answered on the line's own tag.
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
    // Both 00000 and E0000 have number 0. The tag stays in the fault.
    if (tag->number == 0) {
        f.code = kIllegalTag;
        f.detail = QStringLiteral("00000 is no tag and E0000 is the server's own");
        return std::nullopt;
    }
    TermReader reader(line, 6);
    // The rest must be one name with parentheses and only blanks after it: "00012 GoTo" fails for
    // lack of parentheses, and "00012 GoTo() X" fails for the trailing X.
    Term method;
    if (reader.atEnd() || !reader.term(method, 0) || method.kind != Term::Kind::Name ||
        !method.call || !reader.atEnd()) {
        f.code = kProtocolError;
        // The reader's message, with its column, when it failed; otherwise the term parsed but was
        // not a method call.
        f.detail = !reader.error.isEmpty()
                       ? reader.error
                       : QStringLiteral("a method name with its arguments in parentheses is "
                                        "expected");
        return std::nullopt;
    }
    return Command{*tag, method.text, std::move(method.args)};
}

ErrorInfo StandardError(int code, const QByteArray& method) {
    // An unlisted code keeps severity 2 and "Error"; a listed code takes the table's severity and
    // text.
    ErrorInfo e{kSeverityError, code, method, QByteArrayLiteral("Error")};
    for (const KnownError& k : kErrors)
        if (k.code == code) {
            e.severity = k.severity;
            e.text = k.text;
        }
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
    // Seven characters are needed so that the kind character at index 6 exists.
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
        // Only blanks may follow '&' or '%'.
        if (!reader.atEnd()) {
            why = QStringLiteral("text after '%1'").arg(QChar::fromLatin1(kind));
            return std::nullopt;
        }
        return r;
    case '#':
        r.kind = Response::Kind::Data;
        // "00012 #" alone passes with an empty data list.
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
        // Exactly one term must follow '!', so "00012 !" fails as a missing argument.
        if (!reader.term(error, 0) || !reader.atEnd()) {
            why = reader.error.isEmpty() ? QStringLiteral("malformed error") : reader.error;
            return std::nullopt;
        }
        // The method may come without quotes, the number with fewer digits,
        // as real servers (and the standard's own examples) write them.
        const QList<Term>& a = error.args;
        // The severity must be one digit as written, so "2.0" fails. The number must be one to
        // four plain digits, so "6" passes but "-6" does not. A bare method name must have no
        // parentheses.
        if (error.kind != Term::Kind::Name || error.text != "Error" || a.size() != 4 ||
            a[0].kind != Term::Kind::Number || a[1].kind != Term::Kind::Number ||
            (a[2].kind != Term::Kind::String && (a[2].kind != Term::Kind::Name || a[2].call)) ||
            a[3].kind != Term::Kind::String || a[0].text.size() != 1 || !isDigit(a[0].text[0]) ||
            a[1].text.isEmpty() || a[1].text.size() > 4 ||
            !std::all_of(a[1].text.begin(), a[1].text.end(), isDigit)) {
            why = QStringLiteral("an error must read Error(F1, F2, \"F3\", \"F4\") with a "
                                 "one-digit severity and a number of up to four digits");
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
// An empty list still writes the blank after '#', giving "00012 # ", which ParseResponse reads
// back as no items.
QByteArray DataLine(const Tag& tag, const QList<Term>& data) {
    return tag.text() + " # " + TermsText(data) + "\r\n";
}
QByteArray ErrorLine(const Tag& tag, const ErrorInfo& e) {
    char head[64];
    // Severity and code are folded to one and four digits, the widths ParseResponse requires:
    // severity 2 and code 6 give "Error(2, 0006, ".
    std::snprintf(head, sizeof head, " ! Error(%d, %04d, \"", e.severity % 10, e.code % 10000);
    QByteArray method = e.method, text = e.text;
    // Strings have no escape, so quotes inside the fields become apostrophes to keep the line
    // readable by TermReader.
    method.replace('"', '\'');
    text.replace('"', '\'');
    return tag.text() + head + method + "\", \"" + text + "\")\r\n";
}

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        const qsizetype lf = buffer.indexOf('\n', start);
        if (lf < 0) {
            // An incomplete line already over kMaxLine is discarded at once, and `skipping` marks
            // that the line's end must still be reported. The buffer thus stays near kMaxLine plus
            // one feed.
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
        // One CR right before the LF is dropped; a bare LF ends a line too.
        if (end > start && buffer[end - 1] == '\r')
            --end;
        // The length is taken without the CR, so a line of exactly kMaxLine bytes passes. An
        // overlong line comes back once with empty text.
        if (skipping || end - start > kMaxLine) {
            line.overlong = true;
            skipping = false;
        } else {
            line.text = buffer.mid(start, end - start);
        }
        start = lf + 1;
        // Once every byte is consumed the buffer is emptied outright, so the common case needs no
        // compaction.
        if (start == buffer.size()) {
            buffer.clear();
            start = 0;
        }
        return line;
    }
}

} // namespace Ipp
