// morvane-reg: the registry store's own command-line tool. Keys are written
// below the maker's root ("Common") or in full ("HKLM\SOFTWARE\Brennholt\Common",
// "HKEY_CURRENT_USER\..."); the store is the one every program uses
// (MORVANE_REGISTRY). Exit status: 0 done, 1 refused (missing key or value,
// access denied, faulty file, a store that cannot be written), 2 bad usage.
#include "Program.h"
#include "platform/FileRegistryStore.h"
#include "platform/RegFile.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Registry;

namespace {
// Printed to stdout when help is asked for, and to stderr on bad usage (status 2), both from run
// and from main's Failure handler.
constexpr char kUsage[] =
    "Usage: morvane-reg query KEY [/v NAME]\n"
    "       morvane-reg add KEY [/v NAME] [/t TYPE] [/d DATA] [/f]\n"
    "       morvane-reg delete KEY [/v NAME] [/f]\n"
    "       morvane-reg import FILE.reg\n"
    "       morvane-reg export KEY FILE.reg [/y] [/utf8]\n"
    "KEY: below HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt (\"Common\"), or in full\n"
    "(\"HKLM\\SOFTWARE\\Brennholt\\Common\"). TYPE: REG_SZ (default), REG_EXPAND_SZ,\n"
    "REG_MULTI_SZ (DATA's items separated by \\0), REG_DWORD, REG_QWORD (decimal or 0x\n"
    "hexadecimal), REG_BINARY (hexadecimal digits), REG_NONE. The store is the folder\n"
    "named by MORVANE_REGISTRY.\n";
// Names that start with no root spelling are joined below this path under HKEY_LOCAL_MACHINE;
// parseKey uses it alone for an empty name and as a prefix otherwise.
const QString kMakerRoot = QStringLiteral("SOFTWARE\\Brennholt");

// Thrown by refuse and caught only in main, which prints the message and exits with status; status
// 2 also prints the usage text.
struct Failure {
    int status;
    QString message;
};

// Every error path unwinds to main through this exception, so scoped OpenKey objects close their
// keys on the way out.
[[noreturn]] void refuse(const QString& message, int status = 1) {
    throw Failure{status, message};
}

// Writes the text as UTF-8 bytes, not in the local encoding; main flushes stdout at the end and
// turns a failed flush into status 1.
void print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// One predefined root: its long and short spellings, both matched case-insensitively by parseKey,
// and the handle passed to the store.
struct Root {
    const char* full;
    const char* shortName;
    HKEY key;
};
// kRoots[0], HKEY_LOCAL_MACHINE, is the root given to every name that does not start with a root
// spelling.
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
};

// A key as the user wrote it: its root and the path below it.
struct KeyName {
    // Points into kRoots; parseKey always sets it, and Full dereferences it.
    const Root* root = nullptr;
    QString path;
    // Example: root HKLM with path "SOFTWARE\Brennholt\Common" gives
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Brennholt\Common"; an empty path gives the root's long name
    // alone.
    QString Full() const {
        return QLatin1String(root->full) + (path.isEmpty() ? QString() : u'\\' + path);
    }
};

// Example: "hkcu\Software\" loses its trailing backslash and matches HKCU, giving path "Software";
// "Common" matches no root and becomes HKLM with path "SOFTWARE\Brennholt\Common".
KeyName parseKey(QString text) {
    text.replace(u'/', u'\\'); // never a separator of ours; refused by the store below
    // Trailing separators would leave an empty last component; "HKLM\\" becomes "HKLM", the root
    // itself with an empty path.
    while (text.endsWith(u'\\'))
        text.chop(1);
    const qsizetype slash = text.indexOf(u'\\');
    const QString first = slash < 0 ? text : text.left(slash);
    for (const Root& root : kRoots)
        if (first.compare(QLatin1String(root.full), Qt::CaseInsensitive) == 0 ||
            first.compare(QLatin1String(root.shortName), Qt::CaseInsensitive) == 0)
            return {&root, slash < 0 ? QString() : text.mid(slash + 1)};
    // An empty name, or one made only of separators, names the maker's root itself.
    if (text.isEmpty())
        return {&kRoots[0], kMakerRoot};
    return {&kRoots[0], kMakerRoot + u'\\' + text};
}

