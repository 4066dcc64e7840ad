// The demo scan (the wave's own pattern, as `morvane-sim scan` runs it)
// through I++ DME on loopback, against `morvane-sim serve-ipp` in a process of
// its own, beside the same scan on the simulated machine directly. Goal: the
// I++ DME scan takes at most twice as long (the counter "ratio", wall time;
// "cpu_ratio" compares the CPU time of this process, which in the in-process
// variant includes the server's work).
//
// Every command the agent sends waits for the one before, so a scan through a
// separate process costs at least one loopback round trip per transaction:
// "roundtrip_us" is a bare Get() answered by the same server, "round_trips"
// the scan's count (a SetProp sent with its PtMeas rides along), and
// "floor_ratio" what those round trips alone come to against the direct scan.
#include "BenchHelpers.h"
#include "ipp/IppHostLink.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <benchmark/benchmark.h>

namespace {

ScanRequest demoScan(const Part& wave) {
    const SimConfig config = SimConfig::forUnits(false);
    const PartPattern p = wave.defaultPattern(0.5 * config.probeDiameter, 1);
    ScanRequest r;
    r.pattern.start = p.start;
    r.pattern.direction = p.direction;
    r.pattern.end = p.end;
    r.pattern.distance = p.distance;
    r.pattern.scans = p.scans;
    return r;
}

// Seconds from the first command to the last completion.
double scanSeconds(const Host& host) {
    return (host.lastCompleteNs - host.firstPostNs) / 1e9;
}

// Starts `morvane-sim serve-ipp` on a free port, homed, the probe at the
// wave's home position; answers the port, 0 when it did not start.
quint16 startServer(QProcess& server) {
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-sim"),
                 {QStringLiteral("serve-ipp"), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--homed")});
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    while (!(match = listening.match(QString::fromLatin1(out))).hasMatch() &&
           server.waitForReadyRead(5000))
        out += server.readAllStandardOutput();
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

// Seconds of one Get() answered, each sent when the one before is done.
double bareRoundTrip(IppClient& client) {
    constexpr int kCount = 500;
    int left = kCount;
    QElapsedTimer clock;
    QEventLoop loop;
    std::function<void()> next = [&] {
        client.send("Get", {Ipp::Term::name("X"), Ipp::Term::name("Y"), Ipp::Term::name("Z")},
                    10000, [&](const IppClient::Reply& r) {
                        if (!r.ok || --left == 0)
                            return loop.quit();
                        next();
                    });
    };
    clock.start();
    next();
    loop.exec();
    return left == 0 ? clock.nsecsElapsed() / 1e9 / kCount : 0;
}

// The two scans of one iteration, added up: the direct one, then the same
// through I++ DME on a link opened to `port`.
struct Comparison {
    double ippSeconds = 0, directSeconds = 0, ippCpu = 0, directCpu = 0;

    // Runs the direct scan; answers it, or nothing (the state skipped).
    std::shared_ptr<Host> direct(benchmark::State& state, const std::shared_ptr<Part>& wave,
                                    const ScanRequest& request) {
        auto host = SimulatedHost(wave, SimConfig::forUnits(false));
        const double cpu = ProcessCpuSeconds();
        const bool finished = RunScan(host, request).finished;
        directCpu += ProcessCpuSeconds() - cpu;
        if (!finished) {
            state.SkipWithError("the direct scan did not finish");
            return nullptr;
        }
        directSeconds += scanSeconds(*host);
        return host;
    }

    // Runs the scan through I++ DME; `more` sees the link before it closes.
    // False (the state skipped) when it did not match the direct one.
    bool throughIpp(benchmark::State& state, const std::shared_ptr<Part>& wave,
                    const ScanRequest& request, quint16 port, const Host& direct,
                    const std::function<void(IppHostLink&)>& more = {}) {
        IppHostLink link;
        QString failure;
        const QString error =
            link.open(QStringLiteral("127.0.0.1"), port, SimConfig::forUnits(false));
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return false;
        }
        auto host = std::make_shared<Host>(link.machine(), SimConfig::forUnits(false));
        host->onMachineFailure = [&](const QString& m) { failure = m; };
        const double cpu = ProcessCpuSeconds();
        const bool finished = RunScan(host, request).finished;
        ippCpu += ProcessCpuSeconds() - cpu;
        if (more)
            more(link);
        link.close();
        if (!finished || !failure.isEmpty() || host->points.size() != direct.points.size()) {
            const QString why = QStringLiteral("the I++ DME scan did not match (finished %1, "
                                               "%2 of %3 points): %4")
                                    .arg(finished)
                                    .arg(host->points.size())
                                    .arg(direct.points.size())
                                    .arg(failure);
            state.SkipWithError(why.toStdString().c_str());
            return false;
        }
        ippSeconds += scanSeconds(*host);
        return true;
    }

    void report(benchmark::State& state) const {
        const double n = double(state.iterations());
        state.counters["ipp_s"] = ippSeconds / n;
        state.counters["direct_s"] = directSeconds / n;
        state.counters["ratio"] = directSeconds > 0 ? ippSeconds / directSeconds : 0;
        // CPU seconds of this process per scan: on a loaded machine the wall
        // time mostly measures the scheduler.
        state.counters["cpu_ratio"] = directCpu > 0 ? ippCpu / directCpu : 0;
    }
};

void BM_DemoScanIppAgainstDirect(benchmark::State& state) {
    const auto wave = BenchWave();
    const ScanRequest request = demoScan(*wave);
    Comparison c;
    double roundTrip = 0;
    qint64 points = 0, roundTrips = 0;
    for (auto _ : state) {
        const auto direct = c.direct(state, wave, request);
        if (!direct)
            break;
        // Each scan starts where the direct one does: a fresh machine at home.
        QProcess server;
        const quint16 port = startServer(server);
        if (port == 0) {
            state.SkipWithError("morvane-sim serve-ipp did not start");
            break;
        }
        const bool matched =
            c.throughIpp(state, wave, request, port, *direct, [&](IppHostLink& link) {
                roundTrips += link.client().roundTrips();
                roundTrip += bareRoundTrip(link.client());
            });
        server.terminate();
        server.waitForFinished();
        if (!matched)
            break;
        points += direct->points.size();
    }
    c.report(state);
    const double n = double(state.iterations());
    state.counters["points"] = double(points) / n;
    state.counters["round_trips"] = double(roundTrips) / n;
    state.counters["roundtrip_us"] = roundTrip / n * 1e6;
    state.counters["floor_ratio"] = c.directSeconds > 0
                                        ? (roundTrips / n) * (roundTrip / n) / (c.directSeconds / n)
                                        : 0;
}
BENCHMARK(BM_DemoScanIppAgainstDirect)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the server in this process and thread: the protocol's own
// cost, without a second process to schedule.
void BM_DemoScanIppInProcessAgainstDirect(benchmark::State& state) {
    const auto wave = BenchWave();
    const ScanRequest request = demoScan(*wave);
    Comparison c;
    for (auto _ : state) {
        const auto direct = c.direct(state, wave, request);
        if (!direct)
            break;
        IppServerConfig machine;
        machine.homed = true;
        IppServer server(ServedPart(wave), machine);
        if (!server.listen(QHostAddress::LocalHost, 0, nullptr)) {
            state.SkipWithError("no port");
            break;
        }
        if (!c.throughIpp(state, wave, request, server.port(), *direct))
            break;
    }
    c.report(state);
}
BENCHMARK(BM_DemoScanIppInProcessAgainstDirect)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
