// The windowed monitor's entry, in a module of its own ("Bytewell-windows.so"
// in the program folder) that the program loads only when it shows windows:
// the headless monitor and the command line never map Qt's GUI libraries.
#include <QApplication>
#include <QGuiApplication>

#include "live/CountApart.h"
#include "live/IdleMemory.h"
#include "platform/gui/MessageBox.h"
#include "startup/ProgramName.h"
#include "startup/gui/MainMdl.h"

extern "C" __attribute__((visibility("default"))) int BytewellWindowed(int argc, char* argv[]) {
    // The module's copy of the core says the program's name as main does.
    SetStartedAs(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    // The program lives in the tray; it ends when ShutDown unloads the forms.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!Main(arguments, QApplication::applicationDirPath())) return 1;
    // Loading the forms, fonts and icons leaves much of the heap free and
    // much code that an idle tick never runs; the program then sits in the
    // tray for hours, so whatever it does not need is given back.
    TrimMemoryWhenHidden();
    // Hidden in the tray, the ticks wake the program's own counting thread,
    // not Qt's event loop.
    CountApartWhenHidden();
    return QApplication::exec();
}

// Why this start does not run, in a box (the same line went to stderr). A
// platform that shows no window to anyone (offscreen, minimal) gets none: a
// box there would wait for an answer that never comes.
extern "C" __attribute__((visibility("default"))) void BytewellTellRefusal(int argc, char* argv[],
                                                                           const char* reason,
                                                                           int failure) {
    SetStartedAs(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    platform::ShowMessage(nullptr,
                          failure ? platform::MsgIcon::Critical : platform::MsgIcon::Information,
                          QStringLiteral("Bytewell"), QString::fromLocal8Bit(reason));
}
