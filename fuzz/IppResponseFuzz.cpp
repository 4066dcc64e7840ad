// Fuzz target: the I++ DME client's side over arbitrary bytes. Every whole
// line goes to the response parser; a parsed response, written out again,
// must parse to the same response and write out to the same line. Every
// number read, written again by the one number formatter, must keep to the
// standard's number rule and read back to 15 significant digits.
#include "ipp/IppProtocol.h"
#include "tests/ipp/IppGrammar.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace Ipp;

namespace {

void checkNumbers(const QList<Term>& terms) {
    for (const Term& t : terms) {
        if (t.kind == Term::Kind::Number && std::isfinite(t.number)) {
            const QByteArray text = FormatNumber(t.number);
            if (!IppGrammar::isNumber(text))
                __builtin_trap();
            const double back = text.toDouble();
            // 15 significant digits, or 16 less an exponent's digits.
            if (!(std::fabs(back - t.number) <= 5e-13 * std::fabs(t.number) + 5e-324))
                __builtin_trap();
        }
        checkNumbers(t.args);
    }
}

} // namespace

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
        checkNumbers(r->data);
    }
    return 0;
}
