// Fuzz target: the command-log reader that replays a run. Any text is read into
// entries, one per non-empty line, or refused with std::runtime_error.
#include "host/CommandLog.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<LogEntry> log;
    try {
        log = ParseCommandLog(bytes, QStringLiteral("fuzz.jsonl"));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (log.size() > bytes.count('\n') + 1)
        __builtin_trap();
    for (const LogEntry& e : log)
        if (e.object.isEmpty() && e.kind != LogEntry::Kind::Other)
            __builtin_trap();
    return 0;
}
