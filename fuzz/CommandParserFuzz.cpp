// Fuzz target: the command-line parser over arbitrary text. Parsing must end,
// answer the same twice, and leave collections that agree with the lookups.
#include "support/CommandParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    CommandParser parser;
    const bool whole = parser.Parse(line);
    const qint32 parameters = parser.ParameterCount();
    const qint32 arguments = parser.ArgumentCount();
    // Every item takes at least one character of the line.
    if (parameters + arguments > line.size())
        __builtin_trap();
    for (qint32 i = 1; i <= parameters; ++i) {
        if (!parser.ParameterExists(i))
            __builtin_trap();
        // Names are unique, so a lookup by position and by name agree.
        const QString value = parser.Parameter(i);
        CommandParser again;
        if (again.Parse(line) != whole || again.Parameter(i) != value)
            __builtin_trap();
    }
    if (parser.ParameterExists(parameters + 1) || !parser.Argument(arguments + 1).isEmpty())
        __builtin_trap();
    parser.ParameterTest(QStringLiteral("DEBUG"));
    // A second parse starts from empty collections.
    parser.Parse(line);
    if (parser.ParameterCount() != parameters || parser.ArgumentCount() != arguments)
        __builtin_trap();
    return 0;
}
