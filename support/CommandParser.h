#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// Splits a command line into positional arguments and named parameters
// ("/NAME", "/NAME=value", "/NAME=\"quoted value\""). Only the space separates;
// inside quotes a slash takes the next character literally.
class CommandParser {
public:
    // Empties both collections and parses sCmd. True when the whole line was
    // recognised; on False the entries recorded before the fault stay.
    bool Parse(const QString& sCmd);

    // v is a name (text, any case) or a 1-based position (number).
    bool ParameterExists(const QVariant& v) const;
    QString Parameter(const QVariant& v) const;
    // True for the values 1, T, TRUE, Y and YES in any case.
    bool ParameterTest(const QVariant& v) const;
    // v is a 1-based position.
    QString Argument(const QVariant& v) const;

    qint32 ParameterCount() const { return qint32(colParameters.size()); }
    qint32 ArgumentCount() const { return qint32(colArguments.size()); }

private:
    // Index into colParameters, or -1.
    int FindParameter(const QVariant& v) const;
    bool AddParameter(const QString& key, const QString& value);

    QStringList colArguments;
    QList<QPair<QString, QString>> colParameters; // key in upper case, value
};
