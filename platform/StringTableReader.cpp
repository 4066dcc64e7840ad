#include "platform/StringTableReader.h"

#include <QList>
#include <QtEndian>

namespace {
constexpr quint32 kStringType = 6;
constexpr quint32 kHighBit = 0x80000000u;
// The most sections Windows' loader accepts in an image.
constexpr quint16 kMaxSections = 96;

struct Section {
    quint32 virtualAddress;
    quint32 rawSize;
    quint32 rawOffset;
};

class Image {
public:
    explicit Image(const QByteArray& bytes) : bytes(bytes) {}

    bool has(quint64 offset, quint64 length) const {
        return offset <= quint64(bytes.size()) && length <= quint64(bytes.size()) - offset;
    }
    quint16 u16(quint64 offset) const {
        return qFromLittleEndian<quint16>(bytes.constData() + offset);
    }
    quint32 u32(quint64 offset) const {
        return qFromLittleEndian<quint32>(bytes.constData() + offset);
    }

    // File offset of the range [rva, rva + length) when it lies inside one
    // section's data in the file. Each section looked at costs one unit of
    // budget (see ResourceReader::spend).
    std::optional<quint64> map(quint32 rva, quint64 length, quint64& budget) const {
        for (const Section& s : sections) {
            if (budget == 0)
                return std::nullopt;
            --budget;
            if (rva < s.virtualAddress)
                continue;
            const quint64 into = quint64(rva) - s.virtualAddress;
            if (into >= s.rawSize || length > s.rawSize - into)
                continue;
            const quint64 offset = quint64(s.rawOffset) + into;
            if (has(offset, length))
                return offset;
        }
        return std::nullopt;
    }

    const QByteArray& bytes;
    QList<Section> sections;
};

struct Failure {
    QString why;
};

// Reads the resource directory at start (a file offset) of size limit bytes.
class ResourceReader {
public:
    ResourceReader(const Image& image, quint64 start, quint64 limit)
        : image(image), start(start), limit(limit), budget(quint64(image.bytes.size())) {}

    // Counts bytes read from the image, and sections looked at to find a block.
    // In a well-formed image nothing is read twice and a few sections serve
    // many blocks, so the total stays within the file's size; entries that
    // point at the same bytes over and over exceed it and are refused, which
    // bounds the time and memory any input costs.
    void spend(quint64 n) const {
        if (n > budget)
            throw Failure{QStringLiteral("resource entries overlap")};
        budget -= n;
    }

    struct Entry {
        quint32 name;   // an identifier, or kHighBit | offset of a name string
        quint32 target; // kHighBit | offset of a subdirectory, or offset of a data entry
    };

    QList<Entry> directory(quint32 offset) const {
        need(offset, 16);
        const quint64 at = start + offset;
        const quint32 count = quint32(image.u16(at + 12)) + image.u16(at + 14);
        need(quint64(offset) + 16, quint64(count) * 8);
        spend(quint64(count) * 8);
        QList<Entry> entries;
        entries.reserve(count);
        for (quint32 i = 0; i < count; ++i)
            entries.append({image.u32(at + 16 + 8 * i), image.u32(at + 20 + 8 * i)});
        return entries;
    }

    // The bytes a data entry points at, as a file offset and size.
    std::pair<quint64, quint32> data(quint32 offset) const {
        need(offset, 16);
        const quint32 rva = image.u32(start + offset);
        const quint32 size = image.u32(start + offset + 4);
        const auto at = image.map(rva, size, budget);
        if (!at)
            throw Failure{budget == 0 ? QStringLiteral("resource entries overlap")
                                      : QStringLiteral("string block outside the file")};
        return {*at, size};
    }

private:
    void need(quint64 offset, quint64 length) const {
        if (offset > limit || length > limit - offset)
            throw Failure{QStringLiteral("resource directory outside its section")};
    }

