/*
 * Parses .reg text into a RegistryKey tree and prints a tree back as .reg text. ApplyRegFile
 * limits the size and then runs a Reader. The Reader decodes the bytes, checks the header line and
 * hands each later line to section, value or comment handling. A section line sets current, the
 * key that later value and access lines change; a faulty or deleted section clears it, so those
 * lines are reported instead of applied. roots() maps root names to paths below top. WriteRegFile
 * walks the tree depth first and writes each value in the quoted, dword or hex form.
 */
#include "platform/RegFile.h"

#include "platform/CodePage.h"
#include "platform/RegistryStore.h"

#include <QStringDecoder>
#include <QStringView>
#include <QtEndian>

namespace Registry {

namespace {
const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeader4 = QStringLiteral("REGEDIT4");

// The byte-order marks are tried first and stripped. Then comes UTF-8 if it decodes without error,
// which takes in pure ASCII, and otherwise the code page.
QString decodeText(const QByteArray& bytes) {
    auto has = [&](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < qsizetype(bom.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };
    if (has({0xFF, 0xFE}))
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    if (has({0xFE, 0xFF}))
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    if (has({0xEF, 0xBB, 0xBF}))
        return QStringDecoder(QStringConverter::Utf8).decode(bytes.mid(3));
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return CodePage::Decode(bytes);
}

// Each UTF-16 unit becomes two little-endian bytes, with no terminator: "ab" gives 61 00 62 00.
QByteArray utf16Bytes(const QString& text) {
    QByteArray data;
    data.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), data.data() + 2 * i);
    return data;
}

struct Root {
    const char* full;
    const char* shortName;
    // HKEY_CLASSES_ROOT maps to three names, so its keys are kept under
    // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    QStringList path; // below the top key
};

const QList<Root>& roots() {
    static const QList<Root> list = {
        {"HKEY_LOCAL_MACHINE", "HKLM", {QStringLiteral("HKEY_LOCAL_MACHINE")}},
        {"HKEY_CLASSES_ROOT",
         "HKCR",
         {QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("SOFTWARE"),
          QStringLiteral("Classes")}},
        {"HKEY_CURRENT_USER", "HKCU", {QStringLiteral("HKEY_CURRENT_USER")}},
        {"HKEY_USERS", "HKU", {QStringLiteral("HKEY_USERS")}},
        {"HKEY_CURRENT_CONFIG", "HKCC", {QStringLiteral("HKEY_CURRENT_CONFIG")}},
    };
    return list;
}

// "ROOT\a\b" as names below the top key; an empty list for a bad path.
QStringList keyNames(const QString& path, QString& error) {
    // "HKCU\Software\x" splits into root "HKCU" and rest "Software\x", and gives
    // ["HKEY_CURRENT_USER","Software","x"].
    const qsizetype slash = path.indexOf(u'\\');
    const QString rootName = slash < 0 ? path : path.left(slash);
    const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
    for (const Root& root : roots()) {
        if (rootName.compare(QLatin1String(root.full), Qt::CaseInsensitive) != 0 &&
            rootName.compare(QLatin1String(root.shortName), Qt::CaseInsensitive) != 0)
            continue;
        QStringList names;
        // The depth counts names below the top key, so HKCR adds its SOFTWARE and Classes levels:
        // HKCR\a has depth 1 + 3 - 1 = 3.
        if (SplitKeyPath(rest, names) != ERROR_SUCCESS ||
            names.size() + root.path.size() - 1 > kMaxKeyDepth) {
            error = QStringLiteral("invalid key path");
            return {};
        }
        return root.path + names;
    }
    error = QStringLiteral("unknown root key \"%1\"").arg(rootName);
    return {};
}

// Reads a quoted text starting at line[pos] == '"'. Answers the position after
// the closing quote, or -1 when it is missing. "\\" and "\"" are escapes; any
// other backslash is kept as written (hand-edited paths).
qsizetype readQuoted(const QString& line, qsizetype pos, QString& text) {
    text.clear();
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"')
            return i + 1;
        // "a\\b" reads as a\b, while "C:\Temp" keeps its single backslash. A backslash right
        // before the last quote escapes it, which leaves the text unclosed.
        if (c == u'\\' && i + 1 < line.size() && (line[i + 1] == u'\\' || line[i + 1] == u'"')) {
            text += line[++i];
            continue;
        }
        text += c;
    }
    return -1;
}