// Turns the store's status codes into the words shown after a key or value name; any other code
// appears as its decimal number.
QString describe(qint32 status) {
    switch (status) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("not found");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("access denied");
    case ERROR_BAD_PATHNAME:
        return QStringLiteral("not a valid key path");
    case ERROR_BADDB:
        return QStringLiteral("the store's file has faulty lines and is never overwritten");
    case ERROR_WRITE_FAULT:
        return QStringLiteral("the store cannot be written");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("not a valid value name");
    default:
        return QStringLiteral("error %1").arg(status);
    }
}

// An open key, closed at the end of its scope.
class OpenKey {
public:
    // Creates the key when create is set, otherwise only opens it; a failure throws from the
    // constructor, so the destructor never runs for a key that was not opened.
    OpenKey(RegistryStore& store, const KeyName& name, quint32 access, bool create)
        : store(store) {
        const qint32 status =
            create ? store.CreateKey(name.root->key, name.path, access, key)
                   : store.OpenKey(name.root->key, name.path, access, key);
        if (status != ERROR_SUCCESS)
            refuse(QStringLiteral("%1: %2").arg(name.Full(), describe(status)));
    }
    // Also runs during unwinding from refuse, so an opened key is closed however the command ends.
    ~OpenKey() { store.CloseKey(key); }
    // Copies are barred because two copies would close the same key twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY key = 0;

private:
    RegistryStore& store;
};

// "/v NAME", "/t TYPE", "/d DATA" and flags after the key.
struct Options {
    // An empty optional means the option was not given; value holding an empty string means the
    // default value, as /ve sets it.
    std::optional<QString> value, type, data;
    bool force = false, replace = false, utf8 = false;
};

// withData admits /t and /d (add only); withExport admits /y and /utf8 and shuts out /v, /ve and
// /f. Options match case-insensitively, and a repeated option overwrites the earlier one.
Options parseOptions(const QStringList& args, bool withData, bool withExport) {
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i].toLower();
        // Consumes the following argument as the option's value; an option standing last on the
        // line is a usage error with status 2.
        auto next = [&]() {
            if (i + 1 >= args.size())
                refuse(QStringLiteral("%1 needs a value").arg(args[i]), 2);
            return args[++i];
        };
        if (a == u"/v" && !withExport)
            o.value = next();
        else if (a == u"/ve" && !withExport)
            o.value = QString();
        else if (a == u"/t" && withData)
            o.type = next();
        else if (a == u"/d" && withData)
            o.data = next();
        else if (a == u"/f" && !withExport)
            o.force = true;
        else if (a == u"/y" && withExport)
            o.replace = true;
        else if (a == u"/utf8" && withExport)
            o.utf8 = true;
        else
            refuse(QStringLiteral("unknown option \"%1\"").arg(args[i]), 2);
    }
    return o;
}

// Types outside the seven named ones show as their hexadecimal number, so 0x14 gives "REG_0x14".
QString typeName(quint32 type) {
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("REG_0x%1").arg(type, 0, 16);
    }
}

// Reads little-endian 16-bit units; the division rounds down, so an odd trailing byte is dropped.
QString fromUtf16(const QByteArray& data) {
    QString text(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
    return text;
}

// Writes each UTF-16 code unit as two little-endian bytes, the inverse of fromUtf16.
QByteArray toUtf16(const QString& text) {
    QByteArray data(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), data.data() + 2 * i);
    return data;
}

