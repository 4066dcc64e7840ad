#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test runs inside one Qt application: the agent's waits dispatch its
// events. The registry store of the run is a folder of its own, never the user's.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir registry;
    qputenv(Registry::kRegistryEnvironmentVariable, registry.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
