#include <QGuiApplication>
#include <gtest/gtest.h>

// The simulator's tests run inside one Qt GUI application: the agent's waits
// dispatch its events, and the contour picture needs fonts. Being defined here,
// this main() is the one linked instead of the shared one.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