// The data as one line: texts with control characters escaped, numbers in
// hexadecimal, bytes as hexadecimal digits.
QString shownData(quint32 type, const QByteArray& data) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        QString text = fromUtf16(data);
        // Terminating zeros are dropped so that only inner separators, as between REG_MULTI_SZ
        // items, show as "\0"; backslashes are doubled so a typed backslash stays distinguishable
        // from that escape.
        while (text.endsWith(QChar(0)))
            text.chop(1);
        QString out;
        // Example: the units a, tab, b, 0, c, 0, 0 show as "a\x09b\0c".
        for (QChar c : text) {
            if (c == u'\\')
                out += QStringLiteral("\\\\");
            else if (c.unicode() == 0)
                out += QStringLiteral("\\0");
            else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
        return out;
    }
    case REG_DWORD:
        // A DWORD of other than four bytes, a QWORD of other than eight, and every other type fall
        // through to the hexadecimal dump below.
        if (data.size() == 4)
            return QStringLiteral("0x%1").arg(qFromLittleEndian<quint32>(data.constData()), 0, 16);
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return QStringLiteral("0x%1").arg(qFromLittleEndian<quint64>(data.constData()), 0, 16);
        break;
    }
    // Example: the bytes 01 and AB show as "01AB"; empty data shows as an empty string.
    return QString::fromLatin1(data.toHex().toUpper());
}

// Parses the text by the type name, writes the type code through type and returns the bytes to
// store; bad text or an unknown type throws before add opens or creates anything.
QByteArray storedData(const QString& typeText, const QString& text, quint32& type) {
    const QString t = typeText.toUpper();
    // Accepts decimal or 0x-prefixed hexadecimal up to max, so "4294967296" and "0x100000000" are
    // both refused for REG_DWORD but taken for REG_QWORD.
    auto number = [&](quint64 max) {
        bool ok = false;
        const quint64 v = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                              ? text.mid(2).toULongLong(&ok, 16)
                              : text.toULongLong(&ok, 10);
        if (!ok || v > max)
            refuse(QStringLiteral("\"%1\" is not a %2").arg(text, t));
        return v;
    };
    if (t == u"REG_SZ" || t == u"REG_EXPAND_SZ") {
        type = t == u"REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        // Strings are stored as UTF-16LE plus a two-byte terminator, so "ab" becomes six bytes.
        return toUtf16(text) + QByteArray(2, '\0');
    }
    if (t == u"REG_MULTI_SZ") {
        type = REG_MULTI_SZ;
        QByteArray data;
        // Example: the text "a\0b" (a backslash and a zero typed literally) gives items "a" and
        // "b", stored as a, 0, b, 0 and a closing 0; empty items are skipped, so an empty text
        // stores only the closing terminator.
        for (const QString& item : text.split(QStringLiteral("\\0"), Qt::SkipEmptyParts))
            data += toUtf16(item) + QByteArray(2, '\0');
        return data + QByteArray(2, '\0');
    }
    if (t == u"REG_DWORD") {
        type = REG_DWORD;
        QByteArray data(4, '\0');
        qToLittleEndian<quint32>(quint32(number(0xFFFFFFFFu)), data.data());
        return data;
    }
    if (t == u"REG_QWORD") {
        type = REG_QWORD;
        QByteArray data(8, '\0');
        qToLittleEndian<quint64>(number(~quint64(0)), data.data());
        return data;
    }
    if (t == u"REG_BINARY" || t == u"REG_NONE") {
        type = t == u"REG_BINARY" ? REG_BINARY : REG_NONE;
        // Only whole bytes of ASCII hexadecimal digits pass: "ABC" is refused for its odd length,
        // and the isxdigit test is limited to code units below 128.
        if (text.size() % 2 != 0 ||
            !std::all_of(text.begin(), text.end(), [](QChar c) { return isxdigit(c.unicode()) && c.unicode() < 128; }))
            refuse(QStringLiteral("\"%1\" is not hexadecimal bytes").arg(text));
        return QByteArray::fromHex(text.toLatin1());
    }
    refuse(QStringLiteral("unknown type \"%1\"").arg(typeText), 2);
}

