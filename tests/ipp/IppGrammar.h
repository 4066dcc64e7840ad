#pragma once

// A recognizer of I++ DME lines written from the productions of the
// standard's syntax section (6.1.4.2), apart from ipp/IppProtocol's parser, so
// that what our formatters write is checked against the standard's text and
// not against our own reading of it. Strict where the productions are: blanks
// only before and after a comma and a left parenthesis and before a right
// one, at most 16 digits in a number, exponents of one to three digits.
//
// Three things the productions leave out and the standard's other sections
// use are taken as well, each marked below: the server's tag E0000 on a
// response, a property holding one string (Name(String), the answer to
// GetProp(Tool.Name())), and a data line of one string (the answer to
// EnumTools()).

#include <QByteArray>

namespace {

class IppGrammar {
public:
    static bool isCommand(const QByteArray& line) {
        IppGrammar g(line);
        return (g.tag() || g.eTag()) && g.lit(' ') && g.method() && g.end();
    }

    static bool isResponse(const QByteArray& line) {
        IppGrammar g(line);
        // Taken as well: ETag0, the server's tag for what answers no command.
        if (!(g.tag() || g.eTag() || g.eTag0()) || !g.lit(' '))
            return false;
        if (g.lit('&') || g.lit('%'))
            return g.end();
        if (g.lit('#'))
            return g.lit(' ') && g.dataData();
        return g.lit('!') && g.lit(' ') && g.word("Error") && g.sLeftParenS() && g.num() &&
               g.sCommaS() && g.unsInt() && g.sCommaS() && g.string() && g.sCommaS() &&
               g.string() && g.sRightParen() && g.end();
    }

    static bool isNumber(const QByteArray& text) {
        IppGrammar g(text);
        return g.number() && g.end();
    }

private:
    explicit IppGrammar(const QByteArray& text) : s(text) {}

    bool end() const { return i == s.size(); }
    bool at(char c) const { return i < s.size() && s[i] == c; }
    bool lit(char c) {
        if (!at(c))
            return false;
        ++i;
        return true;
    }
    bool word(const char* w) {
        const qsizetype from = i;
        for (; *w; ++w)
            if (!lit(*w)) {
                i = from;
                return false;
            }
        return true;
    }
    void blanks() {
        while (lit(' ')) {
        }
    }
    bool num() {
        if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            return true;
        }
        return false;
    }
    bool alp() {
        if (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
            ++i;
            return true;
        }
        return false;
    }
    // Char: a blank to a tilde, no double quote.
    bool chr() {
        if (i < s.size() && s[i] >= ' ' && s[i] <= '~' && s[i] != '"') {
            ++i;
            return true;
        }
        return false;
    }
    bool string() {
        const qsizetype from = i;
        if (lit('"') && chr()) {
            while (chr()) {
            }
            if (lit('"'))
                return true;
        }
        i = from;
        return false;
    }
    bool basicName() {
        if (!alp())
            return false;
        while (alp() || num()) {
        }
        return true;
    }
    bool name() {
        if (!basicName())
            return false;
        for (;;) {
            const qsizetype from = i;
            if (lit('.') && basicName())
                continue;
            i = from;
            return true;
        }
    }
    bool unsInt() {
        const qsizetype from = i;
        if (num() && num() && num() && num())
            return true;
        i = from;
        return false;
    }
    // Tag: five digits but 00000.
    bool tag() {
        const qsizetype from = i;
        if (num() && unsInt() && s.mid(from, 5) != "00000")
            return true;
        i = from;
        return false;
    }
    bool eTag() {
        const qsizetype from = i;
        if (lit('E') && unsInt() && s.mid(from, 5) != "E0000")
            return true;
        i = from;
        return false;
    }
    bool eTag0() { return word("E0000"); }
    // Number, at most 16 digits in all, the exponent's included.
    bool number() {
        const qsizetype from = i;
        int digits = 0;
        auto run = [&] {
            while (num())
                ++digits;
        };
        if (!lit('+'))
            lit('-');
        if (num()) {
            ++digits;
            run();
            lit('.');
            run();
        } else if (lit('.') && num()) {
            ++digits;
            run();
        } else {
            i = from;
            return false;
        }
        const qsizetype beforeExponent = i;
        if (lit('E') || lit('e')) {
            if (!lit('+'))
                lit('-');
            int n = 0;
            while (n < 3 && num())
                ++n;
            if (n == 0)
                i = beforeExponent;
            digits += n;
        }
        if (digits > 16) {
            i = from;
            return false;
        }
        return true;
    }
    // The character c with the blanks the syntax allows around it.
    bool spaced(char c, bool blanksAfter) {
        const qsizetype from = i;
        blanks();
        if (!lit(c)) {
            i = from;
            return false;
        }
        if (blanksAfter)
            blanks();
        return true;
    }
    bool sCommaS() { return spaced(',', true); }
    bool sLeftParenS() { return spaced('(', true); }
    bool sRightParen() { return spaced(')', false); }
    // Property: Name ( numbers ); taken as well: Name ( one string ).
    bool property() {
        return restoring([&] {
            return name() && sLeftParenS() &&
                   (listOf([&] { return number(); }) || string() || true) && sRightParen();
        });
    }
    bool argument() { return string() || number() || property() || eTag() || basicName(); }
    bool method() {
        return restoring([&] {
            return basicName() && sLeftParenS() && (listOf([&] { return argument(); }) || true) &&
                   sRightParen();
        });
    }
    // A parse that leaves the position where it was when it fails.
    template <typename Parse> bool restoring(Parse parse) {
        const qsizetype from = i;
        if (parse())
            return true;
        i = from;
        return false;
    }
    // One alternative of DataData, to the end of the line.
    template <typename Parse> bool whole(Parse parse) {
        return restoring([&] { return parse() && end(); });
    }
    template <typename Item> bool listOf(Item item) {
        if (!item())
            return false;
        for (;;) {
            const qsizetype before = i;
            if (sCommaS() && item())
                continue;
            i = before;
            return true;
        }
    }
    bool dataData() {
        return whole([&] { return listOf([&] { return number(); }); }) ||
               whole([&] { return string() && sCommaS() && string(); }) ||
               whole([&] { return method(); }) ||
               whole([&] { return listOf([&] { return property(); }); }) ||
               // Taken as well: one string.
               whole([&] { return string(); });
    }

    const QByteArray& s;
    qsizetype i = 0;
};

} // namespace
