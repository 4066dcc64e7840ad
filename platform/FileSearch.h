#pragma once

#include <QString>

// Directory search for normal files, as the agent uses it to ask whether a file
// exists. A normal file is a regular file (a link counts as what it points at)
// whose name does not start with "." (on this platform such a name is hidden).
namespace FileSearch {

// Whether a normal file matches path. Its last part may hold the wildcards "*"
// (any run of characters, none included) and "?" (exactly one character);
// "*.*" matches every name. "\" counts as "/". A path naming a drive or a
// share, ending in a separator, or with wildcards before its last part,
// matches nothing.
bool NormalFileExists(const QString& path);

// Whether name matches pattern ("*" and "?" as above; case counts).
bool MatchesWildcard(const QString& name, const QString& pattern);

} // namespace FileSearch
