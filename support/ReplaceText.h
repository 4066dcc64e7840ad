#pragma once

#include <QString>

// Every occurrence of find in text replaced by replacement, searching left to
// right with case counting; an inserted replacement is never searched again.
// An empty find changes nothing.
QString ReplaceText(const QString& text, const QString& find, const QString& replacement);
