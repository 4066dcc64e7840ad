/*
 * Converts a PatternPrefill to and from a compact JSON object. toJson always writes the three
 * points, distance, scans and compensate, and adds plane and dataFile only when they are not
 * empty; fromJson reads a missing plane or dataFile as empty and a missing compensate as true, so
 * missing and empty mean the same on both sides. fromJson checks the fields in a fixed order and
 * stops at the first bad one, so only its reason reaches why.
 */
#include "support/PatternPrefill.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

QJsonArray triple(const std::array<double, 3>& v) {
    return QJsonArray{v[0], v[1], v[2]};
}

// Anything but an array of exactly three finite numbers fails; out may keep entries written before
// the failing one, which is harmless because the whole read is then refused.
bool readTriple(const QJsonValue& value, std::array<double, 3>& out) {
    const QJsonArray a = value.toArray();
    if (!value.isArray() || a.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!a[i].isDouble() || !std::isfinite(a[i].toDouble()))
            return false;
        out[i] = a[i].toDouble();
    }
    return true;
}

} // namespace

QByteArray PatternPrefill::toJson() const {
    QJsonObject o{{QStringLiteral("start"), triple(start)},
                  {QStringLiteral("direction"), triple(direction)},
                  {QStringLiteral("end"), triple(end)},
                  {QStringLiteral("distance"), distance},
                  {QStringLiteral("scans"), scans},
                  {QStringLiteral("compensate"), compensate}};
    if (!plane.isEmpty())
        o.insert(QStringLiteral("plane"), plane);
    if (!dataFile.isEmpty())
        o.insert(QStringLiteral("dataFile"), dataFile);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<PatternPrefill> PatternPrefill::fromJson(const QByteArray& json, QString* why) {
    // With a null why the reason is dropped and only the empty result tells of the failure.
    auto refuse = [why](const QString& text) -> std::optional<PatternPrefill> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    PatternPrefill p;
    if (!readTriple(o.value(QStringLiteral("start")), p.start) ||
        !readTriple(o.value(QStringLiteral("direction")), p.direction) ||
        !readTriple(o.value(QStringLiteral("end")), p.end))
        return refuse(QStringLiteral("\"start\", \"direction\" and \"end\" must be three numbers each"));
    // Both keys are required, since a missing key is undefined rather than a double; scans accepts
    // any finite number, fractions included.
    for (const auto& [key, field] : {std::pair{"distance", &p.distance}, std::pair{"scans", &p.scans}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return refuse(QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key)));
        *field = v.toDouble();
    }
    const QJsonValue compensate = o.value(QStringLiteral("compensate"));
    if (!compensate.isUndefined() && !compensate.isBool())
        return refuse(QStringLiteral("\"compensate\" must be true or false"));
    // toBool(true) gives true for a missing key; a present value was already checked to be a
    // boolean.
    p.compensate = compensate.toBool(true);
    for (const auto& [key, field] : {std::pair{"plane", &p.plane}, std::pair{"dataFile", &p.dataFile}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString())
            return refuse(QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
        *field = v.toString();
    }
    // The comparison is case-sensitive, so "xy" is refused, while an empty or missing plane
    // passes.
    if (!p.plane.isEmpty() && p.plane != u"XY" && p.plane != u"YZ" && p.plane != u"ZX")
        return refuse(QStringLiteral("\"plane\" must be XY, YZ or ZX"));
    return p;
}