bool isHexDigits(const QString& s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// "01,ff,..." as bytes; each byte one or two hexadecimal digits.
bool parseHexBytes(const QString& list, QByteArray& data) {
    data.clear();
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty())
        return true;
    const QStringList tokens = trimmed.split(u',');
    data.reserve(tokens.size());
    for (const QString& token : tokens) {
        const QString t = token.trimmed();
        // Each token must have one or two digits: "1,ff" gives 01 ff. An empty token, as in
        // "01,,02" or a trailing comma, fails.
        if (t.size() > 2 || !isHexDigits(t))
            return false;
        data.append(char(t.toUInt(nullptr, 16)));
    }
    return true;
}

class Reader {
public:
    Reader(const QByteArray& bytes, RegistryKey& top) : top(top) {
        // Lines are split on "\n" only. readLine strips the "\r", and readHex trims continuation
        // lines.
        lines = decodeText(bytes).split(u'\n');
    }

    QList<RegFileError> Run() {
        qsizetype first = 0;
        // Leading blank lines are skipped, and line numbers still count them.
        while (first < lines.size() && lines[first].trimmed().isEmpty())
            ++first;
        const QString header = first < lines.size() ? lines[first].trimmed() : QString();
        if (header == kHeader5) {
            ansi = false;
        } else if (header.compare(kHeader4, Qt::CaseInsensitive) == 0) {
            ansi = true;
        } else {
            // first + 1 is the 1-based header line, or one past the last line when every line is
            // blank.
            fail(int(first + 1), QStringLiteral("not a registry file (first line \"%1\" or \"%2\")")
                                     .arg(kHeader5, kHeader4));
            return errors;
        }
        // index is a member so that readHex can consume continuation lines and fail() can report
        // the current line.
        for (index = first + 1; index < lines.size(); ++index)
            readLine(lines[index]);
        return errors;
    }

private:
    void fail(int line, const QString& message) { errors.append({line, message}); }
    void fail(const QString& message) { fail(int(index + 1), message); }

