#pragma once

// Builds resource-library images in memory whose shape costs a reader the most:
// many sections before the one holding the resources (so every address lookup
// walks them all) and many string blocks that share one language directory and
// one block of texts. Used by the reader's tests and its benchmark.

#include <QByteArray>
#include <QtEndian>
#include <cstring>

struct CraftedLibrary {
    int sections = 96;      // the resource section comes last
    int blocks = 65535;     // string blocks 1..blocks
    int textLength = 1;     // each of a block's 16 texts (0: all empty)
    qint64 padding = 0;     // bytes added after the resources (a larger budget)

    QByteArray Build() const {
        constexpr int peAt = 0x40;
        constexpr int optionalSize = 224;
        const int sectionTable = peAt + 24 + optionalSize;
        const int resources = (sectionTable + 40 * sections + 0x1FF) & ~0x1FF;
        constexpr quint32 va = 0x1000;
        // Resource section: root (1 entry), types (blocks entries), one
        // language directory, one data entry, one block.
        const int types = 16 + 8;
        const int languages = types + 16 + 8 * blocks;
        const int dataEntry = languages + 16 + 8;
        const int block = dataEntry + 16;
        const int blockSize = 16 * (2 + 2 * textLength);
        const qint64 sectionSize = block + blockSize + padding;
        QByteArray image(resources + sectionSize, '\0');
        char* d = image.data();
        auto u16 = [&](qint64 at, quint16 v) { qToLittleEndian<quint16>(v, d + at); };
        auto u32 = [&](qint64 at, quint32 v) { qToLittleEndian<quint32>(v, d + at); };
        d[0] = 'M';
        d[1] = 'Z';
        u32(0x3C, peAt);
        std::memcpy(d + peAt, "PE\0\0", 4);
        u16(peAt + 4, 0x14C);
        u16(peAt + 6, quint16(sections));
        u16(peAt + 20, optionalSize);
        const int optional = peAt + 24;
        u16(optional, 0x10B);
        u32(optional + 92, 16);
        u32(optional + 96 + 16, va);
        u32(optional + 96 + 20, quint32(sectionSize));
        for (int i = 0; i + 1 < sections; ++i) // above every address looked up
            u32(sectionTable + 40 * i + 12, 0xF0000000u);
        const int last = sectionTable + 40 * (sections - 1);
        u32(last + 12, va);
        u32(last + 16, quint32(sectionSize));
        u32(last + 20, quint32(resources));
        char* r = d + resources;
        auto r16 = [&](qint64 at, quint16 v) { qToLittleEndian<quint16>(v, r + at); };
        auto r32 = [&](qint64 at, quint32 v) { qToLittleEndian<quint32>(v, r + at); };
        r16(14, 1);
        r32(16, 6);
        r32(20, 0x80000000u | types);
        r16(types + 14, quint16(blocks));
        for (int i = 0; i < blocks; ++i) {
            r32(types + 16 + 8 * i, quint32(i + 1));
            r32(types + 20 + 8 * i, 0x80000000u | languages);
        }
        r16(languages + 14, 1);
        r32(languages + 16, 0);
        r32(languages + 20, quint32(dataEntry));
        r32(dataEntry, va + quint32(block));
        r32(dataEntry + 4, quint32(blockSize));
        for (int i = 0; i < 16; ++i) {
            const qint64 at = block + qint64(i) * (2 + 2 * textLength);
            r16(at, quint16(textLength));
            for (int k = 0; k < textLength; ++k)
                r16(at + 2 + 2 * k, u'a' + char16_t(i));
        }
        return image;
    }
};
