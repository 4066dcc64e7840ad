// What a long command wait costs: the host completes a command after 2 s; the
// agent's process CPU over that wait, and how fast host calls arriving from
// outside (another thread posting, as a transport would) are served meanwhile.
#include "QueuedHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Completes every command after a fixed delay.
class SlowHost : public QueuedHost {
public:
    QVariant CommandPost(const QString&, bool, bool&) override {
        const qint32 id = next++;
        QTimer::singleShot(2000, Qt::PreciseTimer, &context, [this, id] { agent->CommandComplete(id); });
        return id;
    }
};

using Clock = std::chrono::steady_clock;
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto host = std::make_shared<SlowHost>();
    Measure agent;

    // Host calls from outside the agent's thread, every 100 ms during the wait.
    std::vector<double> latenciesMs;
    QObject receiver;
    std::atomic<bool> stop{false};
    QThread* caller = QThread::create([&] {
        QThread::msleep(50);
        while (!stop) {
            const auto sent = Clock::now();
            QMetaObject::invokeMethod(&receiver, [&latenciesMs, sent] {
                latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }, Qt::QueuedConnection);
            QThread::msleep(40);
        }
    });
    caller->start();

    double seconds = 0, cpu = 0;
    RunInsideTask(host, agent, [&] {
        QElapsedTimer wall;
        const double cpuBefore = cpuSeconds();
        wall.start();
        agent.InternalSendCommand(QStringLiteral("WM X0,Y0,Z100.0"));
        seconds = wall.nsecsElapsed() * 1e-9;
        cpu = cpuSeconds() - cpuBefore;
        stop = true;
    });
    caller->wait();
    delete caller;

    std::sort(latenciesMs.begin(), latenciesMs.end());
    const double median = latenciesMs.empty() ? 0 : latenciesMs[latenciesMs.size() / 2];
    const double worst = latenciesMs.empty() ? 0 : latenciesMs.back();
    const double p95 = latenciesMs.empty() ? 0 : latenciesMs[(latenciesMs.size() * 95) / 100];
    std::printf("wait_seconds %.3f\n", seconds);
    std::printf("cpu_seconds %.4f\n", cpu);
    std::printf("cpu_percent_of_one_core %.3f (goal <= 2)\n", 100.0 * cpu / seconds);
    std::printf("host_calls_served %zu\n", latenciesMs.size());
    std::printf("host_call_latency_ms median %.3f p95 %.3f max %.3f (goal <= 1)\n", median, p95, worst);
    return 0;
}
