// Writes the program's icon files for the desktop's icon theme from the very
// geometry the tray icon is painted with:
//
//     make_icons OUTPUT_FOLDER SIZE...
//
// gives OUTPUT_FOLDER/bytewell.svg and OUTPUT_FOLDER/bytewell-SIZE.png.
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "live/ProgramIcon.h"

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFile svg(folder + QStringLiteral("/bytewell.svg"));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(ProgramIconSvg(256).toUtf8()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size < 1) {
            std::fprintf(stderr, "make_icons: %s is no size\n", argv[i]);
            return 2;
        }
        const QString png = folder + QStringLiteral("/bytewell-%1.png").arg(size);
        if (!ProgramIconImage(size).save(png, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
