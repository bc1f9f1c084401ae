// Test entry for the core folders: a QCoreApplication exists so that code
// which hands work to the "user-interface thread" behaves as in the program;
// tests that need the hand-off pump the event loop themselves.

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
