#pragma once

// A minimal in-process host for benchmarks: every command completes as a
// queued event, as a real host's report would arrive.

#include "agent/HostContract.h"
#include "agent/Measure.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <functional>

class QueuedHost : public IHostContext {
public:
    Measure* agent = nullptr;
    qint32 next = 1;
    QObject context;

    QVariant Language() override { return 1033; }
    QVariant CommandPost(const QString&, bool, bool&) override {
        const qint32 id = next++;
        QMetaObject::invokeMethod(&context, [this, id] { agent->CommandComplete(id); }, Qt::QueuedConnection);
        return id;
    }
    void CommandAbort(qint32&) override {}
    void AgentComplete(bool&) override { QCoreApplication::quit(); }
    void MonitorEventPost(qint16, QVariantList&) override {}
    void MonitorMessagePost(QString&, qint16, const QString&) override {}
    QVariant CommonDataProcess() override { return 0; }
    QVariant CommonDataHandle() override { return 0; }
    QString MachineKey() override { return {}; }
    QString UserKey() override { return {}; }
};

// Runs fn inside the agent's task, as a host's work runs: Initialize, the
// dialog's timer starts MainThread, fn runs from MainThread's dispatch, then
// Complete ends the task and Terminate tears it down.
inline void RunInsideTask(const std::shared_ptr<QueuedHost>& host, Measure& agent, std::function<void()> fn) {
    host->agent = &agent;
    agent.Initialize(host, QString());
    QTimer::singleShot(150, [&agent, fn = std::move(fn)] {
        fn();
        agent.setComplete(true);
    });
    QCoreApplication::exec();
    agent.Terminate();
}
