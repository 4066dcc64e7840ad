/*
 * Exercises FindSubkeyByProgID against FakeRegistry, which holds each key as a path mapped to its
 * values and logs every registry call. The function tests for the monitors key, creates it if it
 * is missing, then opens it and its subkeys in turn. It returns the name of the first subkey whose
 * ProgID matches without regard to case. A failed open of the key or of a subkey ends the search
 * with an empty name.
 */
#include "common/FakeRegistry.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
const QString kMonitors = QStringLiteral("Machines\\M1\\Monitors");
const QString kProgID = QStringLiteral("Ventrisca.PromptMonitor");
} // namespace

TEST(FindSubkeyByProgID, ComparesTheProgIDWithoutRegardToCase) {
    FakeRegistry registry;
    registry.keys[kMonitors] = {};
    registry.keys[kMonitors + QStringLiteral("\\Alpha")] = {
        {QStringLiteral("ProgID"), QStringLiteral("Other.Monitor")}};
    registry.keys[kMonitors + QStringLiteral("\\Beta")] = {
        {QStringLiteral("ProgID"), QStringLiteral("ventrisca.PROMPTmonitor")}};
    registry.keys[kMonitors + QStringLiteral("\\Gamma")] = {{QStringLiteral("ProgID"), kProgID}};
    // Beta matches despite its different case. Gamma, which matches exactly, is never opened: the
    // log shows the search stopping at the first match.
    EXPECT_EQ(FindSubkeyByProgID(kMonitors, kProgID), QStringLiteral("Beta"));
    EXPECT_EQ(registry.log,
              (QStringList{"TestKey " + kMonitors, "OpenKey " + kMonitors,
                           "OpenKey " + kMonitors + "\\Alpha", "OpenKey " + kMonitors + "\\Beta"}));
}

TEST(FindSubkeyByProgID, AMissingKeyIsCreatedAndHoldsNoMonitor) {
    FakeRegistry registry;
    EXPECT_EQ(FindSubkeyByProgID(kMonitors, kProgID), QString());
    // The missing key is created and opened, but it has no subkeys, so no name is found.
    EXPECT_TRUE(registry.keys.contains(kMonitors));
    EXPECT_EQ(registry.log, (QStringList{"TestKey " + kMonitors, "CreateKey " + kMonitors,
                                         "OpenKey " + kMonitors}));
}

TEST(FindSubkeyByProgID, AnyRegistryErrorGivesNoName) {
    {
        FakeRegistry registry;
        registry.unopenable << kMonitors;
        EXPECT_EQ(FindSubkeyByProgID(kMonitors, kProgID), QString());
    }
    {
        // The first subkey fails to open: the later match is never reached.
        FakeRegistry registry;
        registry.keys[kMonitors] = {};
        registry.keys[kMonitors + QStringLiteral("\\A")] = {};
        registry.keys[kMonitors + QStringLiteral("\\B")] = {{QStringLiteral("ProgID"), kProgID}};
        registry.unopenable << kMonitors + QStringLiteral("\\A");
        EXPECT_EQ(FindSubkeyByProgID(kMonitors, kProgID), QString());
    }
    // Without any registry store installed.
    EXPECT_EQ(FindSubkeyByProgID(kMonitors, kProgID), QString());
}