// The unnamed value is shown as "(Default)" in listings and messages.
QString valueLabel(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(Default)") : name;
}

// With /v it prints that one value; otherwise the key's full name, each value, then a blank line
// and each direct subkey's full name. Each enumeration stops at the first status other than
// success.
int query(RegistryStore& store, const KeyName& name, const Options& o) {
    const OpenKey key(store, name, KEY_READ, false);
    if (o.value) {
        quint32 type = 0;
        QByteArray data;
        const qint32 status = store.QueryValue(key.key, *o.value, type, data);
        if (status != ERROR_SUCCESS)
            refuse(QStringLiteral("%1: value \"%2\" %3")
                       .arg(name.Full(), valueLabel(*o.value), describe(status)));
        print(QStringLiteral("%1\n    %2    %3    %4\n")
                  .arg(name.Full(), valueLabel(*o.value), typeName(type), shownData(type, data)));
        return 0;
    }
    print(name.Full() + u'\n');
    QString valueName;
    quint32 type = 0;
    QByteArray data;
    for (quint32 i = 0; store.EnumValue(key.key, i, valueName, type, data) == ERROR_SUCCESS; ++i)
        print(QStringLiteral("    %1    %2    %3\n")
                  .arg(valueLabel(valueName), typeName(type), shownData(type, data)));
    QString sub;
    bool first = true;
    // The blank line comes before the first subkey only, so a key without subkeys ends right after
    // its values.
    for (quint32 i = 0; store.EnumKey(key.key, i, sub) == ERROR_SUCCESS; ++i) {
        if (first)
            print(QStringLiteral("\n"));
        first = false;
        print(name.Full() + u'\\' + sub + u'\n');
    }
    return 0;
}

// Without /v only the key is created; /t or /d without a value name is a usage error.
int add(RegistryStore& store, const KeyName& name, const Options& o) {
    if (!o.value && (o.type || o.data))
        refuse(QStringLiteral("/t and /d need /v NAME (or /ve)"), 2);
    // The data are checked before anything is created.
    quint32 type = REG_SZ;
    // REG_SZ and an empty text are the defaults, so "add KEY /v X" writes an empty string value.
    const QByteArray data = storedData(o.type.value_or(QStringLiteral("REG_SZ")),
                                       o.data.value_or(QString()), type);
    const OpenKey key(store, name, KEY_READ | KEY_WRITE, true);
    // With no value name the created key is the whole result; the handle still closes when key
    // leaves scope.
    if (!o.value)
        return 0; // the key alone
    const qint32 status = store.SetValue(key.key, *o.value, type, data);
    if (status != ERROR_SUCCESS)
        refuse(QStringLiteral("%1: value \"%2\" cannot be written: %3")
                   .arg(name.Full(), valueLabel(*o.value), describe(status)));
    return 0;
}

// Deletes every subkey of key, deepest first.
void deleteBelow(RegistryStore& store, HKEY key, const QString& shown) {
    // Names are gathered before anything is deleted, so the indexes EnumKey walks are not shifted
    // by the deletions; each child is then emptied recursively before DeleteKey removes it from
    // its parent.
    QStringList names;
    QString sub;
    for (quint32 i = 0; store.EnumKey(key, i, sub) == ERROR_SUCCESS; ++i)
        names << sub;
    for (const QString& n : names) {
        HKEY child = 0;
        const qint32 opened = store.OpenKey(key, n, KEY_ALL_ACCESS, child);
        if (opened != ERROR_SUCCESS)
            refuse(QStringLiteral("%1\\%2: %3").arg(shown, n, describe(opened)));
        // The child handle is not held by an OpenKey, so it is closed here before the exception
        // goes on.
        try {
            deleteBelow(store, child, shown + u'\\' + n);
        } catch (...) {
            store.CloseKey(child);
            throw;
        }
        store.CloseKey(child);
        const qint32 status = store.DeleteKey(key, n);
        if (status != ERROR_SUCCESS)
            refuse(QStringLiteral("%1\\%2 cannot be deleted: %3").arg(shown, n, describe(status)));
    }
}

