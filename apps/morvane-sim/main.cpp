// morvane-sim: the simulated CMM. `scan` and `gui` play the host of the agent
// on it (see --help); `serve-ipp` puts it behind an I++ DME server.
#include "ServeIpp.h"

#include "hostapp/HostProgram.h"

int main(int argc, char** argv) {
    // The I++ DME server runs without the agent and without a display.
    if (argc > 1 && QByteArray(argv[1]) == "serve-ipp")
        return ServeIpp(argc, argv);
    return RunHostProgram(argc, argv, "morvane-sim");
}
