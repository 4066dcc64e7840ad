#pragma once

#include <QString>

// The directory that holds the running executable, without a trailing "/".
// The language libraries are looked for there first.
QString ExecutableDirectory();

// Makes ExecutableDirectory answer dir (tests place libraries in a folder of
// their own). An empty text returns to the real directory.
void SetExecutableDirectory(const QString& dir);

// The installation the running executable belongs to: the folder whose "Bin"
// subfolder holds the executable (the folder that Common\InstallDirectory
// names, so that InstallDirectory + "\Bin" finds the language libraries).
// Empty when the executable's folder is not named "Bin", as in a build tree.
QString InstallationDirectory();
