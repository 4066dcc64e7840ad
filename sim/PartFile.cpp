/*
 * Turns part descriptions into Part objects and lists the built-in ones. Reader wraps one JSON
 * object with the name used in messages; each accessor checks one key's presence, kind and range
 * and throws PartFileError, prefixed with that name, at the first fault. PartFromJson checks the
 * JSON, picks the type, refuses unknown keys, then reads each key through Reader and builds the
 * part. ReadPartFile sends ".stl" names straight to the STL reader and otherwise feeds a
 * size-limited regular file to PartFromJson.
 */
#include "sim/PartFile.h"

#include "platform/RegularFile.h"

#include "sim/CylinderPart.h"
#include "sim/MeshPart.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"
#include "sim/WavePart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

QJsonArray JsonFromVec(const Vec3& v) {
    return QJsonArray{v.x, v.y, v.z};
}

namespace {

// Holds references, so it must not outlive the object and name it was given; PartFromJson keeps
// both alive for its whole run.
class Reader {
public:
    Reader(const QJsonObject& obj, const QString& name) : obj(obj), name(name) {}

    [[noreturn]] void fail(const QString& fault) const {
        throw PartFileError(QStringLiteral("part file \"%1\": %2").arg(name, fault));
    }

    // The list must include "type" itself, since every key of the object is checked.
    void allowOnly(const QStringList& keys) const {
        for (const QString& key : obj.keys())
            if (!keys.contains(key))
                fail(QStringLiteral("unknown key \"%1\" for a %2 (allowed: %3)")
                         .arg(key, obj.value(QStringLiteral("type")).toString(), keys.join(u", ")));
    }

    // A missing key and a value of the wrong kind get different messages.
    double number(const QString& key) const {
        const QJsonValue value = obj.value(key);
        if (value.isUndefined())
            fail(QStringLiteral("\"%1\" is missing").arg(key));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            fail(QStringLiteral("\"%1\" must be a number").arg(key));
        return value.toDouble();
    }

    QList<double> numbers(const QString& key, int count) const {
        const QJsonValue value = obj.value(key);
        if (value.isUndefined())
            fail(QStringLiteral("\"%1\" is missing").arg(key));
        // A value that is not an array gives an empty array here, which then fails the size test.
        const QJsonArray array = value.toArray();
        bool ok = value.isArray() && array.size() == count;
        QList<double> out;
        // Items are still collected after a fault and only the final ok decides, so [1, 2] for
        // three numbers and [1, "a", 3] both give the one message.
        for (const QJsonValue& item : array) {
            ok = ok && item.isDouble() && std::isfinite(item.toDouble());
            out << item.toDouble();
        }
        if (!ok)
            fail(QStringLiteral("\"%1\" must be an array of %2 numbers").arg(key).arg(count));
        return out;
    }

    Vec3 vec(const QString& key) const {
        const QList<double> v = numbers(key, 3);
        return {v[0], v[1], v[2]};
    }

    // Only the zero vector is refused; the vector is returned as given, not made unit.
    Vec3 direction(const QString& key) const {
        const Vec3 v = vec(key);
        if (!(norm(v) > 0))
            fail(QStringLiteral("\"%1\" must not be the zero vector").arg(key));
        return v;
    }

    // Written as !(v > 0) so that zero and negatives are both refused.
    double positive(const QString& key) const {
        const double v = number(key);
        if (!(v > 0))
            fail(QStringLiteral("\"%1\" must be greater than 0").arg(key));
        return v;
    }

private:
    const QJsonObject& obj;
    const QString& name;
};

} // namespace

