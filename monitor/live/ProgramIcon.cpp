/*
 * Works out the icon's shapes and colours for a given size and draws them in two ways, through a
 * QPainter and as SVG text. IconGeometry is the single source for both, so a change of proportion
 * or colour there reaches both outputs. The drawing steps themselves exist twice, in
 * PaintProgramIcon and ProgramIconSvg: plate first, then the down arrow, then the up arrow. A
 * change to those steps has to be made in both.
 */
#include "live/ProgramIcon.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace {

// Traces seven corners, starting at the shaft's flat end and going round the head. In a box 100
// wide and 100 high the shaft runs from x = 32 to 68, and a down arrow's head begins at y = 55,
// its tip touching the bottom edge at x = 50. The up arrow is the same outline mirrored top to
// bottom.
QPainterPath ArrowPath(const QRectF& box, bool down) {
    const double w = box.width();
    const double h = box.height();
    const double shaft = w * 0.36;
    const double headLength = h * 0.45;
    QPainterPath path;
    if (down) {
        path.moveTo(box.left() + (w - shaft) / 2, box.top());
        path.lineTo(box.left() + (w + shaft) / 2, box.top());
        path.lineTo(box.left() + (w + shaft) / 2, box.bottom() - headLength);
        path.lineTo(box.right(), box.bottom() - headLength);
        path.lineTo(box.left() + w / 2, box.bottom());
        path.lineTo(box.left(), box.bottom() - headLength);
        path.lineTo(box.left() + (w - shaft) / 2, box.bottom() - headLength);
    } else {
        path.moveTo(box.left() + (w - shaft) / 2, box.bottom());
        path.lineTo(box.left() + (w + shaft) / 2, box.bottom());
        path.lineTo(box.left() + (w + shaft) / 2, box.top() + headLength);
        path.lineTo(box.right(), box.top() + headLength);
        path.lineTo(box.left() + w / 2, box.top());
        path.lineTo(box.left(), box.top() + headLength);
        path.lineTo(box.left() + (w - shaft) / 2, box.top() + headLength);
    }
    path.closeSubpath();
    return path;
}

// Three decimals with a point whatever the user's locale, as SVG needs: 2.4714 becomes 2.471.
QString Number(double value) { return QString::number(value, 'f', 3); }

// Knows moves and straight lines only, which is all ArrowPath uses; a curve's elements would be
// written as line ends.
QString SvgPath(const QPainterPath& path) {
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        d += (e.isMoveTo() ? u'M' : u'L') + Number(e.x) + u',' + Number(e.y) + u' ';
    }
    return d + u'Z';
}

}  // namespace

ProgramIconGeometry IconGeometry(double size) {
    ProgramIconGeometry g;
    const double s = size;
    // The edge pen, one unit wide, is centred on this outline, so the half-unit inset keeps the
    // whole stroke inside the picture: at size 64 the plate runs from 0.5 to 63.5.
    g.Plate = QRectF(0.5, 0.5, s - 1, s - 1);
    g.CornerRadius = s * 0.18;
    g.PlateTop = QColor(0x3A, 0x44, 0x52);
    g.PlateBottom = QColor(0x16, 0x1B, 0x22);
    g.PlateEdge = QColor(0x0B, 0x0E, 0x12);
    g.PlateEdgeWidth = 1;
    const double margin = s * 0.14;
    // At size 100 the margin is 14 and each arrow 29 + 5.6 = 34.6 wide. The arrows then span 11.2
    // to 45.8 and 54.2 to 88.8, leaving a gap of 8.4 between them.
    const double arrowWidth = (s - 3 * margin) / 2 + margin * 0.4;
    const QRectF left(margin * 0.8, margin, arrowWidth, s - 2 * margin);
    const QRectF right(s - margin * 0.8 - arrowWidth, margin, arrowWidth, s - 2 * margin);
    g.Down = ArrowPath(left, true);
    g.Up = ArrowPath(right, false);
    g.DownColour = QColor(0x2E, 0xE0, 0x4A);
    g.UpColour = QColor(0xF0, 0x3A, 0x30);
    g.DownEdge = g.DownColour.darker(170);
    g.UpEdge = g.UpColour.darker(170);
    // At size 32 the division gives about 0.79, so the minimum of 1 applies; at size 100 it gives
    // about 2.47.
    g.ArrowEdgeWidth = std::max(1.0, arrowWidth / 14);
    return g;
}

// Draws from the painter's origin and leaves its pen, brush and antialiasing changed; a caller
// that goes on drawing must save and restore them.
void PaintProgramIcon(QPainter& painter, double size) {
    const ProgramIconGeometry g = IconGeometry(size);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(g.Plate.topLeft(), g.Plate.bottomLeft());
    shade.setColorAt(0, g.PlateTop);
    shade.setColorAt(1, g.PlateBottom);
    painter.setPen(QPen(g.PlateEdge, g.PlateEdgeWidth));
    painter.setBrush(shade);
    painter.drawRoundedRect(g.Plate, g.CornerRadius, g.CornerRadius);
    painter.setPen(QPen(g.DownEdge, g.ArrowEdgeWidth));
    painter.setBrush(g.DownColour);
    painter.drawPath(g.Down);
    painter.setPen(QPen(g.UpEdge, g.ArrowEdgeWidth));
    painter.setBrush(g.UpColour);
    painter.drawPath(g.Up);
}

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the plate does not cover the rounded corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintProgramIcon(painter, size);
    painter.end();
    return image;
}

QString ProgramIconSvg(double size) {
    const ProgramIconGeometry g = IconGeometry(size);
    const QString n = Number(size);
    // QPen's default join is a bevel; SVG's is a mitre.
    const QString arrow = QStringLiteral(
        "  <path d=\"%1\" fill=\"%2\" stroke=\"%3\" stroke-width=\"%4\" "
        "stroke-linejoin=\"bevel\"/>\n");
    // Each template numbers its places from %1 again, so each gets its own arg call before the
    // pieces are joined.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
               "viewBox=\"0 0 %1 %1\">\n"
               "  <title>Bytewell</title>\n"
               "  <defs>\n"
               "    <linearGradient id=\"plate\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
               "y1=\"%2\" x2=\"0\" y2=\"%3\">\n"
               "      <stop offset=\"0\" stop-color=\"%4\"/>\n"
               "      <stop offset=\"1\" stop-color=\"%5\"/>\n"
               "    </linearGradient>\n"
               "  </defs>\n")
               .arg(n, Number(g.Plate.top()), Number(g.Plate.bottom()), g.PlateTop.name(),
                    g.PlateBottom.name()) +
           QStringLiteral(
               "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" ry=\"%5\" "
               "fill=\"url(#plate)\" stroke=\"%6\" stroke-width=\"%7\"/>\n")
               .arg(Number(g.Plate.x()), Number(g.Plate.y()), Number(g.Plate.width()),
                    Number(g.Plate.height()), Number(g.CornerRadius), g.PlateEdge.name(),
                    Number(g.PlateEdgeWidth)) +
           arrow.arg(SvgPath(g.Down), g.DownColour.name(), g.DownEdge.name(),
                     Number(g.ArrowEdgeWidth)) +
           arrow.arg(SvgPath(g.Up), g.UpColour.name(), g.UpEdge.name(), Number(g.ArrowEdgeWidth)) +
           QStringLiteral("</svg>\n");
}
