// rcderive: makes the string table of a regional variant, or of the
// pseudo-language, from the table of its language, so that each language has
// one source and its variants are built from it.
//
//   rcderive RULES BASE.rc OUT.rc
//
// RULES is a text file, one rule a line ("#" starts a comment):
//   from CODE               the language whose tables the variant is made from
//   include FILE            the rules of FILE (beside RULES), for rules shared
//                           by several variants
//   language 0xPP 0xSS      the LANGUAGE (primary, sub) written into OUT.rc
//   word FROM TO            every whole word FROM becomes TO (case-sensitive)
//   text FROM TO            every FROM becomes TO, inside words too
//   pseudo                  the pseudo-language: every text marked at both
//                           ends, its letters replaced by accented look-alikes
//                           and lengthened by about 40 %
// In FROM and TO, \uXXXX stands for that character (a no-break space: \u00A0)
// and \s for a space. Words and texts are replaced in rule order. Placeholders (%0%..%9%), "@",
// escapes (\n) and doubled quotes are never changed. Only the table's entries
// change; every other line of BASE.rc is copied.
// Plain standard C++: it runs at build time, before anything else is built.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rules {
    std::string language; // "0x09, 0x02"
    std::vector<std::pair<std::string, std::string>> words;
    std::vector<std::pair<std::string, std::string>> texts;
    bool pseudo = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "rcderive: " << message << "\n";
    std::exit(1);
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Decodes \uXXXX and \s in a rule's word.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 's') {
            out += ' ';
            ++i;
        } else if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
            const unsigned long c = std::stoul(s.substr(i + 2, 4), nullptr, 16);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            i += 5;
        } else {
            out += s[i];
        }
    }
    return out;
}

void readRules(const std::string& path, Rules& rules) {
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "from") {
            continue; // read by the build
        } else if (keyword == "include") {
            std::string file;
            if (!(words >> file))
                fail(where + "include needs a file");
            const auto slash = path.find_last_of('/');
            readRules(slash == std::string::npos ? file : path.substr(0, slash + 1) + file, rules);
        } else if (keyword == "language") {
            std::string primary, sub;
            if (!(words >> primary >> sub))
                fail(where + "language needs two numbers");
            rules.language = primary + ", " + sub;
        } else if (keyword == "word" || keyword == "text") {
            std::string from, to;
            if (!(words >> from >> to))
                fail(where + keyword + " needs two words");
            (keyword == "word" ? rules.words : rules.texts)
                .emplace_back(unescape(from), unescape(to));
        } else if (keyword == "pseudo") {
            rules.pseudo = true;
        } else {
            fail(where + "unknown rule \"" + keyword + "\"");
        }
    }
}

// One piece of an .rc string: a character (one UTF-8 sequence), an escape
// ("\n", """"), a placeholder ("%3%") or "@".
struct Piece {
    std::string bytes;
    bool letter = false; // a letter or digit (any non-ASCII character counts)
    bool fixed = false;  // never changed: escapes, placeholders, "@"
};

std::vector<Piece> split(const std::string& s) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 1 < s.size()) {
            pieces.push_back({s.substr(i, 2), false, true});
            i += 2;
        } else if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
            pieces.push_back({"\"\"", false, true});
            i += 2;
        } else if (c == '%' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9' &&
                   s[i + 2] == '%') {
            pieces.push_back({s.substr(i, 3), false, true});
            i += 3;
        } else if (c == '@') {
            pieces.push_back({"@", false, true});
            ++i;
        } else {
            size_t len = 1;
            if (c >= 0xF0)
                len = 4;
            else if (c >= 0xE0)
                len = 3;
            else if (c >= 0xC0)
                len = 2;
            const bool alnum = c >= 0x80 || std::isalnum(c);
            pieces.push_back({s.substr(i, len), alnum, false});
            i += len;
        }
    }
    return pieces;
}

// Replaces every whole word `from` (a run of letters not inside a longer one).
std::string replaceWord(const std::string& text, const std::string& from, const std::string& to) {
    const std::vector<Piece> pieces = split(text);
    const std::vector<Piece> word = split(from);
    std::string out;
    for (size_t i = 0; i < pieces.size();) {
        bool match = i + word.size() <= pieces.size() && (i == 0 || !pieces[i - 1].letter);
        for (size_t k = 0; match && k < word.size(); ++k)
            match = pieces[i + k].bytes == word[k].bytes && !pieces[i + k].fixed;
        if (match && i + word.size() < pieces.size() && pieces[i + word.size()].letter)
            match = false;
        if (match) {
            out += to;
            i += word.size();
        } else {
            out += pieces[i++].bytes;
        }
    }
    return out;
}

