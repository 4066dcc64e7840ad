#pragma once

// A host's I++ DME machine: the client, the session, and the Machine the host
// drives on it.

#include "ipp/IppMachine.h"

#include <memory>

class IppHostLink {
public:
    // Connects to HOST:PORT and starts the session; `config` is the host's
    // (unit, probe diameter, clearance, overtravel). Waits on the event loop
    // for at most timeoutMs; answers an empty text when the machine is ready.
    QString open(const QString& host, quint16 port, const HostConfig& config, int timeoutMs = 30000);
    // Ends the session (waits at most a few seconds) and disconnects.
    void close();

    // The tool's move and probing speeds open() sets, in the host's unit per
    // second; 0 leaves the machine's own.
    double moveSpeed = 0, probeSpeed = 0;
    // Whether the user gave the probe diameter (then a tool radius the
    // machine reports must agree with it).
    bool probeDiameterGiven = false;
    // Whether open() asks the machine for the probe's position while it moves
    // (for the operator's view), as its machine's onPosition.
    bool positionReports = false;
    // After open(): the probe diameter in the host's unit, the tool's when the
    // machine reports its radius.
    double probeDiameter() const { return executor ? executor->probeDiameter() : 0; }
    IppClient& client() { return ipp; }
    // After open(): the machine to put behind the host. Its failures go to
    // its onFault (the host's, once a host drives it).
    std::shared_ptr<IppMachine> machine() { return executor; }

private:
    IppClient ipp;
    std::shared_ptr<IppMachine> executor;
};
