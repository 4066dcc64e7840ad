// Fuzz target: the host's parser of the command texts an agent posts, over
// arbitrary text. Every number it reads must be one the number rule allows
// (checked against a grammar of its own and strtod's value); a command it
// takes must hold only what its kind has, in finite numbers, and write out
// to a text that parses to the same command: a command without numbers to
// the very text it came from, one with numbers to as many items. A refusal
// must say why, and "unknown" exactly for a keyword outside the vocabulary.
// The same text parses the same way twice.
#include "host/HostCommand.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using K = HostCommand::Kind;

struct Keyword {
    const char16_t* text;
    K kind;
};
const Keyword kVocabulary[] = {
    {u"PR", K::ProbeDiameter}, {u"CL", K::Clearance},     {u"B0", K::BeginBlock},
    {u"B1", K::EndBlock},      {u"PM", K::Prompt},        {u"OW", K::OperatorWait},
    {u"AM", K::AxisMove},      {u"IM", K::Position},      {u"CB", K::BeginPlane},
    {u"BM", K::PlanePoint},    {u"BP", K::BuildPlane},    {u"CV", K::OrientVector},
    {u"VT", K::VectorTouch},   {u"WM", K::Move},          {u"TC", K::Touch},
    {u"QU", K::OperatorTouch}, {u"CP", K::ProbeDirection}, {u"PB", K::SoftProbe},
    {u"MN", K::Manual}};

const Keyword* keywordOf(QStringView command) {
    for (const Keyword& k : kVocabulary)
        if (command.left(2) == QStringView(k.text))
            return &k;
    return nullptr;
}

// The number rule on its own: "-"? then digits with at most one ".", at
// least one digit, at most 64 characters. Answers the ASCII text or nothing.
bool numberText(QStringView text, std::string& ascii) {
    if (text.isEmpty() || text.size() > 64)
        return false;
    ascii.clear();
    bool digit = false, point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else if (!(c == u'-' && i == 0))
            return false;
        ascii += char(c);
    }
    return digit;
}

bool same(double a, double b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

bool same(const Vec3& a, const Vec3& b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

bool same(const HostCommand& a, const HostCommand& b) {
    return a.kind == b.kind && same(a.point, b.point) && same(a.vector, b.vector) &&
           a.axes == b.axes && a.flag == b.flag && a.text == b.text;
}

void checkNumber(QStringView text) {
    const auto value = ParseCommandNumber(text);
    std::string ascii;
    const bool allowed = numberText(text, ascii);
    if (value.has_value() != allowed)
        __builtin_trap();
    if (value && (!std::isfinite(*value) || !same(*value, std::strtod(ascii.c_str(), nullptr))))
        __builtin_trap();
}

// Cleared when a number of the command has no text of 64 characters: 64
// nines read as 1e64, which takes 65.
bool writable = true;

// The shortest text in the agent's notation that reads back as `v`.
QString number(double v) {
    char buffer[512];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (ec != std::errc())
        __builtin_trap();
    if (end - buffer > 64)
        writable = false;
    return QString::fromLatin1(buffer, end - buffer);
}

QString numbers(std::initializer_list<double> values) {
    QStringList texts;
    for (double v : values)
        texts << number(v);
    return texts.join(u',');
}

QString axisItems(const HostCommand& cmd, const Vec3& values, const QString& suffix) {
    QStringList items;
    for (int axis = 0; axis < 3; ++axis)
        if (cmd.axes[axis])
            items << QString(QChar(u"XYZ"[axis])) + suffix + number(values[axis]);
    return items.join(u',');
}

// The command written out as the agent would post it.
QString written(const HostCommand& cmd, const QString& keyword) {
    switch (cmd.kind) {
    case K::BeginPlane:
    case K::BuildPlane:
        return keyword + QStringLiteral(" INTERNAL");
    case K::Prompt:
    case K::OperatorWait:
        return keyword + QStringLiteral(" @") + cmd.text + u'@';
    case K::OperatorTouch:
        return QStringLiteral("QU @") + cmd.text + QStringLiteral("@,") + cmd.flag;
    case K::AxisMove:
    case K::Move:
        return keyword + u' ' + axisItems(cmd, cmd.point, QString());
    case K::Touch:
        return QStringLiteral("TC ") + axisItems(cmd, cmd.vector, QStringLiteral("I"));
    case K::PlanePoint:
        return QStringLiteral("BM INTERNAL,") + numbers({cmd.point.x, cmd.point.y, cmd.point.z});
    case K::OrientVector:
        return QStringLiteral("CV ") + numbers({cmd.vector.x, cmd.vector.y, cmd.vector.z});
    case K::VectorTouch:
        return QStringLiteral("VT ") +
               numbers({cmd.point.x, cmd.point.y, cmd.point.z, cmd.vector.x, cmd.vector.y,
                        cmd.vector.z}) +
               u',' + cmd.flag;
    default:
        return keyword;
    }
}

bool hasNumbers(K kind) {
    switch (kind) {
    case K::AxisMove:
    case K::Move:
    case K::Touch:
    case K::PlanePoint:
    case K::OrientVector:
    case K::VectorTouch:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString command = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNumber(command);
    for (QStringView piece : QStringView(command).split(u','))
        checkNumber(piece);

    HostCommandFault fault;
    const auto cmd = ParseHostCommand(command, fault);
    HostCommandFault faultAgain;
    const auto again = ParseHostCommand(command, faultAgain);
    if (cmd.has_value() != again.has_value())
        __builtin_trap();
    const Keyword* keyword = keywordOf(command);
    if (!cmd) {
        if (fault.reason.isEmpty() || fault.unknown != (keyword == nullptr) ||
            fault.reason != faultAgain.reason || fault.unknown != faultAgain.unknown)
            __builtin_trap();
        return 0;
    }
    if (!same(*cmd, *again) || !keyword || cmd->kind != keyword->kind)
        __builtin_trap();
    if (!isFinite(cmd->point) || !isFinite(cmd->vector))
        __builtin_trap();
    if (cmd->kind == K::Touch && !(cmd->axes[0] && cmd->axes[1] && cmd->axes[2]))
        __builtin_trap();
    if ((cmd->kind == K::AxisMove || cmd->kind == K::Move) &&
        !(cmd->axes[0] || cmd->axes[1] || cmd->axes[2]))
        __builtin_trap();

    // Whatever the command holds beyond its kind's fields would be lost in
    // the writing, and the comparison below would see it.
    writable = true;
    const QString text = written(*cmd, QString::fromUtf16(keyword->text));
    if (!writable)
        return 0;
    if (!hasNumbers(cmd->kind) && text != command)
        __builtin_trap();
    // A command with numbers: each of its items is in the writing (an axis
    // given twice would not be).
    if (hasNumbers(cmd->kind) && text.count(u',') != command.count(u','))
        __builtin_trap();
    HostCommandFault writtenFault;
    const auto back = ParseHostCommand(text, writtenFault);
    if (!back || !same(*back, *cmd) || written(*back, QString::fromUtf16(keyword->text)) != text)
        __builtin_trap();
    return 0;
}
