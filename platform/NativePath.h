#pragma once

#include <QString>
#include <optional>

// Paths kept in the registry and fixed in the agent's design use Windows
// separators ("\debug.bug", InstallDirectory + "\Bin"). This platform has one
// root and "/" as separator.
//
// Answers the path with every "\" turned into "/". Answers nothing for a path
// that names a drive ("C:\Temp", "Q:") or a network share ("\\server\share"):
// neither exists here, so a caller treats it as a path that cannot be found.
std::optional<QString> NativePath(const QString& path);
