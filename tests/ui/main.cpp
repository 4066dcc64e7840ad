#include "platform/RegistryStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The windows' tests run inside one Qt widget application without a display.
// Being defined here, this main() is the one linked instead of the shared one.
// The registry store and the user settings of the run are folders of its own,
// never the user's.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's settings (the data file's folder) go to a folder of the run's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir registry;
    qputenv(Registry::kRegistryEnvironmentVariable, registry.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
