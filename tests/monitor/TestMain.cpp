#include <gtest/gtest.h>

#include <QApplication>

// Every monitor test runs inside a real QApplication (offscreen unless the
// test's environment names another platform).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