    void readLine(QString line) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            return;
        if (trimmed.startsWith(u';')) {
            readComment(trimmed);
            return;
        }
        if (trimmed.startsWith(u'[')) {
            readSection(trimmed);
            return;
        }
        if (trimmed.startsWith(u'"') || trimmed.startsWith(u'@')) {
            readValue(trimmed);
            return;
        }
        fail(QStringLiteral("unrecognised line"));
    }

    void readComment(const QString& line) {
        static const QString marker = QStringLiteral(";@access=");
        if (!line.startsWith(marker, Qt::CaseInsensitive))
            return;
        // Both the marker and the word ignore case: ";@ACCESS= Read" sets ReadOnly.
        const QString what = line.mid(marker.size()).trimmed().toLower();
        KeyAccess access;
        if (what == u"full")
            access = KeyAccess::Full;
        else if (what == u"read")
            access = KeyAccess::ReadOnly;
        else if (what == u"none")
            access = KeyAccess::None;
        else
            return fail(QStringLiteral("unknown access \"%1\"").arg(what));
        // current is null before the first section and after a faulty or deleted one.
        if (!current)
            return fail(QStringLiteral("access marker outside a key"));
        current->access = access;
    }

    void readSection(const QString& line) {
        // current is cleared first, so every failure below leaves later values without a key.
        current = nullptr;
        const qsizetype close = line.lastIndexOf(u']');
        // "]" must be the last character, so "[HKCU\a] x" is rejected.
        if (close < 0 || close != line.size() - 1)
            return fail(QStringLiteral("section without closing \"]\""));
        const bool remove = line.startsWith(QStringLiteral("[-"));
        // "[-HKCU\a]" gives the path "HKCU\a" without the minus.
        const QString path = line.mid(remove ? 2 : 1, close - (remove ? 2 : 1));
        QString error;
        const QStringList names = keyNames(path, error);
        if (names.isEmpty())
            return fail(error);
        if (remove) {
            // Only keys below a root go ("[-HKEY_CLASSES_ROOT]" names one too).
            const qsizetype slash = path.indexOf(u'\\');
            QStringList below;
            if (slash >= 0)
                SplitKeyPath(path.mid(slash + 1), below);
            if (below.isEmpty())
                return fail(QStringLiteral("a root key cannot be deleted"));
            RegistryKey* parent = &top;
            // The walk goes down to the parent without creating keys. A missing ancestor leaves
            // nothing to remove, and that is not an error.
            for (qsizetype i = 0; parent && i + 1 < names.size(); ++i)
                parent = parent->Subkey(names[i]);
            if (parent)
                parent->RemoveSubkey(names.last());
            return;
        }
        RegistryKey* key = &top;
        for (const QString& name : names)
            key = &key->AddSubkey(name);
        current = key;
    }

    void readValue(const QString& line) {
        QString name;
        // pos 1 skips the "@" of the default value, whose name stays empty.
        qsizetype pos = 1;
        if (line[0] == u'"') {
            pos = readQuoted(line, 0, name);
            if (pos < 0)
                return fail(QStringLiteral("value name without closing quote"));
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            return fail(QStringLiteral("\"=\" missing after the value name"));
        ++pos;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        // The name is checked after the "=" syntax, so a missing "=" is reported first.
        if (!IsValidValueName(name))
            return fail(QStringLiteral("invalid value name"));

        quint32 type = REG_SZ;
        QByteArray data;
        const QString rest = line.mid(pos);
        // The value data is exactly "-", which deletes the value.
        if (rest == u"-") {
            if (!current)
                return fail(QStringLiteral("value outside a key"));
            current->RemoveValue(name);
            return;
        }
        if (rest.startsWith(u'"')) {
            QString text;
            const qsizetype end = readQuoted(rest, 0, text);
            if (end < 0)
                return fail(QStringLiteral("text without closing quote"));
            // Anything after the closing quote is refused, a trailing comment included.
            if (!rest.mid(end).trimmed().isEmpty())
                return fail(QStringLiteral("characters after the closing quote"));
            data = utf16Bytes(text);
            // Text is stored as UTF-16LE with a two-byte NUL terminator: "ab" gives 61 00 62 00 00
            // 00.
            data.append(2, '\0');
        } else if (rest.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)) {
            const QString digits = rest.mid(6).trimmed();
            // "dword:1" gives 01 00 00 00. Nine digits, or none, fail.
            if (!isHexDigits(digits) || digits.size() > 8)
                return fail(QStringLiteral("dword needs one to eight hexadecimal digits"));
            type = REG_DWORD;
            data.resize(4);
            qToLittleEndian<quint32>(digits.toUInt(nullptr, 16), data.data());
        } else if (rest.startsWith(QStringLiteral("hex"), Qt::CaseInsensitive)) {
            // readHex reports its own errors, so nothing more is reported here.
            if (!readHex(rest.mid(3), type, data))
                return;
        } else {
            return fail(QStringLiteral("unrecognised value data"));
        }
        // current is checked only after parsing. A value outside a key still gets its syntax
        // checked and its continuation lines consumed.
        if (!current)
            return fail(QStringLiteral("value outside a key"));
        current->SetValue(name, type, data);
    }

    // After "hex": ":" bytes or "(type):" bytes, continued over lines ending in "\".
    bool readHex(QString rest, quint32& type, QByteArray& data) {
        // The line number is taken before continuation lines move index, so errors name the
        // value's first line.
        const int line = int(index + 1);
        type = REG_BINARY;
        if (rest.startsWith(u'(')) {
            const qsizetype close = rest.indexOf(u')');
            // Without ")" the digits are empty and fail the check below.
            const QString digits = close < 0 ? QString() : rest.mid(1, close - 1);
            if (!isHexDigits(digits) || digits.size() > 8) {
                fail(line, QStringLiteral("hex type needs one to eight hexadecimal digits"));
                return false;
            }
            // "hex(7):00" sets type 7 and leaves ":00" to parse.
            type = digits.toUInt(nullptr, 16);
            rest = rest.mid(close + 1);
        }
        if (!rest.startsWith(u':')) {
            fail(line, QStringLiteral("\":\" missing after hex"));
            return false;
        }
        QString list = rest.mid(1).trimmed();
        // Each trailing "\" is dropped, and the next line's trimmed text is joined onto the byte
        // list.
        while (list.endsWith(u'\\')) {
            list.chop(1);
            if (index + 1 >= lines.size()) {
                fail(line, QStringLiteral("continued hex data at the end of the file"));
                return false;
            }
            // A section line is never hex data: the continuation ends before
            // it, and the section is read as such.
            const QString next = lines[index + 1].trimmed();
            if (next.startsWith(u'[')) {
                fail(line, QStringLiteral("continued hex data ends at a section line"));
                return false;
            }
            // index moves past the consumed line, so Run's loop does not read it again.
            ++index;
            list += next;
        }
        if (!parseHexBytes(list, data)) {
            fail(line, QStringLiteral("bad hex data"));
            return false;
        }
        // A REGEDIT4 file holds string bytes in the code page. They are turned into the UTF-16LE
        // units that text values hold.
        if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
            data = utf16Bytes(CodePage::Decode(data));
        return true;
    }

    RegistryKey& top;
    QStringList lines;
    qsizetype index = 0;
    bool ansi = false;
    RegistryKey* current = nullptr;
    QList<RegFileError> errors;
};

// ---- Writing ----

