#include <QApplication>

#include "startup/gui/MainMdl.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    // The program lives in the tray; it ends when ShutDown unloads the forms.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!Main(arguments, QApplication::applicationDirPath())) return 1;
    return QApplication::exec();
}