// With /v one value is deleted and the key stays; otherwise the key is deleted with its whole
// subtree.
int remove(RegistryStore& store, const KeyName& name, const Options& o) {
    if (o.value) {
        const OpenKey key(store, name, KEY_READ | KEY_WRITE, false);
        const qint32 status = store.DeleteValue(key.key, *o.value);
        if (status != ERROR_SUCCESS)
            refuse(QStringLiteral("%1: value \"%2\" cannot be deleted: %3")
                       .arg(name.Full(), valueLabel(*o.value), describe(status)));
        return 0;
    }
    // An empty path means a root such as "HKLM", which is refused before anything below it is
    // touched.
    if (name.path.isEmpty())
        refuse(QStringLiteral("%1: a root key cannot be deleted").arg(name.Full()));
    {
        // The scope closes this handle before DeleteKey removes the key itself, relative to its
        // root.
        const OpenKey key(store, name, KEY_ALL_ACCESS, false);
        deleteBelow(store, key.key, name.Full());
    }
    const qint32 status = store.DeleteKey(name.root->key, name.path);
    if (status != ERROR_SUCCESS)
        refuse(QStringLiteral("%1 cannot be deleted: %2").arg(name.Full(), describe(status)));
    return 0;
}

// The bytes of a regular file no larger than the registry file cap. Opening
// never waits on a FIFO.
QByteArray readRegFile(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat check below then
    // refuses anything that is not a regular file.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        refuse(QStringLiteral("%1: cannot open (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(QStringLiteral("%1: not a regular file").arg(path));
    }
    // The size from fstat is checked before reading, but the loop below bounds the bytes again in
    // case the file grows while it is read.
    if (st.st_size > kMaxRegFileSize) {
        ::close(fd);
        refuse(QStringLiteral("%1: %2").arg(path, RegFileSizeError(st.st_size).message));
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            refuse(QStringLiteral("%1: cannot read (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Reading stops one chunk past the cap at most; the surplus is enough for the importer to
        // see that the file is too large.
        if (bytes.size() > kMaxRegFileSize)
            break; // ApplyRegFile reports the size
    }
    ::close(fd);
    return bytes;
}

// Import returns one error per faulty line; any error means nothing was imported, and each is
// printed as "path:line: message".
int import(FileRegistryStore& store, const QString& path) {
    const QList<RegFileError> errors = store.Import(readRegFile(path));
    if (errors.isEmpty())
        return 0;
    QString text;
    for (const RegFileError& e : errors)
        text += QStringLiteral("%1:%2: %3\n").arg(path).arg(e.line).arg(e.message);
    text.chop(1);
    refuse(text + QStringLiteral("\nnothing was imported"));
}

// The store's content reduced to the key and what lies below it.
QByteArray exportKey(FileRegistryStore& store, const KeyName& name, bool utf8) {
    { const OpenKey key(store, name, KEY_READ, false); } // missing or refused: says so
    // The store's full export is parsed into a tree and pruned in place along the path, so
    // WriteRegFile writes the key and its subtree below a bare chain of ancestors.
    RegistryKey top;
    if (!ApplyRegFile(store.Export(), top).isEmpty())
        refuse(QStringLiteral("%1: the store cannot be read").arg(name.Full()));
    // The root's names below the top key, as the store keeps them.
    QStringList names;
    // Example: "HKCR\.txt" walks HKEY_LOCAL_MACHINE, SOFTWARE, Classes and ".txt" in the tree,
    // while "HKCU\Software" walks HKEY_CURRENT_USER and "Software".
    if (name.root->key == HKEY_CLASSES_ROOT)
        names = {QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("SOFTWARE"), QStringLiteral("Classes")};
    else
        names = {QLatin1String(name.root->full)};
    if (!name.path.isEmpty())
        names += name.path.split(u'\\');
    RegistryKey* level = &top;
    for (const QString& n : names) {
        // Only the way down stays: other keys and the values on the way go.
        for (const RegistryKey* sub : level->Subkeys())
            if (sub->name.compare(n, Qt::CaseInsensitive) != 0)
                level->RemoveSubkey(sub->name);
        QStringList valueNames;
        for (const RegistryValue& v : level->Values())
            valueNames << v.name;
        for (const QString& v : valueNames)
            level->RemoveValue(v);
        level->access = KeyAccess::Full;
        // A null result means this step of the path is absent from the exported tree even though
        // OpenKey found the key.
        level = level->Subkey(n);
        if (!level)
            refuse(QStringLiteral("%1: not found").arg(name.Full()));
    }
    return WriteRegFile(top, utf8 ? RegFileEncoding::Utf8 : RegFileEncoding::Utf16LE);
}

// The key is exported before the target file is checked, so a missing key is reported first;
// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write leaves
// an existing file as it was.
int exportTo(FileRegistryStore& store, const KeyName& name, const QString& path, const Options& o) {
    const QByteArray bytes = exportKey(store, name, o.utf8);
    if (!o.replace && QFileInfo::exists(path))
        refuse(QStringLiteral("%1: the file exists (add /y to replace it)").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        refuse(QStringLiteral("%1: cannot write (%2)").arg(path, file.errorString()));
    return 0;
}

// Version and help are answered and the command name checked before the store is opened, so those
// cases and bad usage never touch the store.
int run(const QStringList& args) {
    if (args.size() == 1 && (args[0] == u"--version" || args[0] == u"-v")) {
        std::printf("morvane-reg %s\n", qPrintable(ProgramVersion()));
        return 0;
    }
    if (args.isEmpty() || args[0] == u"/?" || args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args[0].toLower();
    if (!QStringList{QStringLiteral("query"), QStringLiteral("add"), QStringLiteral("delete"),
                     QStringLiteral("import"), QStringLiteral("export")}
             .contains(command))
        refuse(QStringLiteral("unknown command \"%1\"").arg(args[0]), 2);
    // The store comes from the folder named by MORVANE_REGISTRY and is seeded before any command
    // reads or writes it.
    FileRegistryStore store(RegistryFolder());
    SeedFreshStore(store);
    if (command == u"import") {
        if (args.size() != 2)
            refuse(QStringLiteral("import needs one FILE.reg"), 2);
        return import(store, args[1]);
    }
    if (args.size() < 2)
        refuse(QStringLiteral("%1 needs a KEY").arg(args[0]), 2);
    // import has returned above, so only the four key-taking commands reach here; the key is the
    // second argument for each.
    const KeyName name = parseKey(args[1]);
    if (command == u"query")
        return query(store, name, parseOptions(args.mid(2), false, false));
    if (command == u"add")
        return add(store, name, parseOptions(args.mid(2), true, false));
    if (command == u"delete")
        return remove(store, name, parseOptions(args.mid(2), false, false));
    if (command == u"export") {
        if (args.size() < 3)
            refuse(QStringLiteral("export needs a KEY and a FILE.reg"), 2);
        return exportTo(store, name, args[2], parseOptions(args.mid(3), false, true));
    }
    // Not reached: the command was checked against the same five names above.
    refuse(QStringLiteral("unknown command \"%1\"").arg(args[0]), 2);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program's own name is removed, so args[0] is the command.
    QStringList args = app.arguments();
    args.removeFirst();
    try {
        const int status = run(args);
        // A failed flush of stdout, such as a full disk or a closed pipe, turns a successful
        // command into status 1.
        return std::fflush(stdout) == 0 ? status : 1;
    } catch (const Failure& f) {
        std::fprintf(stderr, "morvane-reg: %s\n", f.message.toLocal8Bit().constData());
        if (f.status == 2)
            std::fputs(kUsage, stderr);
        return f.status;
    }
}