    const Image& image;
    quint64 start;
    quint64 limit;
    mutable quint64 budget;
};

void readBlock(const Image& image, const ResourceReader& reader, quint64 at, quint32 size,
               quint32 block, StringTable& table) {
    quint64 pos = at;
    const quint64 end = at + size;
    for (quint32 i = 0; i < 16; ++i) {
        if (pos + 2 > end)
            throw Failure{QStringLiteral("string block %1 is truncated").arg(block)};
        const quint16 length = image.u16(pos);
        pos += 2;
        if (quint64(length) * 2 > end - pos)
            throw Failure{QStringLiteral("string block %1 is truncated").arg(block)};
        reader.spend(2 + 2 * quint64(length));
        if (length > 0) {
            QString text(length, Qt::Uninitialized);
            for (quint16 k = 0; k < length; ++k)
                text[k] = QChar(image.u16(pos + 2 * quint64(k)));
            table.entries[(block - 1) * 16 + i] = text;
        }
        pos += 2 * quint64(length);
    }
}

StringTable read(const QByteArray& bytes) {
    Image image(bytes);
    if (!image.has(0, 64) || bytes[0] != 'M' || bytes[1] != 'Z')
        throw Failure{QStringLiteral("not an executable image (no MZ header)")};
    const quint64 pe = image.u32(0x3C);
    if (!image.has(pe, 24) || bytes.mid(qsizetype(pe), 4) != QByteArray("PE\0\0", 4))
        throw Failure{QStringLiteral("not a PE image (no PE signature)")};
    const quint16 sectionCount = image.u16(pe + 6);
    if (sectionCount > kMaxSections)
        throw Failure{QStringLiteral("more than %1 sections").arg(kMaxSections)};
    const quint16 optionalSize = image.u16(pe + 20);
    const quint64 optional = pe + 24;
    if (!image.has(optional, optionalSize) || optionalSize < 2)
        throw Failure{QStringLiteral("optional header is truncated")};
    quint64 directories;
    quint64 countAt;
    switch (image.u16(optional)) {
    case 0x10B: // PE32
        countAt = 92;
        directories = 96;
        break;
    case 0x20B: // PE32+
        countAt = 108;
        directories = 112;
        break;
    default:
        throw Failure{QStringLiteral("unknown optional header")};
    }
    const quint64 sectionTable = optional + optionalSize;
    if (!image.has(sectionTable, quint64(sectionCount) * 40))
        throw Failure{QStringLiteral("section table is truncated")};
    for (quint16 i = 0; i < sectionCount; ++i) {
        const quint64 s = sectionTable + 40 * quint64(i);
        image.sections.append({image.u32(s + 12), image.u32(s + 16), image.u32(s + 20)});
    }

    StringTable table;
    // The resource directory is data directory 2.
    if (optionalSize < countAt + 4 || image.u32(optional + countAt) <= 2 ||
        optionalSize < directories + 3 * 8)
        return table;
    const quint32 rva = image.u32(optional + directories + 16);
    const quint32 size = image.u32(optional + directories + 20);
    if (rva == 0 || size == 0)
        return table;
    // The directory may use its whole section, beyond the size it states.
    quint64 start = 0;
    quint64 limit = 0;
    for (const Section& s : image.sections) {
        if (rva >= s.virtualAddress && quint64(rva) - s.virtualAddress < s.rawSize) {
            const quint64 into = quint64(rva) - s.virtualAddress;
            start = quint64(s.rawOffset) + into;
            limit = s.rawSize - into;
            break;
        }
    }
    if (limit == 0 || !image.has(start, 0))
        throw Failure{QStringLiteral("resource directory outside the file")};
    limit = std::min<quint64>(limit, quint64(bytes.size()) - start);

    const ResourceReader resources(image, start, limit);
    for (const auto& type : resources.directory(0)) {
        if (type.name != kStringType)
            continue;
        if (!(type.target & kHighBit))
            throw Failure{QStringLiteral("string tables are not a directory")};
        for (const auto& block : resources.directory(type.target & ~kHighBit)) {
            if (block.name & kHighBit)
                continue; // a block named by text cannot be found by number
            if (block.name == 0 || block.name > 0xFFFF || !(block.target & kHighBit))
                throw Failure{QStringLiteral("malformed string block entry")};
            const auto languages = resources.directory(block.target & ~kHighBit);
            const ResourceReader::Entry* chosen = nullptr;
            for (const auto& language : languages) {
                if (language.name & kHighBit)
                    continue;
                if (!chosen || language.name == 0 ||
                    (chosen->name != 0 && language.name < chosen->name))
                    chosen = &language;
            }
            if (!chosen)
                continue;
            if (chosen->target & kHighBit)
                throw Failure{QStringLiteral("malformed string block entry")};
            const auto [at, blockSize] = resources.data(chosen->target);
            readBlock(image, resources, at, blockSize, block.name, table);
        }
    }
    return table;
}
} // namespace

const QString* StringTable::Find(quint32 n) const {
    const quint32 block = ((n >> 4) & 0xFFFF) + 1;
    if (block > 0xFFFF)
        return nullptr;
    auto it = entries.find((block - 1) * 16 + (n & 15));
    return it == entries.end() ? nullptr : &it->second;
}

std::optional<StringTable> ReadStringTable(const QByteArray& image, QString* error) {
    try {
        return read(image);
    } catch (const Failure& failure) {
        if (error)
            *error = failure.why;
        return std::nullopt;
    }
}
