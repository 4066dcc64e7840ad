#pragma once

// A private X server for one test (Xvfb on the first free display, found by
// the server itself), and the tools that drive it: xdotool sends real key and
// mouse events through XTEST, as a keyboard and a mouse would.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Empty when the server runs; otherwise why it does not.
    QString Problem() const { return problem; }
    // ":N".
    QString Name() const { return name; }
    // The environment for a client of this server only.
    QProcessEnvironment Environment() const;

    // Runs xdotool with the arguments; answers its standard output (trimmed),
    // or a null text when it failed or did not end within timeoutMs.
    QString Xdotool(const QStringList& arguments, int timeoutMs = 10000) const;
    // The first window whose name matches the pattern, waiting for it up to timeoutMs.
    QString WaitForWindow(const QString& namePattern, int timeoutMs = 20000) const;
    // The visible windows whose name matches the pattern.
    QStringList VisibleWindows(const QString& namePattern) const;
    // Gives the window the keyboard focus (no window manager runs here).
    void Focus(const QString& window) const;
    void Keys(const QStringList& keys) const;
    void Type(const QString& text) const;
    // A left click at (x, y) pixels inside the window.
    void Click(const QString& window, int x, int y) const;
    QSize WindowSize(const QString& window) const;

private:
    QProcess server;
    QString name;
    QString problem;
    QTemporaryDir home;
};
