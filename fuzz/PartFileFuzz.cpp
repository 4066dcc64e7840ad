// Fuzz target: the simulator's part readers (JSON part description, ASCII and
// binary STL). Each must answer a part or raise PartFileError, and a part it
// answers must serve distances and contacts around its default patch.
#include "sim/MeshPart.h"
#include "sim/PartFile.h"

#include <cstddef>
#include <cstdint>

namespace {
void probe(const Part& part) {
    const PartPattern pattern = part.defaultPattern(1, 1);
    const Vec3 home = part.homePosition(1);
    for (const Vec3& p : {pattern.start, pattern.direction, pattern.end, home}) {
        Vec3 foot, normal;
        part.signedDistance(p, &foot, &normal);
        part.contact(p, {0, 0, -1}, 10, 1);
    }
    part.toJson();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // No file is ever read: an "stl" part names one, and that read is refused
    // by a folder that does not exist.
    if (!bytes.contains("\"stl\"")) {
        try {
            probe(*PartFromJson(bytes, QStringLiteral("/nonexistent/fuzz.json")));
        } catch (const PartFileError&) {
        }
    }
    try {
        probe(*ParseStl(bytes, QStringLiteral("fuzz.stl")));
    } catch (const PartFileError&) {
    }
    return 0;
}
