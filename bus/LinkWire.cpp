/*
 * Converts between QVariant values and sd-bus message arguments for the shapes the header lists.
 * Writing goes through AppendLinkValue, which switches on the first signature character, recurses
 * through appendArray for arrays and uses LinkTypeOf to choose a variant's inner signature.
 * Reading starts in ReadLinkValues, which rewinds the message and hands each top-level argument to
 * readValue. readValue and readArray recurse into containers with a depth count and share one ok
 * flag by reference, so the first failure stops every enclosing loop.
 */
#include "bus/LinkWire.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <cstring>
#include <systemd/sd-bus.h>

namespace {

// Top-level arguments are depth 0 and each variant or array level adds one, so deeper nesting
// fails instead of recursing further.
constexpr int kMaxDepth = 32;

// value is taken by copy so sd-bus gets the address of a local of the right width; T must match
// the D-Bus type, which for 'b' is int.
template <typename T> bool appendBasic(sd_bus_message* m, char type, T value) {
    return sd_bus_message_append_basic(m, type, &value) >= 0;
}

bool appendText(sd_bus_message* m, char type, const QString& text) {
    // A D-Bus string holds no NUL; cutting it there would change the text.
    if (text.contains(QChar(u'\0')))
        return false;
    const QByteArray utf8 = text.toUtf8();
    return sd_bus_message_append_basic(m, type, utf8.constData()) >= 0;
}

bool appendArray(sd_bus_message* m, const QByteArray& element, const QVariant& value) {
    // The fast paths copy a whole double list or byte array in one call.
    if (element == "d" && value.userType() == qMetaTypeId<QList<double>>()) {
        const QList<double> list = value.value<QList<double>>();
        return sd_bus_message_append_array(m, 'd', list.constData(),
                                           size_t(list.size()) * sizeof(double)) >= 0;
    }
    if (element == "y" && value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return sd_bus_message_append_array(m, 'y', bytes.constData(), size_t(bytes.size())) >= 0;
    }
    // Any other array is written element by element from a list; for example, a QStringList
    // written as "as" is spread into QString items, and each goes through the 's' case.
    QVariantList items;
    if (value.typeId() == QMetaType::QVariantList)
        items = value.toList();
    else if (value.typeId() == QMetaType::QStringList)
        for (const QString& s : value.toStringList())
            items << s;
    else if (value.userType() == qMetaTypeId<QList<double>>())
        for (double d : value.value<QList<double>>())
            items << d;
    else
        return false;
    // If any element fails, false is returned with the container still open.
    if (sd_bus_message_open_container(m, 'a', element.constData()) < 0)
        return false;
    // An element of "av" is the content of its variant, as the reader hands
    // it over: a QDBusVariant there is a variant inside the element's own
    // (QtDBus writes it so too), not the element's variant.
    const bool variants = element == "v";
    for (const QVariant& item : std::as_const(items))
        if (!AppendLinkValue(m, element, variants ? QVariant::fromValue(QDBusVariant(item)) : item))
            return false;
    return sd_bus_message_close_container(m) >= 0;
}

// Declared ahead because readArray and readValue call each other.
QVariant readValue(sd_bus_message* m, char type, const char* contents, int depth, bool& ok);

QVariant readArray(sd_bus_message* m, const char* contents, int depth, bool& ok) {
    const QByteArray element(contents);
    if (element == "d" || element == "y") {
        const void* data = nullptr;
        size_t size = 0;
        if (sd_bus_message_read_array(m, element[0], &data, &size) < 0) {
            ok = false;
            return {};
        }
        if (element == "y")
            return QByteArray(static_cast<const char*>(data), qsizetype(size));
        // sd-bus hands over the bytes the array's length gives: a length that
        // is no whole number of doubles makes a malformed message.
        if (size % sizeof(double) != 0) {
            ok = false;
            return {};
        }
        QList<double> list(qsizetype(size / sizeof(double)));
        // memcpy is skipped for an empty array because data may then be null. Example: a size of
        // 24 gives three doubles, while 20 already failed above.
        if (!list.isEmpty())
            std::memcpy(list.data(), data, size);
        return QVariant::fromValue(list);
    }
    if (sd_bus_message_enter_container(m, 'a', contents) < 0) {
        ok = false;
        return {};
    }
    QVariantList items;
    QStringList texts;
    char type = 0;
    const char* inner = nullptr;
    int r;
    // peek_type returns 0 at the array's end and a negative value on error; the loop also stops
    // once a nested read clears ok.
    while (ok && (r = sd_bus_message_peek_type(m, &type, &inner)) > 0) {
        QVariant item = readValue(m, type, inner, depth + 1, ok);
        // The elements of "av" are the variants' contents, as QtDBus hands them over.
        if (element == "v")
            item = item.value<QDBusVariant>().variant();
        // Strings are gathered into a QStringList, the shape LinkTypeOf maps back to "as".
        if (element == "s")
            texts << item.toString();
        else
            items << std::move(item);
    }
    // A failed peek skips the exit; the list built so far is returned either way.
    if (r < 0 || sd_bus_message_exit_container(m) < 0)
        ok = false;
    return element == "s" ? QVariant(texts) : QVariant(items);
}

QVariant readValue(sd_bus_message* m, char type, const char* contents, int depth, bool& ok) {
    // The check comes before any read, so a long chain of nested variants or arrays fails without
    // going deeper.
    if (depth > kMaxDepth) {
        ok = false;
        return {};
    }
    // The union is large enough for every basic type; sd_bus_message_read_basic fills the member
    // that matches type, and 'b' comes back as an int.
    union {
        uint8_t y;
        int b;
        int16_t n;
        uint16_t q;
        int32_t i;
        uint32_t u;
        int64_t x;
        uint64_t t;
        double d;
        const char* s;
    } v{};
    switch (type) {
    case 'y':
    case 'b':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd':
    case 's':
    case 'o':
        if (sd_bus_message_read_basic(m, type, &v) < 0)
            break;
        switch (type) {
        case 'y':
            return QVariant::fromValue(uchar(v.y));
        case 'b':
            return bool(v.b);
        case 'n':
            return QVariant::fromValue(short(v.n));
        case 'q':
            return QVariant::fromValue(ushort(v.q));
        case 'i':
            return int(v.i);
        case 'u':
            return uint(v.u);
        case 'x':
            return qlonglong(v.x);
        case 't':
            return qulonglong(v.t);
        case 'd':
            return v.d;
        case 's':
            // Strings and paths arrive as pointers into the message and are copied into QString
            // here.
            return QString::fromUtf8(v.s);
        default:
            // Only 'o' reaches this default, since the outer case admits just the listed letters.
            return QVariant::fromValue(QDBusObjectPath(QString::fromUtf8(v.s)));
        }
    case 'v': {
        if (sd_bus_message_enter_container(m, 'v', contents) < 0)
            break;
        char innerType = 0;
        const char* inner = nullptr;
        // A variant with no content (peek returning 0) fails as an error does.
        if (sd_bus_message_peek_type(m, &innerType, &inner) <= 0)
            break;
        QVariant content = readValue(m, innerType, inner, depth + 1, ok);
        if (!ok || sd_bus_message_exit_container(m) < 0)
            break;
        return QVariant::fromValue(QDBusVariant(content));
    }
    case 'a':
        return readArray(m, contents, depth, ok);
    default: // structures, dictionaries, file descriptors, signatures
        break;
    }
    // Every break above ends here: unsupported types and failed sd-bus calls both clear ok and
    // yield an invalid QVariant.
    ok = false;
    return {};
}

} // namespace

