#pragma once

// `morvane-sim serve-ipp [options]`: the simulated CMM as an I++ DME server.
// Runs until the process is stopped; answers the exit status.
int ServeIpp(int argc, char** argv);
