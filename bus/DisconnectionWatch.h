#pragma once

// Calls `then` once when `connection` closes (its bus ended, its peer went):
// the bus library tells it with the local Disconnected signal.

#include <QDBusConnection>
#include <QObject>
#include <functional>

class DisconnectionWatch : public QObject {
    Q_OBJECT
public:
    DisconnectionWatch(const QDBusConnection& connection, std::function<void()> then,
                       QObject* parent = nullptr);

private slots:
    void disconnected();

private:
    std::function<void()> then;
};
