// Fuzz target: the I++ DME client's side over arbitrary bytes. Every whole
// line goes to the response parser; a parsed response, written out again,
// must parse to the same response and write out to the same line.
#include "ipp/IppProtocol.h"

#include <cstddef>
#include <cstdint>

using namespace Ipp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LineReader reader;
    reader.feed(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    reader.feed("\n");
    while (const auto line = reader.next()) {
        if (line->overlong)
            continue;
        QString why;
        const auto r = ParseResponse(line->text, &why);
        if (!r) {
            if (why.isEmpty())
                __builtin_trap();
            continue;
        }
        const QByteArray written = r->toLine();
        const auto back = ParseResponse(written.chopped(2), &why);
        if (!back || back->tag != r->tag || back->kind != r->kind || !(back->data == r->data) ||
            back->error != r->error || back->toLine() != written)
            __builtin_trap();
    }
    return 0;
}
