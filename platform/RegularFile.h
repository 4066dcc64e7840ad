#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a whole file named from outside (a setting, a command line, a part
// file) from one open: what is checked is what is read. Opening never waits,
// so a FIFO or a device in place of the file is refused at once, as is a file
// larger than maxSize or one that changes size while it is read.
// Answers the bytes, or nothing with *error set to the reason.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxSize,
                                          QString* error = nullptr);
