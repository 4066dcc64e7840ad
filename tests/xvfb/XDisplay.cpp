/*
 * Starts a private Xvfb server in the constructor, learns its display number from the server's own
 * output, and stops the server in the destructor. Environment builds a client environment aimed at
 * that display and at a private config directory. Every other method runs xdotool through Xdotool
 * under that environment, so searches, focus, keys, clicks and geometry all reach the same server.
 * When a tool is missing or no number arrives, problem holds the reason and name stays empty.
 */
#include "XDisplay.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

XDisplay::XDisplay() {
    // Both programs must be on the search path; otherwise no server is started and name stays
    // empty.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        problem = QStringLiteral("Xvfb or xdotool is not installed (make deps)");
        return;
    }
    // -displayfd 1: the server picks a free display and writes its number to
    // standard output once it accepts clients.
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                         QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Standard error is kept apart so that the failure message below can quote what the server
    // wrote there.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // Reading stops at the first newline, after 20 seconds, or once the server has exited; each
    // wait lasts at most 200 ms.
    while (!out.contains('\n') && clock.elapsed() < 20000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        out += server.readAllStandardOutput();
    }
    bool ok = false;
    // For example, an output of "99\n" trims to "99" and gives the name ":99"; an empty or partial
    // output fails toInt and sets problem instead.
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        problem = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server.readAllStandardError());
        return;
    }
    name = QStringLiteral(":%1").arg(number);
}

XDisplay::~XDisplay() {
    // A polite terminate comes first; kill follows only if the server has not ended within 5
    // seconds.
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
}

QProcessEnvironment XDisplay::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    // Dropping WAYLAND_DISPLAY and forcing xcb keeps a Qt client from opening on the user's own
    // session instead of this server.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The user's settings and the locale are the run's own: numbers with ".".
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // With the scale factor and font DPI removed, the server's -dpi 96 decides the sizes a client
    // sees.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_FONT_DPI"));
    return env;
}

QString XDisplay::Xdotool(const QStringList& arguments, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral("xdotool"), arguments);
    // A run that outlasts the timeout is killed and briefly waited for, so the QProcess is not
    // destroyed while still running; the caller gets a null text.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return QString();
    }
    // A non-zero exit (for instance a search that matches nothing) gives the same null text as a
    // timeout.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString XDisplay::WaitForWindow(const QString& namePattern, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    // Polls every 100 ms and returns the first id in xdotool's output order, or a null text once
    // timeoutMs has passed.
    while (clock.elapsed() < timeoutMs) {
        const QStringList found = VisibleWindows(namePattern);
        if (!found.isEmpty())
            return found.constFirst();
        QThread::msleep(100);
    }
    return QString();
}

QStringList XDisplay::VisibleWindows(const QString& namePattern) const {
    const QString out = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), namePattern});
    // SkipEmptyParts turns a null or empty output into an empty list.
    return out.split(u'\n', Qt::SkipEmptyParts);
}

void XDisplay::Focus(const QString& window) const {
    // --sync makes xdotool wait until the window actually holds the focus.
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

void XDisplay::Keys(const QStringList& keys) const {
    // Keys are sent 60 ms apart.
    Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

void XDisplay::Type(const QString& text) const {
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

void XDisplay::Click(const QString& window, int x, int y) const {
    // The coordinates are relative to the window; the move and the left click run in one xdotool
    // call.
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

QSize XDisplay::WindowSize(const QString& window) const {
    const QString out = Xdotool({QStringLiteral("getwindowgeometry"), window});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
    // For example, "Geometry: 640x480" gives QSize(640, 480); output without a match gives an
    // invalid QSize.
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}
