// Fuzz target: the string-table reader over arbitrary bytes. It must answer a
// table or nothing, never crash, read out of bounds or run away; a table it
// answers must be consistent with its own lookup.
#include "platform/StringTableReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raw data, not a copy: a read past the input's end is then a sanitizer report.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<StringTable> table = ReadStringTable(bytes);
    if (!table)
        return 0;
    for (const auto& [number, text] : table->entries) {
        const QString* found = table->Find(number);
        if (text.isEmpty() || !found || *found != text)
            __builtin_trap();
    }
    return 0;
}