QString quoted(const QString& text) {
    // This is the inverse of readQuoted: every backslash and quote gets a backslash before it.
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// The text of a REG_SZ value that reads back to the same bytes from "text"
// form: valid UTF-16, one terminating NUL, no other NUL, no line break.
bool plainText(const RegistryValue& value, QString& text) {
    const QByteArray& d = value.data;
    // The data must be REG_SZ, of even size and at least the two terminator bytes.
    if (value.type != REG_SZ || d.size() < 2 || d.size() % 2 != 0)
        return false;
    // The character count leaves out the terminator: 6 bytes give 2 characters.
    text.resize(d.size() / 2 - 1);
    if (qFromLittleEndian<quint16>(d.constData() + d.size() - 2) != 0)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = qFromLittleEndian<quint16>(d.constData() + 2 * i);
        // An embedded NUL or a line break would not read back from the quoted form, so hex is used
        // instead.
        if (u == 0 || u == u'\r' || u == u'\n')
            return false;
        text[i] = QChar(u);
    }
    // A lone surrogate fails here, and the value falls back to hex.
    return QStringView(text).isValidUtf16();
}

QString valueLine(const RegistryValue& value) {
    QString line = value.name.isEmpty() ? QStringLiteral("@") : quoted(value.name);
    line += u'=';
    QString text;
    if (plainText(value, text))
        return line + quoted(text);
    // Only data of exactly four bytes is written this way, as eight lowercase digits: 1 becomes
    // dword:00000001.
    if (value.type == REG_DWORD && value.data.size() == 4)
        return line + QStringLiteral("dword:%1")
                          .arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16,
                               QLatin1Char('0'));
    line += value.type == REG_BINARY ? QStringLiteral("hex:")
                                     : QStringLiteral("hex(%1):").arg(value.type, 0, 16);
    qsizetype column = line.size();
    for (qsizetype i = 0; i < value.data.size(); ++i) {
        const QString byte =
            QStringLiteral("%1").arg(uchar(value.data[i]), 2, 16, QLatin1Char('0'));
        if (i > 0) {
            // column counts the characters on the current output line. When four more would pass
            // 78, the line ends with ",\" and the next line starts with two spaces.
            if (column + 4 > 78) {
                line += QStringLiteral(",\\\n  ");
                column = 2;
            } else {
                line += u',';
                ++column;
            }
        }
        line += byte;
        column += 2;
    }
    return line;
}

void writeKey(const RegistryKey& key, const QString& path, QString& out) {
    // A key with no values, full access and some subkeys is left out, because its subkeys'
    // sections create it on read. A key with no values and no subkeys is written as an empty
    // section so that it survives.
    const bool implied =
        key.Values().isEmpty() && key.access == KeyAccess::Full && key.SubkeyCount() > 0;
    if (!implied) {
        out += u'[' + path + QStringLiteral("]\n");
        if (key.access == KeyAccess::ReadOnly)
            out += QStringLiteral(";@access=read\n");
        else if (key.access == KeyAccess::None)
            out += QStringLiteral(";@access=none\n");
        for (const RegistryValue& value : key.Values())
            out += valueLine(value) + u'\n';
        // A blank line follows each section.
        out += u'\n';
    }
    // The walk is depth first, so each parent comes before its subkeys, and paths are names joined
    // by "\".
    for (const RegistryKey* sub : key.Subkeys())
        writeKey(*sub, path + u'\\' + sub->name, out);
}
} // namespace

RegFileError RegFileSizeError(qint64 size) {
    return {0, QStringLiteral("the file holds %1 bytes, more than the %2 MiB a registry file may hold")
                   .arg(size)
                   .arg(kMaxRegFileSize / (1024 * 1024))};
}

QList<RegFileError> ApplyRegFile(const QByteArray& bytes, RegistryKey& top) {
    if (bytes.size() > kMaxRegFileSize)
        return {RegFileSizeError(bytes.size())};
    // Lines are applied as they are read, so earlier lines stay applied when later lines fail.
    return Reader(bytes, top).Run();
}

QByteArray WriteRegFile(const RegistryKey& top, RegFileEncoding encoding) {
    QString out = kHeader5 + QStringLiteral("\n\n");
    for (const RegistryKey* root : top.Subkeys()) {
        const bool empty = root->Values().isEmpty() && root->access == KeyAccess::Full;
        // Roots are written under their stored names, so HKCR content comes out under
        // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
        if (empty && root->SubkeyCount() == 0)
            continue; // a root exists without being written
        writeKey(*root, root->name, out);
    }
    if (encoding == RegFileEncoding::Utf8)
        return out.toUtf8();
    // Line ends turn into CRLF before encoding, and then the FF FE mark goes in front.
    out.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray bytes("\xFF\xFE", 2);
    return bytes + utf16Bytes(out);
}

} // namespace Registry
