// The icon files the build installs show the very picture the tray and the
// window carry.

#include "live/ProgramIcon.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QXmlStreamReader>

#include "live/FrmMain.h"

namespace {

// BYTEWELL_BUILD_DIR has to be a macro that expands to a string literal, because it is joined to
// the folder name at compile time.
const QString kIconFolder = QStringLiteral(BYTEWELL_BUILD_DIR "/icons");

}  // namespace

TEST(ProgramIcon, ThePngFilesAreTheTrayIconsPicture) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage file(kIconFolder + QStringLiteral("/bytewell-%1.png").arg(size));
        ASSERT_FALSE(file.isNull());
        const QImage tray = ProgramIcon().pixmap(size, size).toImage();
        // QImage compares unequal when the formats differ, even if the pixels match, so both sides
        // are brought to one format first.
        EXPECT_EQ(file.convertToFormat(QImage::Format_ARGB32),
                  tray.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(ProgramIcon, TheSvgFileDrawsTheSameGeometry) {
    QFile file(kIconFolder + QStringLiteral("/bytewell.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    EXPECT_EQ(QString::fromUtf8(svg), ProgramIconSvg(256));

    // Well-formed, 256 units square, the plate and the two arrows in their colours.
    const ProgramIconGeometry g = IconGeometry(256);
    QXmlStreamReader reader(svg);
    QStringList fills;
    while (!reader.atEnd()) {
        // Malformed input makes atEnd() true and ends the loop early, so hasError() is checked
        // after it.
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.name() == QLatin1String("svg"))
            EXPECT_EQ(reader.attributes().value("viewBox"), QLatin1String("0 0 256.000 256.000"));
        if (reader.name() == QLatin1String("path") || reader.name() == QLatin1String("rect"))
            fills << reader.attributes().value("fill").toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The fills are in document order: the plate first, then the down arrow, then the up arrow.
    EXPECT_EQ(fills, (QStringList{"url(#plate)", g.DownColour.name(), g.UpColour.name()}));
    EXPECT_EQ(g.Down.elementCount(), 8);
    // The plate's own fill is only the reference url(#plate), so its top colour never reaches the
    // list and is looked for in the raw text.
    EXPECT_TRUE(svg.contains(g.PlateTop.name().toUtf8()));
}
