#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test runs inside one Qt application: the agent's waits dispatch its events.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
