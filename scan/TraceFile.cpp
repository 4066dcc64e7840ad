/*
 * Writes the scan trace to a file. Open makes the file with POSIX calls so the link, FIFO and
 * permission rules can be applied, then hands the descriptor to the QFile. Each scan-facing
 * override builds one or more TraceLine objects and passes them to WriteLine, which encodes each
 * line, adds CR LF and flushes it. While the file is closed, every override writes nothing, so a
 * scan may call them before Open or after Close.
 */
#include "scan/TraceFile.h"

#include "platform/AgentError.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "support/DateTimeFormat.h"
#include "support/NumberFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kSource = QStringLiteral("TraceFile");
const QString kStars =
    QStringLiteral(" *****     *****     *****     *****     *****     *****     *****");
const QString kPluses =
    QStringLiteral(" +++++     +++++     +++++     +++++     +++++     +++++     +++++");
const QString kBeforeFirstPoint =
    QStringLiteral(" *****       Before the first point      *****     *****     *****");
const QString kStampJoin = QStringLiteral("     *****     ");
const QString kPointNumber = QStringLiteral(" Point Number ");
const QString kNeighborHeader = QStringLiteral("*****     From MeasureNeighborPoints ");
const QString kLastVector = QStringLiteral("   vLastVector:  ");
const QString kScanDirection = QStringLiteral("dblScanDirection  ");

// The columns of the values after the first on point lines.
constexpr int kColumnY = 19, kColumnZ = 33, kColumnI = 47, kColumnJ = 61, kColumnK = 75,
              kColumnFlag = 89;
} // namespace

TraceFile::~TraceFile() {
    Close();
}

// The earlier file is closed before the new name is set, so a failure below leaves the trace
// closed rather than writing to the old file.
void TraceFile::Open(const QString& path, TraceOpenMode mode) {
    Close();
    file_.setFileName(path);
    auto refuse = [&](const QString& reason) {
        throw AgentError(kFileError, kSource,
                         QStringLiteral("Cannot open the trace file %1: %2").arg(path, reason));
    };
    // The folder may be shared with other users: the last name is never
    // followed as a link, a new file is the user's alone, and nothing but a
    // regular file is emptied. Opening does not wait: a FIFO that nobody
    // reads is refused.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                              (mode == TraceOpenMode::Append ? O_APPEND : 0),
                          0600);
    // ELOOP is the error O_NOFOLLOW gives when the last name is a symbolic link, so that case gets
    // its own message.
    if (fd < 0) {
        // errno is copied at once, before strerror or any later call can change it.
        const int error = errno;
        refuse(error == ELOOP ? QStringLiteral("the name is a symbolic link")
                              : QString::fromLocal8Bit(std::strerror(error)));
    }
    // O_NONBLOCK was needed only so that opening a FIFO with no reader fails instead of hanging;
    // it is cleared here so later writes block normally. Emptying the file waits until after
    // fstat, because O_TRUNC at open would empty whatever the name points to, and only a regular
    // file may be emptied.
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (mode == TraceOpenMode::Replace && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        // errno is taken before close, which could overwrite it and change the reason reported.
        const int error = errno;
        ::close(fd);
        refuse(QString::fromLocal8Bit(std::strerror(error)));
    }
    // In Replace mode the extra flag is NotOpen, which adds nothing, so the mode is WriteOnly
    // alone; the file was already emptied above.
    const QIODevice::OpenMode how =
        QIODevice::WriteOnly | (mode == TraceOpenMode::Append ? QIODevice::Append : QIODevice::NotOpen);
    // With AutoCloseHandle the QFile owns the descriptor once the open succeeds; if it fails the
    // QFile does not take it, so it is closed here.
    if (!file_.open(fd, how, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuse(file_.errorString());
    }
}

void TraceFile::Close() {
    if (file_.isOpen())
        file_.close();
}

void TraceFile::WriteLine(const TraceLine& line) {
    if (!file_.isOpen())
        return;
    // Output may already hold CR LF where a Tab broke the statement; only the statement's final
    // line end is added here.
    const QByteArray bytes = CodePage::Encode(line.Output()) + "\r\n";
    // Either a short write or a failed flush raises the error; bytes already written stay in the
    // file.
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        throw AgentError(kFileError, kSource,
                         QStringLiteral("Cannot write the trace file %1: %2")
                             .arg(file_.fileName(), file_.errorString()));
}

void TraceFile::writeText(const QString& text) {
    WriteLine(TraceLine().Text(text));
}

// The stamp is one line: the weekday date, the star separator and the 12-hour time, all named in
// the current locale.
void TraceFile::writeStamp() {
    const QDateTime now = AgentClock::Now();
    const QLocale locale = AgentLocale::Current();
    writeText(FormatWeekdayDate(now.date(), locale) + kStampJoin +
              FormatTime12(now.time(), locale));
}