// Builtin type ids are checked first, then registered D-Bus types by userType; a QVariantList maps
// to "av", so each of its elements travels as its own variant.
QByteArray LinkTypeOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return "b";
    case QMetaType::UChar:
        return "y";
    case QMetaType::Short:
        return "n";
    case QMetaType::UShort:
        return "q";
    case QMetaType::Int:
        return "i";
    case QMetaType::UInt:
        return "u";
    case QMetaType::LongLong:
        return "x";
    case QMetaType::ULongLong:
        return "t";
    case QMetaType::Double:
        return "d";
    case QMetaType::QString:
        return "s";
    case QMetaType::QStringList:
        return "as";
    case QMetaType::QByteArray:
        return "ay";
    case QMetaType::QVariantList:
        return "av";
    default:
        break;
    }
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return "v";
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return "o";
    if (value.userType() == qMetaTypeId<QList<double>>())
        return "ad";
    return {};
}

// Each basic case requires a one-character signature, so a type such as "ii" is refused.
bool AppendLinkValue(sd_bus_message* m, const QByteArray& type, const QVariant& value) {
    if (type.isEmpty())
        return false;
    bool ok = true;
    switch (type[0]) {
    case 'y':
        // ok reports whether the QVariant converted; it is tested after the append, so a failed
        // conversion still returns false, leaving a message that is not to be used.
        return type.size() == 1 && appendBasic<uint8_t>(m, 'y', uint8_t(value.toUInt(&ok))) && ok;
    case 'b':
        // toBool never fails, so there is no ok check; sd-bus takes a boolean as an int of 0 or 1.
        return type.size() == 1 && appendBasic<int>(m, 'b', value.toBool() ? 1 : 0);
    case 'n':
        return type.size() == 1 && appendBasic<int16_t>(m, 'n', int16_t(value.toInt(&ok))) && ok;
    case 'q':
        return type.size() == 1 && appendBasic<uint16_t>(m, 'q', uint16_t(value.toUInt(&ok))) && ok;
    case 'i':
        return type.size() == 1 && appendBasic<int32_t>(m, 'i', value.toInt(&ok)) && ok;
    case 'u':
        return type.size() == 1 && appendBasic<uint32_t>(m, 'u', value.toUInt(&ok)) && ok;
    case 'x':
        return type.size() == 1 && appendBasic<int64_t>(m, 'x', value.toLongLong(&ok)) && ok;
    case 't':
        return type.size() == 1 && appendBasic<uint64_t>(m, 't', value.toULongLong(&ok)) && ok;
    case 'd':
        return type.size() == 1 && appendBasic<double>(m, 'd', value.toDouble(&ok)) && ok;
    case 's':
        return type.size() == 1 && appendText(m, 's', value.toString());
    case 'o':
        // Accepts a QDBusObjectPath, or any value convertible to a string, as the path text.
        return type.size() == 1 && appendText(m, 'o',
                                              value.userType() == qMetaTypeId<QDBusObjectPath>()
                                                  ? value.value<QDBusObjectPath>().path()
                                                  : value.toString());
    case 'v': {
        if (type.size() != 1)
            return false;
        // Example: QDBusVariant(5) unwraps to an int, LinkTypeOf gives "i", and the variant is
        // opened with "i" with 5 appended inside it.
        const QVariant content = value.userType() == qMetaTypeId<QDBusVariant>()
                                     ? value.value<QDBusVariant>().variant()
                                     : value;
        const QByteArray inner = LinkTypeOf(content);
        if (inner.isEmpty() || sd_bus_message_open_container(m, 'v', inner.constData()) < 0)
            return false;
        return AppendLinkValue(m, inner, content) && sd_bus_message_close_container(m) >= 0;
    }
    case 'a':
        return appendArray(m, type.mid(1), value);
    default:
        return false;
    }
}

bool AppendLinkValues(sd_bus_message* m, const QList<QByteArray>& types,
                      const QVariantList& values) {
    // Counts are compared before anything is written; after that, the first failing value stops
    // the loop, with earlier values already appended.
    if (types.size() != values.size())
        return false;
    for (qsizetype i = 0; i < types.size(); ++i)
        if (!AppendLinkValue(m, types[i], values[i]))
            return false;
    return true;
}

bool ReadLinkValues(sd_bus_message* m, QVariantList& values) {
    // A complete rewind restarts at the first argument whatever was read before; results are
    // appended to values without clearing it.
    if (sd_bus_message_rewind(m, 1) < 0)
        return false;
    bool ok = true;
    char type = 0;
    const char* contents = nullptr;
    int r;
    while (ok && (r = sd_bus_message_peek_type(m, &type, &contents)) > 0)
        values << readValue(m, type, contents, 0, ok);
    return ok && r >= 0;
}