std::string replaceText(const std::string& text, const std::string& from, const std::string& to) {
    const std::vector<Piece> pieces = split(text);
    const std::vector<Piece> find = split(from);
    std::string out;
    for (size_t i = 0; i < pieces.size();) {
        bool match = i + find.size() <= pieces.size();
        for (size_t k = 0; match && k < find.size(); ++k)
            match = pieces[i + k].bytes == find[k].bytes && !pieces[i + k].fixed;
        if (match) {
            out += to;
            i += find.size();
        } else {
            out += pieces[i++].bytes;
        }
    }
    return out;
}

// The accented look-alike of an ASCII letter.
std::string lookAlike(char c) {
    static const char* const lower[26] = {"å", "ƀ", "ç", "ď", "é", "ƒ", "ĝ", "ĥ", "î",
                                          "ĵ", "ķ", "ľ", "ḿ", "ñ", "ö", "þ", "ǫ", "ŕ",
                                          "š", "ţ", "ü", "ṽ", "ŵ", "ẋ", "ý", "ž"};
    static const char* const upper[26] = {"Å", "Ḃ", "Ç", "Ď", "É", "Ƒ", "Ĝ", "Ĥ", "Î",
                                          "Ĵ", "Ķ", "Ľ", "Ṁ", "Ñ", "Ö", "Þ", "Ǫ", "Ŕ",
                                          "Š", "Ţ", "Ü", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž"};
    if (c >= 'a' && c <= 'z')
        return lower[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return upper[c - 'A'];
    return std::string(1, c);
}

// The pseudo-language's text: "«" + look-alikes + padding + "»". The markers
// and the padding together add about 40 % to the length.
std::string pseudo(const std::string& text) {
    static const std::string filler = " ľöŕéḿ îþšüḿ ďöľöŕ šîţ åḿéţ çöñšéçţéţüŕ åďîþîšçîñĝ éľîţ";
    const std::vector<Piece> pieces = split(text);
    std::string out = "«";
    for (const Piece& p : pieces)
        out += p.bytes.size() == 1 && !p.fixed ? lookAlike(p.bytes[0]) : p.bytes;
    // The length the text has once loaded: a placeholder is three characters.
    long length = 0;
    for (const Piece& p : pieces)
        length += p.fixed && p.bytes.size() == 3 && p.bytes[0] == '%' ? 3 : 1;
    const long added = std::lround(0.4 * static_cast<double>(length));
    const std::vector<Piece> pad = split(filler);
    for (long i = 0; i < added - 2; ++i) {
        const std::string& c = pad[static_cast<size_t>(i) % pad.size()].bytes;
        out += c == " " && i == added - 3 ? "ŀ" : c; // no space before the end marker
    }
    return out + "»";
}

std::string derive(const std::string& text, const Rules& rules) {
    std::string s = text;
    for (const auto& [from, to] : rules.words)
        s = replaceWord(s, from, to);
    for (const auto& [from, to] : rules.texts)
        s = replaceText(s, from, to);
    return rules.pseudo ? pseudo(s) : s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: rcderive RULES BASE.rc OUT.rc\n";
        return 2;
    }
    Rules rules;
    readRules(argv[1], rules);
    std::ifstream in(argv[2]);
    if (!in)
        fail(std::string("cannot read ") + argv[2]);
    std::ostringstream out;
    out << "// Generated by rcderive from " << argv[2] << " with " << argv[1] << ". Do not edit.\n";
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.rfind("//", 0) == 0)
            continue;
        if (t.rfind("LANGUAGE", 0) == 0 && !rules.language.empty()) {
            out << "LANGUAGE " << rules.language << "\n";
            continue;
        }
        if (t == "BEGIN")
            inTable = true;
        else if (t == "END")
            inTable = false;
        if (inTable && !t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
            const size_t q = t.find('"');
            if (q == std::string::npos || t.back() != '"' || q + 1 >= t.size())
                fail(std::string(argv[2]) + ": entry without a quoted text: " + t);
            const long number = std::stol(t.substr(0, q));
            out << "    " << number << " \"" << derive(t.substr(q + 1, t.size() - q - 2), rules)
                << "\"\n";
            continue;
        }
        out << line << "\n";
    }
    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file)
        fail(std::string("cannot write ") + argv[3]);
    return 0;
}
