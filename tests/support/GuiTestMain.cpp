#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole run; CTest sets QT_QPA_PLATFORM=offscreen.
// Test discovery runs the executable without that environment, so default to offscreen too.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
