/*
 * Reads a file whole through one descriptor. The fstat check applies to the very file that is
 * read. The buffer is one byte larger than the stated size, so a file that grew fills it and is
 * refused.
 */
#include "platform/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxSize, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer. O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    if (st.st_size > maxSize) {
        ::close(fd);
        return fail(QStringLiteral("larger than %1 bytes").arg(maxSize));
    }
    QByteArray data;
    // Example: a 10-byte file gets an 11-byte buffer. Only a file that grew can fill all 11.
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype done = 0;
    int readError = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        // A result of 0 is end of file and ends the loop normally.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    if (readError != 0)
        return fail(QString::fromLocal8Bit(std::strerror(readError)));
    // A file that grew while it was read is being written.
    if (done == data.size())
        return fail(QStringLiteral("changed while it was read"));
    data.truncate(done);
    return data;
}
