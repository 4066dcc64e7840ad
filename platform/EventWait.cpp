/*
 * Waits for and dispatches Qt events, and wakes a pending wait through the current thread's event
 * dispatcher.
 */
#include "platform/EventWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

void DispatchPendingEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

void WakeEventWait() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
        dispatcher->wakeUp();
}
