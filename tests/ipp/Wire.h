#pragma once

// Test helpers: waiting on the event loop, and a raw I++ DME client.
#include "IppGrammar.h"
#include "ipp/IppProtocol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Waits, dispatching events, until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A raw client: sends lines, collects whole response lines. Every line it
// receives must keep to the standard's syntax and read back as itself.
struct Wire {
    QTcpSocket socket;
    Ipp::LineReader reader;
    QList<QByteArray> lines;
    bool connected = false;

    explicit Wire(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            reader.feed(socket.readAll());
            while (auto line = reader.next()) {
                EXPECT_TRUE(IppGrammar::isResponse(line->text)) << line->text.constData();
                const auto r = Ipp::ParseResponse(line->text, nullptr);
                EXPECT_TRUE(r && r->toLine() == line->text + "\r\n") << line->text.constData();
                lines << line->text;
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitFor([this] { return connected; }));
    }
    void send(const QByteArray& line) { socket.write(line + "\r\n"); }
    // The next n lines; fewer when they do not come in time.
    QList<QByteArray> take(qsizetype n, int ms = 5000) {
        waitFor([&] { return lines.size() >= n; }, ms);
        const QList<QByteArray> out = lines.mid(0, n);
        lines.remove(0, out.size());
        return out;
    }
    QList<QByteArray> exchange(const QByteArray& line, qsizetype n) {
        send(line);
        return take(n);
    }
};

} // namespace
