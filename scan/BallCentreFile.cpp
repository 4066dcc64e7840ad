/*
 * Writes reported ball-centre points to a text file. Open replaces any file of that name, each
 * WritePoint encodes one line into the code page and flushes it, and Close ends the file.
 * LooksCreatable only inspects the file system beforehand.
 */
#include "scan/BallCentreFile.h"

#include "platform/CodePage.h"
#include "support/NumberFormat.h"

#include <QFileInfo>

QString BallCentreLine(const Vector& v, const QString& separator) {
    return u'X' + FormatZeroDotHashes(v.X, separator) + u'Y' + FormatZeroDotHashes(v.Y, separator) +
           u'Z' + FormatZeroDotHashes(v.Z, separator);
}

bool BallCentreFile::LooksCreatable(const QString& sName) {
    if (sName.isEmpty())
        return false;
    const QFileInfo info(sName);
    if (info.exists())
        return !info.isDir() && info.isWritable();
    const QFileInfo folder(info.absolutePath());
    return folder.isDir() && folder.isWritable();
}

bool BallCentreFile::Open(const QString& sName) {
    Close();
    file.setFileName(sName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool BallCentreFile::WritePoint(const Vector& v) {
    const QByteArray line =
        CodePage::Encode(BallCentreLine(v, CodePage::DecimalSeparator()) + QStringLiteral("\r\n"));
    // A short write and a failed flush both count as failure.
    return file.write(line) == line.size() && file.flush();
}

void BallCentreFile::Close() {
    if (file.isOpen())
        file.close();
}
