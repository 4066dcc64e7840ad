#pragma once

// Shared by the end-to-end tests: they run the agent's whole task against the
// simulated CMM.

#include "hostapp/ScanRun.h"

#include <gtest/gtest.h>


// Describes why a run did not finish, for failure messages.
inline std::string Explain(const ScanResult& r) {
    std::string s = r.finished ? "finished" : "not finished";
    if (r.error)
        s +=
            "; error " + std::to_string(r.error->number) + " " + r.error->description.toStdString();
    if (r.agentComplete)
        s += *r.agentComplete ? "; AgentComplete(True)" : "; AgentComplete(False)";
    if (r.timedOut)
        s += "; timed out";
    for (const QString& m : r.messages)
        s += "; message: " + m.toStdString();
    return s;
}
