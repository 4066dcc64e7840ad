#pragma once

// The machine command texts, every one built here. A command opens with its
// two-letter keyword; numbers are written by DblToString, operator texts
// travel between "@" characters unchanged.

#include "scan/Vector.h"

#include <QString>

// x in the pattern "#.0#####;;0" with "." as decimal separator whatever the
// locale: "0" for zero, otherwise one to six decimals and no leading zero
// (0.25 gives ".25", 3 gives "3.0"). Raises AgentError kNotANumberError for a
// value that is not finite.
QString DblToString(double x);
constexpr qint32 kNotANumberError = 5; // invalid procedure call or argument

namespace Cmd {
QString PR(); // probe-ball diameter into s7
QString CL(); // clearance into s7
QString B0(); // opens a scan run
QString B1(); // closes a scan run
QString PM(); // first prompt of a scan (text 71021)
QString OW(); // second prompt of a scan (text 71022)
// The positioning move for the clearance axis ("Z", "X" or "Y") with the
// coordinates of p; the empty text for any other axis (no move is sent).
QString AM(const QString& clearDirection, const Vector& p);
QString IM();                        // machine position into s(2..4)
QString CBInternal();                // opens a plane construction
QString BMInternal(const Vector& p); // a construction point by coordinates
QString BPInternal();                // closes it: normal in s(14..16)
QString CV(const Vector& n);         // orients the last normal by n
// A touch at the nominal point p along the normal n; flag "NV" (construction),
// "NO" or "CO".
QString VT(const Vector& p, const Vector& n, const QString& flag);
QString WM(const Vector& p);      // move to the approach point
QString TC(const Vector& offset); // touch along the offset
// Teaching prompt for the point that text lTextNumber names; "$C" when
// qualified touches are asked for, "$CQ" otherwise.
QString QU(qint32 lTextNumber, bool bQualify);
QString CP(); // probe direction into s0D
QString PB(); // soft-probe state into s8
QString MN(); // the operator's stop during a scan
} // namespace Cmd
