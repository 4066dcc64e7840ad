#include "support/modMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <cstdio>

namespace {
MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}

// Without an operator interface the box is written to standard error and its
// default button answers.
qint16 defaultHandler(const QString& text, qint16 options, const QString& title) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(text));
    return MessageBoxDefaultCode(options);
}
} // namespace

QList<qint16> MessageBoxButtonCodes(qint16 options) {
    using namespace MessageBoxButtons;
    switch (options & 0xF) {
    case 0: return {OK};
    case 1: return {OK, Cancel};
    case 2: return {Abort, Retry, Ignore};
    case 3: return {Yes, No, Cancel};
    case 4: return {Yes, No};
    case 5: return {Retry, Cancel};
    // A set the standard box does not know would leave a box without a button
    // that could never be closed: it offers "OK".
    default: return {OK};
    }
}

qint16 MessageBoxDefaultCode(qint16 options) {
    const QList<qint16> codes = MessageBoxButtonCodes(options);
    if (codes.isEmpty())
        return 0;
    const int bits = options & 0x300;
    int index = 0;
    if (bits == 256 && codes.size() > 1)
        index = 1;
    else if (bits == 512 && codes.size() > 2)
        index = 2;
    return codes[index];
}

qint16 ShowMessageBox(const QString& text, qint16 options, const QString& title) {
    QString caption = title;
    if (caption.isEmpty()) {
        const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
        caption = QFileInfo(exe).completeBaseName();
    }
    if (handler())
        return handler()(text, options, caption);
    return defaultHandler(text, options, caption);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) {
    MessageBoxHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}
