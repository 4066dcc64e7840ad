#pragma once

// The I++ DME line protocol (the standard's version kDmeVersion, the subset a
// Cartesian CMM with one touch probe needs), without sockets: a reader that is
// fed bytes and hands back whole lines, parsers for a command line (the
// server's side) and a response line (the client's side), and the formatters
// of both. Every malformed input is answered with a fault, never a crash.
// The formatters write only what the standard's grammar allows; the parsers
// also take the liberties real peers take (blanks before a parenthesis, an
// error's method name without quotes, an error number of fewer digits).
//
// A line is at most kMaxLine bytes of printable ASCII ended by CR LF:
//   command   "00012 GoTo(X(10), Y(20), Z(30.5))"      tag, one blank, method
//   fast      "E0003 AbortE()"                          event tag: fast queue
//   response  "00012 &"  received          "00012 %"  transaction complete
//             "00012 # X(1), Y(2), Z(3)"   data
//             "00012 ! Error(2, 1006, \"PtMeas\", \"Surface not found\")"
//             "00012 %"                    an error, too, ends with "%"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Ipp {

constexpr quint16 kDefaultPort = 1294;
// The version of the standard whose text this protocol follows, as
// GetDMEVersion() answers it.
constexpr const char* kDmeVersion = "1.4.3";
constexpr qsizetype kMaxLine = 65536;

// A transaction's tag: five digits ("00012"), or "E" and four digits for a
// command of the fast queue and for events ("E0003"). E0000 is the server's
// own: errors and events that answer no command; 00000 is no tag at all.
struct Tag {
    bool event = false;
    int number = 0;

    QByteArray text() const;
    friend bool operator==(const Tag&, const Tag&) = default;
};
// Reads the six characters of a tag and its blank; empty when they are no tag.
std::optional<Tag> ParseTag(const QByteArray& text);

// One argument or data item: a number, a quoted string, or a (dotted) name,
// optionally with parenthesised arguments: 10.5, "RefTool", CartCMM, X(),
// IJK(0, 0, 1), Tool.PtMeasPar.Approach(2).
struct Term {
    enum class Kind { Number, String, Name };
    Kind kind = Kind::Name;
    double number = 0; // Number
    QByteArray text;   // the number as written, the string's contents, the name
    bool call = false; // Name followed by parentheses
    QList<Term> args;  // inside the parentheses

    // A real number as FormatNumber writes it; `number` is what the text
    // reads back as (the value itself when it is not finite).
    static Term num(double v);
    // A whole number: a Bool (0 or 1) or a count.
    static Term integer(qint64 v);
    static Term str(const QByteArray& s);
    static Term name(const QByteArray& n, QList<Term> args = {}, bool call = true);

    // The term as the protocol writes it; parsing it gives the same term.
    QByteArray toText() const;
};
bool operator==(const Term& a, const Term& b);
QByteArray TermsText(const QList<Term>& terms); // joined by ", "

// The one formatter of real numbers, for both sides. The number rule: at most
// 16 digits in all, the zeros after the point and an exponent's digits
// included. Written are at most 15 significant digits (every such decimal
// survives a double and back; a 16th would be noise), without exponent when
// that keeps as many, else as "d.ddde-XX". A whole value keeps ".0" when the
// digits allow: 3.0, 0.25, 0.333333333333333, -7.105427357601e-15, 1e16.
// A value that is not finite is written as 0.0: callers refuse those first.
QByteArray FormatNumber(double v);

// A protocol fault of one line: the standard's error number, the method named
// on the line when it can be read, and, when the line's tag could be read,
// that tag. The detail is for the server's log, never for the wire.
struct LineFault {
    int code = 0;
    QString detail;
    QByteArray method;
    std::optional<Tag> tag;
};

// A command as the server receives it: "00012 GoTo(X(1), Y(2))".
struct Command {
    Tag tag;
    QByteArray name;
    QList<Term> args;

    QByteArray toLine() const; // with CR LF
};
std::optional<Command> ParseCommand(const QByteArray& line, LineFault* fault);

// The standard's error: severity (F1), number (F2), the method that caused
// it (F3) and the text (F4).
struct ErrorInfo {
    int severity = 0;
    int code = 0;
    QByteArray method;
    QByteArray text;
    friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

// Severities: 0 information, 1 warning, 2 error (the command is not done and
// motion stops; ClearAllErrors() before going on), 3 the machine stopped,
// 9 fatal.
constexpr int kSeverityInfo = 0;
constexpr int kSeverityWarning = 1;
constexpr int kSeverityError = 2;
constexpr int kSeverityCritical = 3;
constexpr int kSeverityFatal = 9;
inline bool StopsMotion(int severity) {
    return severity >= kSeverityError;
}

// Error numbers this system sends or reads by name.
enum ErrorCode : int {
    kBufferFull = 0,
    kIllegalTag = 1,
    kNoSpaceAtPos6 = 2,
    kTransactionAborted = 6,
    kIllegalCharacter = 7,
    kProtocolError = 8,
    kUnsupportedCommand = 501,
    kIncorrectArguments = 502,
    kArgumentOutOfRange = 504,
    kArgumentNotRecognized = 505,
    kIllegalCommand = 507,
    kBadContext = 508,
    kBadArgument = 509,
    kBadProperty = 510,
    kErrorProcessingMethod = 511,
    kNoDaemonsActive = 512,
    kDaemonDoesNotExist = 513,
    kUseClearAllErrors = 514,
    kDaemonAlreadyExists = 515,
    kMachineInErrorState = 1000,
    kErrorDuringHome = 1005,
    kSurfaceNotFound = 1006,
    kVectorHasNoNorm = 1010,
    kUnableToMove = 1011,
    kToolNotFound = 1502,
    kToolNotDefined = 1503,
    kMachineLimit = 2500,
    kCollision = 2504,
    kPortNotAvailable = 5001,
};
// The standard's error with the severity and the exact text its list gives
// the number; a number it does not list gives severity 2 and the text "Error".
// The method names what caused it; any detail belongs in a log.
ErrorInfo StandardError(int code, const QByteArray& method);

// A response as the client receives it.
struct Response {
    enum class Kind { Ack, Data, Done, Error };
    Tag tag;
    Kind kind = Kind::Ack;
    QList<Term> data; // Data
    ErrorInfo error;  // Error

    QByteArray toLine() const; // with CR LF
};
std::optional<Response> ParseResponse(const QByteArray& line, QString* fault);

QByteArray AckLine(const Tag& tag);
QByteArray DoneLine(const Tag& tag);
QByteArray DataLine(const Tag& tag, const QList<Term>& data);
QByteArray ErrorLine(const Tag& tag, const ErrorInfo& error);

// Splits a byte stream into lines. A line ends at LF; a CR before it is
// dropped. A line longer than kMaxLine is handed back once as overlong (its
// bytes dropped) when its end arrives.
class LineReader {
public:
    struct Line {
        QByteArray text;
        bool overlong = false;
    };

    void feed(const QByteArray& bytes) { buffer.append(bytes); }
    // The next whole line; empty when none is complete yet.
    std::optional<Line> next();
    // Bytes of an incomplete line held back.
    qsizetype pending() const { return buffer.size() - start; }

private:
    QByteArray buffer;
    qsizetype start = 0;
    bool skipping = false; // inside an overlong line
};

} // namespace Ipp
