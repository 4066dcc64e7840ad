#include "platform/RegistryStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The host programs' tests run inside one Qt application: the agent's waits
// dispatch its events, the contour picture needs fonts, the live view widgets. Being defined here,
// this main() is the one linked instead of the shared one. The registry store
// of the run is a folder of its own, never the user's.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir registry;
    qputenv(Registry::kRegistryEnvironmentVariable, registry.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
