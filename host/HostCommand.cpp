/*
 * Takes a command text apart into a HostCommand. The first two characters select the keyword:
 * keywords in the bare table must be followed by nothing, or by exactly " INTERNAL" for CB and BP,
 * while the rest are read by small helpers for number lists, axis items and "@"-delimited operator
 * text. Every number goes through ParseCommandNumber, which admits only ASCII digits, '.' and a
 * leading '-'. A refusal fills the fault with a reason, and unknown is set only when no keyword
 * matched.
 */
#include "host/HostCommand.h"

#include <QStringList>
#include <charconv>
#include <cmath>

std::optional<double> ParseCommandNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // Only the characters the agent writes; std::from_chars then reads them
    // with the "C" rules whatever the process locale.
    std::string ascii;
    bool digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit alone would also admit non-ASCII digits, which the check against 128 refuses.
        if (c.isDigit() && c.unicode() < 128)
            digit = true;
        else if (!(c == u'.' || (c == u'-' && i == 0)))
            return std::nullopt;
        // Each accepted character is ASCII, so narrowing it loses nothing.
        ascii += char(c.unicode());
    }
    // Refuses "-", "." and "-."; "1.2.3" passes the filter, but from_chars stops at the second
    // '.', and the end check then refuses it.
    if (!digit)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

std::optional<HostCommand> refuse(HostCommandFault& fault, const QString& reason,
                                 bool unknown = false) {
    fault.unknown = unknown;
    fault.reason = reason;
    return std::nullopt;
}

// "a,b,c" into exactly `count` numbers.
bool numbers(QStringView list, int count, double* out) {
    const auto parts = list.split(u',');
    // "1,2" with a count of 3 is refused here; an empty part such as in "1,,2" fails in
    // ParseCommandNumber.
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        const auto v = ParseCommandNumber(parts[i]);
        if (!v)
            return false;
        out[i] = *v;
    }
    return true;
}

// "X1.0,Y2.0" (suffix "" for moves, "I" for "TC"): one to three distinct axes.
bool axisItems(QStringView list, QStringView suffix, HostCommand& cmd, Vec3& into) {
    const auto parts = list.split(u',');
    // Splitting an empty view still gives one empty part, which the length check below refuses.
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    for (QStringView item : parts) {
        // Needs the axis letter, the suffix and at least one character of number.
        if (item.size() < 1 + suffix.size() + 1)
            return false;
        const int axis = QStringLiteral("XYZ").indexOf(item[0]);
        // Only uppercase X, Y and Z match, and a repeated axis such as "X1,X2" is refused through
        // cmd.axes.
        if (axis < 0 || cmd.axes[axis] || item.mid(1, suffix.size()) != suffix)
            return false;
        const auto v = ParseCommandNumber(item.mid(1 + suffix.size()));
        if (!v)
            return false;
        cmd.axes[axis] = true;
        into[axis] = *v;
    }
    return true;
}

// " @text@" and the rest after the closing "@".
bool operatorText(QStringView rest, QString& text, QStringView& after) {
    if (!rest.startsWith(u" @"))
        return false;
    // Searching from the end lets the text hold '@'; close below 2 means the only '@' is the
    // opening one. " @Touch the edge@,$C" gives text "Touch the edge" and leaves ",$C".
    const qsizetype close = rest.lastIndexOf(u'@');
    if (close < 2)
        return false;
    text = rest.mid(2, close - 2).toString();
    after = rest.mid(close + 1);
    return true;
}

} // namespace

