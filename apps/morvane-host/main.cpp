// morvane-host: the host of the agent for a real measuring machine, named
// with --machine (see --help).
#include "hostapp/HostProgram.h"

int main(int argc, char** argv) {
    return RunHostProgram(argc, argv, "morvane-host");
}
