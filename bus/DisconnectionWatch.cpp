/*
 * Subscribes to the bus library's local Disconnected signal and runs the callback the first time
 * it arrives.
 */
#include "bus/DisconnectionWatch.h"

#include <utility>

DisconnectionWatch::DisconnectionWatch(const QDBusConnection& connection,
                                       std::function<void()> then_, QObject* parent)
    : QObject(parent), then(std::move(then_)) {
    QDBusConnection(connection)
        .connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                 QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                 this, SLOT(disconnected()));
}

void DisconnectionWatch::disconnected() {
    // exchange clears the callback before running it, so later signals find nothing to call.
    if (const std::function<void()> told = std::exchange(then, nullptr))
        told();
}
