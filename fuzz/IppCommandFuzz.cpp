// Fuzz target: the I++ DME server's side over arbitrary bytes. The bytes are
// fed to the line reader in two pieces; every line it hands back goes to the
// command parser. A parsed command, written out again, must parse to the same
// command and write out to the same line.
#include "ipp/IppProtocol.h"

#include <cstddef>
#include <cstdint>

using namespace Ipp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LineReader reader;
    const qsizetype half = bytes.size() / 2;
    reader.feed(bytes.left(half));
    for (int pass = 0; pass < 2; ++pass) {
        while (const auto line = reader.next()) {
            if (line->overlong)
                continue;
            LineFault fault;
            const auto cmd = ParseCommand(line->text, &fault);
            if (!cmd) {
                if (fault.code == 0)
                    __builtin_trap();
                continue;
            }
            const QByteArray written = cmd->toLine();
            LineFault again;
            const auto back = ParseCommand(written.chopped(2), &again);
            if (!back || back->tag != cmd->tag || back->name != cmd->name ||
                !(back->args == cmd->args) || back->toLine() != written)
                __builtin_trap();
        }
        reader.feed(bytes.mid(half));
    }
    return 0;
}
