#pragma once

// Part files: one JSON object describing a part, lengths in the machine's unit,
// the material behind the surface and the probe on the outside:
//   {"type": "plane", "point": [x,y,z], "normal": [i,j,k]}
//   {"type": "sphere", "center": [x,y,z], "radius": R}
//   {"type": "cylinder", "point": [x,y,z], "axis": [i,j,k], "radius": R}
//   {"type": "wave", "origin": [x,y,z], "normal": [i,j,k], "u": [i,j,k],
//    "amplitude": A, "wavelength": [Lu, Lv]}
//   {"type": "stl", "file": "part.stl"}   a closed triangle mesh, the file named
//                                        relative to the part file's folder
//                                        (optional "scale": a factor for its lengths)
// The built-in parts are such files, in millimetres.

#include "sim/Part.h"

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>
#include <stdexcept>

// A refused part file; the text names the file and the fault.
class PartFileError : public std::runtime_error {
public:
    explicit PartFileError(const QString& text)
        : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};

QJsonArray JsonFromVec(const Vec3& v);

// Parses a part description; `name` names it in messages. Raises PartFileError.
std::unique_ptr<Part> PartFromJson(const QByteArray& json, const QString& name);
// The largest part description and STL file read.
inline constexpr qint64 kMaxPartFileSize = 16 * 1024 * 1024;
inline constexpr qint64 kMaxStlFileSize = 512 * 1024 * 1024;

// Reads and parses a part file; a name ending in ".stl" is read as an STL
// mesh. Only a regular file is read (a FIFO or device is refused at once).
// Raises PartFileError.
std::unique_ptr<Part> ReadPartFile(const QString& path);

// The names of the built-in parts.
QStringList BuiltinPartNames();
// The part file text of a built-in part; empty when there is none of that name.
QByteArray BuiltinPartText(const QString& name);
