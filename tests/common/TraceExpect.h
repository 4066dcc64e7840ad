#pragma once

// Pieces of expected debug traces, shared by the trace tests.

#include <QFile>
#include <QString>

namespace TraceExpect {
inline QString sp(int n) { return QString(n, u' '); }

// The star and plus rows of the trace's blocks.
inline const QString S =
    QStringLiteral(" *****     *****     *****     *****     *****     *****     *****");
inline const QString E =
    QStringLiteral(" +++++     +++++     +++++     +++++     +++++     +++++     +++++");

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace TraceExpect
