#pragma once

#include <QString>

class QCommandLineParser;

// The project's version, as the package carries it ("0.1").
QString ProgramVersion();

// Names the running program and gives it the project's version. Call once,
// after the application object exists and before the command line is parsed.
void SetProgramIdentity(const QString& name);

// Adds --help (-h) and --version (-v) to parser. After parser.parse(), call
// AnswerStandardOptions: it prints the help text or "NAME VERSION" to
// standard output and answers true when either was asked for, so the caller
// returns 0 at once.
void AddStandardOptions(QCommandLineParser& parser);
bool AnswerStandardOptions(const QCommandLineParser& parser);
