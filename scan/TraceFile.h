#pragma once

// The debug trace file: a text file in the system's single-byte code page
// (CodePage: '?' for a character it lacks), one line per trace statement, each
// ended by CR LF and flushed at once so the file is complete whenever the agent
// stops. Numbers use the decimal separator of the current locale (a full stop
// when the code page lacks it), the date and time stamps the current clock and
// the locale's names.

#include "scan/ScanTrace.h"
#include "scan/TraceLine.h"

#include <QFile>
#include <QString>

enum class TraceOpenMode {
    Replace, // the file is emptied (or created)
    Append,  // lines go after the existing contents (the file is created when missing)
};

class TraceFile : public ScanTrace {
public:
    // The error number raised when the file cannot be opened or written.
    static constexpr qint32 kFileError = 75;

    TraceFile() = default;
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Opens `path` for writing; a file already open is closed first. A missing
    // file is created readable and writable by the user alone. Raises
    // AgentError (kFileError, source "TraceFile") naming the path and the
    // reason when the file cannot be opened or the name is a symbolic link;
    // the trace is then closed. Replace empties only a regular file (a device
    // is written as it is); a FIFO without a reader is refused, never waited for.
    void Open(const QString& path, TraceOpenMode mode);
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }
    // Closes the file; closing a closed trace does nothing.
    void Close();

    // Writes `line` and CR LF and flushes. A closed trace writes nothing: after
    // the host's Terminate a scan may still pass a trace point before it stops.
    // Raises AgentError (kFileError) when the system refuses the bytes.
    void WriteLine(const TraceLine& line);

    // ---- Lines of NewMeasureRectangle and MeasureNeighborPoints ----
    void CommandEcho(const QString& label, const QString& command) override;
    void ScanDirection(double dblScanDirection) override;
    void ClosingBlock() override;
    void NeighborHeader() override;
    void LastVector(const Vector& v) override;

    // ---- Lines of MeasureRectangle ----
    void OpeningBlock() override;
    void VectorLine(const QString& label, const Vector& v) override;
    void ScalarLine(const QString& label, double value) override;
    void ScalarLine(const QString& label, qint16 value) override;
    void NominalPointLine(const QString& label, const Vector& point, const Vector& normal,
                          const QString& sProbeCompensation) override;
    void MeasuredPointLine(const QString& label, const Vector& point) override;
    void DirectionLine(const QString& label, const Vector& v) override;
    void PointNumberBlock(qint16 nPoint) override;
    void BlankLine() override;

private:
    void writeText(const QString& text);
    // The date, "     *****     " and the time of the current clock.
    void writeStamp();
    // label ; X ; Tab(19) ; Y ; Tab(33) ; Z in the fixed six-decimal form.
    TraceLine pointLine(const QString& label, const Vector& point) const;

    QFile file_;
};
