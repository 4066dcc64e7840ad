// Values written into a message of the link and read back from it: every
// shape LinkWire knows comes back as it went, a variant inside a variant
// included. A malformed message read off the socket is refused.
#include "bus/LinkWire.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// A value with its type at every level; a variant shows as v(...), so a
// variant lost or gained on the way is a difference.
QString described(const QVariant& v) {
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return QStringLiteral("v(") + described(v.value<QDBusVariant>().variant()) + u')';
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return QStringLiteral("o:") + v.value<QDBusObjectPath>().path();
    if (v.userType() == qMetaTypeId<QList<double>>()) {
        QStringList items;
        for (double d : v.value<QList<double>>())
            items << QString::number(d, 'g', 17);
        return QStringLiteral("ad[") + items.join(u',') + u']';
    }
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << described(item);
        return u'[' + items.join(u',') + u']';
    }
    if (v.typeId() == QMetaType::QStringList)
        return QStringLiteral("as[") + v.toStringList().join(u'|') + u']';
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("ay:") + QString::fromLatin1(v.toByteArray().toHex());
    return QString::fromLatin1(v.typeName()) + u':' + v.toString();
}

// A method call of a connection that never sends it, to write values into.
class Message {
public:
    Message() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        EXPECT_GE(sd_bus_new(&bus), 0);
        EXPECT_GE(sd_bus_set_fd(bus, pair[0], pair[0]), 0);
        EXPECT_GE(sd_bus_start(bus), 0);
        EXPECT_GE(sd_bus_message_new_method_call(bus, &m, nullptr, "/Test", "Test.Wire", "Values"),
                  0);
    }
    ~Message() {
        sd_bus_message_unref(m);
        sd_bus_close_unref(bus);
        ::close(pair[1]);
    }
    sd_bus_message* m = nullptr;

private:
    int pair[2] = {-1, -1};
    sd_bus* bus = nullptr;
};

// The bytes of a method call of /Test, member Values, with `signature` and
// `body` (little-endian), as a peer would send it.
QByteArray rawCall(const QByteArray& signature, const QByteArray& body) {
    auto pad = [](QByteArray& bytes, int to) {
        while (bytes.size() % to != 0)
            bytes.append('\0');
    };
    auto word = [](quint32 w) {
        const quint32 little = qToLittleEndian(w);
        return QByteArray(reinterpret_cast<const char*>(&little), 4);
    };
    QByteArray fields;
    auto field = [&](char code, char type, const QByteArray& value) {
        pad(fields, 8);
        fields += QByteArray(1, code) + '\1' + type + '\0';
        fields += type == 'g' ? QByteArray(1, char(value.size())) : word(quint32(value.size()));
        fields += value + '\0';
    };
    field(1, 'o', "/Test");
    field(3, 's', "Values");
    field(8, 'g', signature);
    QByteArray message = QByteArray("l\1\0\1", 4) + word(quint32(body.size())) + word(1) +
                         word(quint32(fields.size())) + fields;
    pad(message, 8);
    return message + body;
}

// `raw` as the sd-bus of a link reads it off its socket.
sd_bus_message* received(const QByteArray& raw) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    sd_bus* bus = nullptr;
    EXPECT_GE(sd_bus_new(&bus), 0);
    EXPECT_GE(sd_bus_set_fd(bus, pair[0], pair[0]), 0);
    EXPECT_GE(sd_bus_negotiate_fds(bus, 0), 0);
    EXPECT_GE(sd_bus_start(bus), 0);
    // The server's side of the authentication, then the message.
    const QByteArray bytes = "DATA\r\nOK 0123456789abcdef0123456789abcdef\r\n" + raw;
    EXPECT_EQ(::write(pair[1], bytes.constData(), size_t(bytes.size())), bytes.size());
    sd_bus_message* message = nullptr;
    for (int pass = 0; !message && pass < 100; ++pass)
        if (sd_bus_process(bus, &message) <= 0)
            sd_bus_wait(bus, 100000);
    sd_bus_close_unref(bus);
    ::close(pair[1]);
    return message;
}

