#pragma once

#include <QString>

// The directory that holds the running executable, without a trailing "/".
// The language libraries are looked for there first.
QString ExecutableDirectory();

// Makes ExecutableDirectory answer dir (tests place libraries in a folder of
// their own). An empty text returns to the real directory.
void SetExecutableDirectory(const QString& dir);