std::optional<HostCommand> ParseHostCommand(const QString& command, HostCommandFault& fault) {
    using K = HostCommand::Kind;
    HostCommand cmd;
    // A text shorter than two characters yields a shorter keyword, which matches nothing and ends
    // as unknown.
    const QStringView keyword = QStringView(command).left(2);
    const QStringView rest = QStringView(command).mid(2);

    struct Bare {
        const char16_t* text;
        K kind;
    };
    static const Bare bare[] = {{u"PR", K::ProbeDiameter}, {u"CL", K::Clearance},
                                {u"B0", K::BeginBlock},    {u"B1", K::EndBlock},
                                {u"IM", K::Position},      {u"CP", K::ProbeDirection},
                                {u"PB", K::SoftProbe},     {u"MN", K::Manual},
                                {u"CB", K::BeginPlane},    {u"BP", K::BuildPlane}};
    for (const Bare& b : bare) {
        if (keyword != QStringView(b.text))
            continue;
        cmd.kind = b.kind;
        const bool plane = b.kind == K::BeginPlane || b.kind == K::BuildPlane;
        if (plane ? rest != u" INTERNAL" : !rest.isEmpty())
            return refuse(fault, plane ? QStringLiteral("expected \"%1 INTERNAL\"").arg(keyword)
                                       : QStringLiteral("\"%1\" takes no arguments").arg(keyword));
        return cmd;
    }

    double n[6];
    if (keyword == u"PM" || keyword == u"OW") {
        cmd.kind = keyword == u"PM" ? K::Prompt : K::OperatorWait;
        QStringView after;
        if (!operatorText(rest, cmd.text, after) || !after.isEmpty())
            return refuse(fault, QStringLiteral("expected \"%1 @text@\"").arg(keyword));
        return cmd;
    }
    if (keyword == u"QU") {
        cmd.kind = K::OperatorTouch;
        QStringView after;
        if (!operatorText(rest, cmd.text, after) || (after != u",$C" && after != u",$CQ"))
            return refuse(fault, QStringLiteral("expected \"QU @text@,$C\" or \"QU @text@,$CQ\""));
        // Stored without the comma: "$C" or "$CQ".
        cmd.flag = after.mid(1).toString();
        return cmd;
    }
    if (keyword == u"AM" || keyword == u"WM") {
        cmd.kind = keyword == u"AM" ? K::AxisMove : K::Move;
        if (!rest.startsWith(u' ') || !axisItems(rest.mid(1), u"", cmd, cmd.point))
            return refuse(fault,
                          QStringLiteral("expected \"%1 X<x>,Y<y>,Z<z>\" with one to three axes")
                              .arg(keyword));
        return cmd;
    }
    if (keyword == u"TC") {
        cmd.kind = K::Touch;
        // TC needs all three axes, unlike AM and WM.
        if (!rest.startsWith(u' ') || !axisItems(rest.mid(1), u"I", cmd, cmd.vector) ||
            !(cmd.axes[0] && cmd.axes[1] && cmd.axes[2]))
            return refuse(fault, QStringLiteral("expected \"TC XI<i>,YI<j>,ZI<k>\""));
        return cmd;
    }
    if (keyword == u"BM") {
        cmd.kind = K::PlanePoint;
        // The ten characters skipped are the space, "INTERNAL" and the comma.
        if (!rest.startsWith(u" INTERNAL,") || !numbers(rest.mid(10), 3, n))
            return refuse(fault, QStringLiteral("expected \"BM INTERNAL,x,y,z\""));
        cmd.point = {n[0], n[1], n[2]};
        return cmd;
    }
    if (keyword == u"CV") {
        cmd.kind = K::OrientVector;
        if (!rest.startsWith(u' ') || !numbers(rest.mid(1), 3, n))
            return refuse(fault, QStringLiteral("expected \"CV i,j,k\""));
        cmd.vector = {n[0], n[1], n[2]};
        return cmd;
    }
    if (keyword == u"VT") {
        cmd.kind = K::VectorTouch;
        // The flag follows the last comma and the six numbers lie between the leading space and
        // that comma: " 1,2,3,0,0,-1,NV" gives the numbers "1,2,3,0,0,-1" and the flag "NV".
        const qsizetype comma = rest.lastIndexOf(u',');
        const QStringView flag = comma >= 0 ? rest.mid(comma + 1) : QStringView();
        if (!rest.startsWith(u' ') || comma < 0 ||
            !(flag == u"NO" || flag == u"NV" || flag == u"CO") ||
            !numbers(rest.mid(1, comma - 1), 6, n))
            return refuse(fault, QStringLiteral("expected \"VT x,y,z,i,j,k,NO|NV|CO\""));
        cmd.point = {n[0], n[1], n[2]};
        cmd.vector = {n[3], n[4], n[5]};
        cmd.flag = flag.toString();
        return cmd;
    }
    // The only refusal that marks the keyword as unknown.
    return refuse(fault, QStringLiteral("unknown command"), true);
}