QVariant variant(const QVariant& content) {
    return QVariant::fromValue(QDBusVariant(content));
}

} // namespace

TEST(LinkWire, ValuesComeBackInTheShapesTheyWentIn) {
    struct Case {
        const char* what;
        QList<QByteArray> types;
        QVariantList values;
    };
    const Case cases[] = {
        {"basic types",
         {"y", "b", "n", "q", "i", "u", "x", "t", "d", "s", "o"},
         {QVariant::fromValue(uchar(200)), true, QVariant::fromValue(short(-3)),
          QVariant::fromValue(ushort(65535)), -7, 4000000000u, qlonglong(1) << 40,
          qulonglong(1) << 63, -0.25, QStringLiteral("Ünïcödé ☃ 𝄞"),
          QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Machine/1")))}},
        {"arrays", {"as", "ad", "ay", "ai"},
         {QStringList{QStringLiteral("p"), QString()}, QVariant::fromValue(QList<double>{1.5, -2}),
          QByteArray("\0\1\2", 3), QVariantList{1, 2, 3}}},
        {"variants of every shape", {"av"},
         {QVariantList{1, QStringLiteral("x"), QStringList{QStringLiteral("a")},
                       QVariant::fromValue(QList<double>{0.5}), QByteArray("z"),
                       QVariant::fromValue(QDBusObjectPath(QStringLiteral("/a"))),
                       QVariantList{true, QVariantList{}}}}},
        {"a variant inside an element of av", {"av"}, {QVariantList{variant(true), 2}}},
        {"variants inside variants", {"v", "av"},
         {variant(variant(variant(3))), QVariantList{variant(variant(QStringLiteral("deep")))}}},
        {"an element of av holding av of variants", {"av"},
         {QVariantList{QVariantList{variant(1.5), QStringLiteral("s")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message message;
        ASSERT_TRUE(AppendLinkValues(message.m, c.types, c.values));
        ASSERT_GE(sd_bus_message_seal(message.m, 1, 0), 0);
        EXPECT_EQ(QByteArray(sd_bus_message_get_signature(message.m, 1)), c.types.join());
        QVariantList read;
        ASSERT_TRUE(ReadLinkValues(message.m, read));
        EXPECT_EQ(described(QVariant(read)).toStdString(), described(QVariant(c.values)).toStdString());
    }
}

// An array of doubles whose length in bytes is no whole number of doubles
// is no array of doubles: refused, not cut to the doubles it holds.
TEST(LinkWire, AnArrayOfDoublesOfAnOddLengthIsRefused) {
    struct Case {
        quint32 length; // of the array, in bytes
        bool read;
        QList<double> values;
    };
    const Case cases[] = {{0, true, {}},        {8, true, {1.5}}, {16, true, {1.5, -2.0}},
                          {3, false, {}},       {9, false, {}},   {15, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray body;
        const quint32 length = qToLittleEndian(c.length);
        body.append(reinterpret_cast<const char*>(&length), 4);
        body.append(4, '\0'); // the doubles start at a multiple of eight
        for (double d : {1.5, -2.0})
            body.append(reinterpret_cast<const char*>(&d), sizeof d);
        body.truncate(8 + qsizetype(c.length));
        body.append(qsizetype(8 + c.length) - body.size(), '\x7f');
        sd_bus_message* message = received(rawCall("ad", body));
        ASSERT_NE(message, nullptr);
        QVariantList read;
        EXPECT_EQ(ReadLinkValues(message, read), c.read);
        if (c.read) {
            ASSERT_EQ(read.size(), 1);
            EXPECT_EQ(read[0].value<QList<double>>(), c.values);
        }
        sd_bus_message_unref(message);
    }
}