// Worked example: the 7-column label "ActP1  " puts X at column 8; a 9-character X ends at column
// 17, so Tab(19) adds two blanks. An X of 12 or more characters passes column 19 and makes Tab
// start a new line.
TraceLine TraceFile::pointLine(const QString& label, const Vector& point) const {
    const QString sep = CodePage::DecimalSeparator();
    TraceLine line(sep);
    line.Text(label).Text(FormatF6(point.X, sep));
    line.Tab(kColumnY).Text(FormatF6(point.Y, sep));
    line.Tab(kColumnZ).Text(FormatF6(point.Z, sep));
    return line;
}

// ---- Lines of NewMeasureRectangle and MeasureNeighborPoints ----

void TraceFile::CommandEcho(const QString& label, const QString& command) {
    WriteLine(TraceLine().Text(label).Text(command));
}

void TraceFile::ScanDirection(double dblScanDirection) {
    WriteLine(TraceLine().Text(kScanDirection).Number(dblScanDirection));
}

void TraceFile::ClosingBlock() {
    writeText(kPluses);
    // Spc(1) gives a line holding one blank, not an empty line.
    WriteLine(TraceLine().Spc(1));
    writeStamp();
    WriteLine(TraceLine().Spc(1));
    writeText(kPluses);
}

void TraceFile::NeighborHeader() {
    writeText(kNeighborHeader);
}

void TraceFile::LastVector(const Vector& v) {
    const QString sep = CodePage::DecimalSeparator();
    TraceLine line(sep);
    // The label is 17 characters, so the text reaches column 18 and NextZone pads to column 29
    // before X.
    line.Text(kLastVector).NextZone().Text(FormatHashDot0(v.X, sep));
    line.NextZone().Text(FormatHashDot0(v.Y, sep));
    line.NextZone().Text(FormatHashDot0(v.Z, sep));
    WriteLine(line);
}

// ---- Lines of MeasureRectangle ----

void TraceFile::OpeningBlock() {
    writeText(kStars);
    writeText(kStars);
    writeText(kStars);
    WriteLine(TraceLine().Spc(1));
    writeStamp();
    WriteLine(TraceLine().Spc(1));
    writeText(kStars);
    writeText(kBeforeFirstPoint);
    writeText(kStars);
}

void TraceFile::VectorLine(const QString& label, const Vector& v) {
    TraceLine line;
    // Each quoted blank takes a print zone of its own between two numbers.
    line.Text(label).NextZone().Number(v.X).NextZone().Text(QStringLiteral(" "));
    line.NextZone().Number(v.Y).NextZone().Text(QStringLiteral(" "));
    line.NextZone().Number(v.Z);
    WriteLine(line);
}

void TraceFile::ScalarLine(const QString& label, double value) {
    WriteLine(TraceLine().Text(label).NextZone().Number(value));
}

void TraceFile::ScalarLine(const QString& label, qint16 value) {
    WriteLine(TraceLine().Text(label).NextZone().Number(value));
}

void TraceFile::NominalPointLine(const QString& label, const Vector& point, const Vector& normal,
                                 const QString& sProbeCompensation) {
    const QString sep = CodePage::DecimalSeparator();
    TraceLine line = pointLine(label, point);
    line.Tab(kColumnI).Text(FormatF6(normal.X, sep));
    line.Tab(kColumnJ).Text(FormatF6(normal.Y, sep));
    line.Tab(kColumnK).Text(FormatF6(normal.Z, sep));
    // The flag goes at column 89, after the three normal components.
    line.Tab(kColumnFlag).Text(sProbeCompensation);
    WriteLine(line);
}

void TraceFile::MeasuredPointLine(const QString& label, const Vector& point) {
    WriteLine(pointLine(label, point));
}

void TraceFile::DirectionLine(const QString& label, const Vector& v) {
    // A direction uses the same three-column layout as a measured point.
    WriteLine(pointLine(label, v));
}

void TraceFile::PointNumberBlock(qint16 nPoint) {
    writeText(kStars);
    writeText(kStars);
    writeText(QStringLiteral(" "));
    // The 14-character label ends at column 15, which is a zone start, so NextZone skips that zone
    // and the number begins at column 29.
    WriteLine(TraceLine().Text(kPointNumber).NextZone().Number(nPoint));
    writeText(QStringLiteral(" "));
    writeText(kStars);
    writeText(kStars);
}

void TraceFile::BlankLine() {
    // The line holds ten blanks, which separates one point's lines from the next.
    WriteLine(TraceLine().Spc(10));
}
