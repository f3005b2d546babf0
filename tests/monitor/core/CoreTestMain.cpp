#include <gtest/gtest.h>

#include <QCoreApplication>

// The core's tests run without windows: a QCoreApplication is all they have.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QCoreApplication::setApplicationName(QStringLiteral("Bytewell"));
    return RUN_ALL_TESTS();
}