// The Reader exists before the checks so that even a syntax error is reported under the file's
// name; doc.object() is then just an empty object.
std::unique_ptr<Part> PartFromJson(const QByteArray& json, const QString& name) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const QJsonObject obj = doc.object();
    Reader in(obj, name);
    if (error.error != QJsonParseError::NoError)
        in.fail(QStringLiteral("not valid JSON (%1 at offset %2)")
                    .arg(error.errorString())
                    .arg(error.offset));
    if (!doc.isObject())
        in.fail(QStringLiteral("must hold one JSON object"));
    const QJsonValue typeValue = obj.value(QStringLiteral("type"));
    // A type that is present but not a string is reported as missing too.
    if (!typeValue.isString())
        in.fail(QStringLiteral("\"type\" is missing (one of plane, sphere, cylinder, wave, stl)"));
    const QString type = typeValue.toString();

    if (type == u"plane") {
        in.allowOnly({QStringLiteral("type"), QStringLiteral("point"), QStringLiteral("normal")});
        return std::make_unique<PlanePart>(in.vec(QStringLiteral("point")),
                                           in.direction(QStringLiteral("normal")));
    }
    if (type == u"sphere") {
        in.allowOnly({QStringLiteral("type"), QStringLiteral("center"), QStringLiteral("radius")});
        return std::make_unique<SpherePart>(in.vec(QStringLiteral("center")),
                                            in.positive(QStringLiteral("radius")));
    }
    if (type == u"cylinder") {
        in.allowOnly({QStringLiteral("type"), QStringLiteral("point"), QStringLiteral("axis"),
                      QStringLiteral("radius")});
        return std::make_unique<CylinderPart>(in.vec(QStringLiteral("point")),
                                              in.direction(QStringLiteral("axis")),
                                              in.positive(QStringLiteral("radius")));
    }
    if (type == u"wave") {
        in.allowOnly({QStringLiteral("type"), QStringLiteral("origin"), QStringLiteral("normal"),
                      QStringLiteral("u"), QStringLiteral("amplitude"),
                      QStringLiteral("wavelength")});
        const Vec3 origin = in.vec(QStringLiteral("origin"));
        const Vec3 normal = in.direction(QStringLiteral("normal"));
        const Vec3 u = in.direction(QStringLiteral("u"));
        const double amplitude = in.number(QStringLiteral("amplitude"));
        const QList<double> wavelength = in.numbers(QStringLiteral("wavelength"), 2);
        const Vec3 n = unit(normal);
        // u minus its part along n must keep some length, relative to |u|: with n=(0,0,1),
        // u=(0,0,2) leaves the zero vector and fails, while u=(1,0,1) leaves (1,0,0) and passes.
        if (norm(u - n * dot(u, n)) <= 1e-9 * norm(u))
            in.fail(QStringLiteral("\"u\" must not be parallel to \"normal\""));
        if (wavelength[0] < 0 || wavelength[1] < 0)
            in.fail(QStringLiteral("\"wavelength\" must not be negative (0 means no variation)"));
        return std::make_unique<WavePart>(origin, normal, u, amplitude, wavelength[0],
                                          wavelength[1]);
    }
    if (type == u"stl") {
        // A mesh in an STL file, named relative to the part file's folder.
        in.allowOnly({QStringLiteral("type"), QStringLiteral("file"), QStringLiteral("scale")});
        const QJsonValue file = obj.value(QStringLiteral("file"));
        if (!file.isString() || file.toString().isEmpty())
            in.fail(QStringLiteral("\"file\" must name the STL file"));
        // Scale is optional and defaults to 1.
        const double scale =
            obj.contains(QStringLiteral("scale")) ? in.positive(QStringLiteral("scale")) : 1.0;
        // A relative file name is resolved against the part file's folder; QDir::filePath leaves
        // an absolute one as it is.
        auto mesh = ReadStlFile(QFileInfo(name).dir().filePath(file.toString()));
        // A scale of 1 keeps the mesh as read instead of building a scaled copy.
        return scale == 1 ? std::unique_ptr<Part>(std::move(mesh)) : mesh->scaled(scale);
    }
    // fail never returns, so the function needs no final return.
    in.fail(QStringLiteral("unknown type \"%1\" (one of plane, sphere, cylinder, wave, stl)")
                .arg(type));
}

std::unique_ptr<Part> ReadPartFile(const QString& path) {
    // The extension test ignores case, so ".STL" is read as a mesh too; only the JSON path below
    // is bounded by kMaxPartFileSize.
    if (path.endsWith(QStringLiteral(".stl"), Qt::CaseInsensitive))
        return ReadStlFile(path);
    QString why;
    const std::optional<QByteArray> text = ReadRegularFile(path, kMaxPartFileSize, &why);
    if (!text)
        throw PartFileError(QStringLiteral("part file \"%1\": cannot be read (%2)").arg(path, why));
    return PartFromJson(*text, path);
}

QStringList BuiltinPartNames() {
    QStringList names;
    // chopped(5) drops the ".json" suffix; names come back sorted by file name.
    for (const QString& file : QDir(QStringLiteral(":/parts"))
                                   .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        names << file.chopped(5);
    return names;
}

QByteArray BuiltinPartText(const QString& name) {
    // Refusing '/' keeps the lookup inside the :/parts folder; an empty name or a missing resource
    // gives empty text.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    QFile file(QStringLiteral(":/parts/%1.json").arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
