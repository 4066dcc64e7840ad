// Fuzz target: the .reg reader over arbitrary bytes, with the writer as its
// oracle. Whatever the reader accepts is written out; that text must read back
// without errors and write out to the same bytes again.
#include "platform/RegFile.h"

#include <cstddef>
#include <cstdint>

using namespace Registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    RegistryKey first;
    ApplyRegFile(bytes, first);
    const QByteArray written = WriteRegFile(first);
    RegistryKey second;
    if (!ApplyRegFile(written, second).isEmpty())
        __builtin_trap();
    if (WriteRegFile(second) != written)
        __builtin_trap();
    // The Windows form must read back to the same tree as well.
    RegistryKey third;
    if (!ApplyRegFile(WriteRegFile(first, RegFileEncoding::Utf16LE), third).isEmpty() ||
        WriteRegFile(third) != written)
        __builtin_trap();
    return 0;
}
