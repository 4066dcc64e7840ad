#pragma once

// The simulator's host driving an I++ DME machine instead of its simulated
// one: the client, the session and the host's execution of the vocabulary,
// wired to a SimHost (which keeps recording, logging and the machine-data
// objects as for the simulated machine).

#include "ipp/IppMachine.h"
#include "sim/SimHost.h"

class IppHostLink {
public:
    // Connects to HOST:PORT and starts the session; `config` is the host's
    // (unit, probe diameter, clearance, overtravel). Waits on the event loop
    // for at most timeoutMs; answers an empty text when the machine is ready.
    QString open(const QString& host, quint16 port, const SimConfig& config, int timeoutMs = 30000);
    // Puts the machine behind `host`; a machine error that ends the task
    // calls onFailure with its text.
    void attach(SimHost& host);
    // Ends the session (waits at most a few seconds) and disconnects.
    void close();

    std::function<void(const QString& message)> onFailure;
    // The tool's move and probing speeds open() sets, in the host's unit per
    // second; 0 leaves the machine's own.
    double moveSpeed = 0, probeSpeed = 0;
    // Whether the user gave the probe diameter (then a tool radius the
    // machine reports must agree with it).
    bool probeDiameterGiven = false;
    // After open(): the probe diameter in the host's unit, the tool's when the
    // machine reports its radius.
    double probeDiameter() const { return executor ? executor->probeDiameter() : 0; }
    IppClient& client() { return ipp; }
    IppMachine* machine() { return executor.get(); }

private:
    IppClient ipp;
    std::unique_ptr<IppMachine> executor;
};
