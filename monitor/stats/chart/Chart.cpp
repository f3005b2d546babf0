#include "stats/chart/Chart.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "platform/Locale.h"
#include "stats/chart/ChartAxis.h"

namespace {

enum class Kind { Bar, Line, Area };

Kind KindOf(Chart::Type type) {
    switch (type) {
        case Chart::Type::Bar3d:
        case Chart::Type::Bar2d:
            return Kind::Bar;
        case Chart::Type::Line3d:
        case Chart::Type::Line2d:
            return Kind::Line;
        default:
            return Kind::Area;
    }
}

bool HasDepth(Chart::Type type) {
    return type == Chart::Type::Bar3d || type == Chart::Type::Line3d || type == Chart::Type::Area3d;
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The depth axis rises to the right at this angle; the top and the right-hand
// side of every solid face the reader.
constexpr double kDepthAngle = 0.6;  // radians, about 34 degrees

// Where each part of the chart lies for one drawing.
struct Frame {
    QRectF front;         // the plot's front face
    double depth = 0;     // the depth axis's length in pixels (0 when flat)
    double rowDepth = 0;  // depth given to one row of series
    double slot = 0;      // width of one category
    AxisScale scale;

    double Y(double value) const {
        const double span = scale.Max - scale.Min;
        return front.bottom() - (value - scale.Min) / span * front.height();
    }
    // A point x pixels right of the front's left edge, at a value, z pixels deep.
    QPointF At(double x, double value, double z) const {
        return {front.left() + x + z * std::cos(kDepthAngle), Y(value) - z * std::sin(kDepthAngle)};
    }
};

void FillPolygon(QPainter& painter, const QPolygonF& polygon, const QColor& fill,
                 const QColor& edge) {
    painter.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(polygon);
}

// A solid box: the right-hand side, the top and the front, in the order that
// lets each hide what lies behind it.
void DrawBox(QPainter& painter, const Frame& f, double x0, double x1, double v0, double v1,
             double z0, double z1, const QColor& colour) {
    const double top = std::max(v0, v1);
    const QColor edge = colour.darker(170);
    FillPolygon(painter,
                QPolygonF({f.At(x1, v0, z0), f.At(x1, v0, z1), f.At(x1, v1, z1), f.At(x1, v1, z0)}),
                colour.darker(135), edge);
    FillPolygon(
        painter,
        QPolygonF({f.At(x0, top, z0), f.At(x1, top, z0), f.At(x1, top, z1), f.At(x0, top, z1)}),
        colour.lighter(125), edge);
    FillPolygon(painter,
                QPolygonF({f.At(x0, v0, z0), f.At(x1, v0, z0), f.At(x1, v1, z0), f.At(x0, v1, z0)}),
                colour, edge);
}

// A band from one point to the next, z0 to z1 deep; shaded darker when the
// reader sees its under side.
void DrawBand(QPainter& painter, const Frame& f, double xa, double va, double xb, double vb,
              double z0, double z1, const QColor& colour) {
    const QPolygonF band({f.At(xa, va, z0), f.At(xb, vb, z0), f.At(xb, vb, z1), f.At(xa, va, z1)});
    const QPointF along = band[1] - band[0];
    const QPointF deep = band[3] - band[0];
    const bool upperSide = along.x() * deep.y() - along.y() * deep.x() < 0;
    FillPolygon(painter, band, upperSide ? colour : colour.darker(130), colour.darker(170));
}

}  // namespace

Chart::Chart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 90);
}

int Chart::RowCount() const { return rows_; }

int Chart::ColumnCount() const { return columns_; }

void Chart::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    cells_.resize(static_cast<std::size_t>(rows) * columns_, 0.0);
    while (rowLabels_.size() > rows) rowLabels_.removeLast();
    while (rowLabels_.size() < rows) rowLabels_.append(QString());
    rows_ = rows;
    row_ = std::clamp(row_, 1, std::max(rows_, 1));
    Changed();
}

void Chart::SetColumnCount(int columns) {
    columns = std::max(columns, 0);
    std::vector<double> cells(static_cast<std::size_t>(rows_) * columns, 0.0);
    const int kept = std::min(columns, columns_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < kept; ++c)
            cells[static_cast<std::size_t>(r) * columns + c] =
                cells_[static_cast<std::size_t>(r) * columns_ + c];
    cells_.swap(cells);
    while (columnLabels_.size() > columns) columnLabels_.removeLast();
    while (columnLabels_.size() < columns) columnLabels_.append(QString());
    columns_ = columns;
    column_ = std::clamp(column_, 1, std::max(columns_, 1));
    Changed();
}

int Chart::Row() const { return row_; }

void Chart::SetRow(int row) {
    if (row >= 1 && row <= rows_) row_ = row;
}

int Chart::Column() const { return column_; }

void Chart::SetColumn(int column) {
    if (column >= 1 && column <= columns_) column_ = column;
}

bool Chart::InGrid(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

double& Chart::Cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

void Chart::SetRowLabel(const QString& label) {
    if (row_ > rows_) return;
    rowLabels_[row_ - 1] = label;
    Changed();
}

void Chart::SetColumnLabel(const QString& label) {
    if (column_ > columns_) return;
    columnLabels_[column_ - 1] = label;
    Changed();
}

void Chart::SetData(double value) {
    if (!InGrid(row_, column_)) return;
    Cell(row_, column_) = std::isfinite(value) ? value : 0.0;
    Changed();
}

QString Chart::RowLabel(int row) const {
    return row >= 1 && row <= rows_ ? rowLabels_[row - 1] : QString();
}

QString Chart::ColumnLabel(int column) const {
    return column >= 1 && column <= columns_ ? columnLabels_[column - 1] : QString();
}

double Chart::Data(int row, int column) const {
    if (!InGrid(row, column)) return 0.0;
    return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

Chart::Type Chart::ChartType() const { return type_; }

void Chart::SetChartType(Type type) {
    type_ = type;
    Changed();
}

bool Chart::Stacking() const { return stacked_; }

void Chart::SetStacking(bool stacked) {
    stacked_ = stacked;
    Changed();
}

int Chart::SideRoom() const { return sideRoom_; }

void Chart::SetSideRoom(int pixels) {
    sideRoom_ = std::max(pixels, 0);
    Changed();
}

bool Chart::Repaint() const { return repaint_; }

void Chart::SetRepaint(bool repaint) {
    repaint_ = repaint;
    if (repaint_ && pictureStale_) update();
}

void Chart::Refresh() {
    pictureStale_ = true;
    if (repaint_) update();
}

void Chart::Changed() {
    pictureStale_ = true;
    if (repaint_) update();
}

QColor Chart::SeriesColour(int column) {
    static const QColor kColours[] = {
        QColor(0x2f, 0x6f, 0xc0),  // blue
        QColor(0xe0, 0x7a, 0x1f),  // orange
        QColor(0x3f, 0x9a, 0x4a),  // green
        QColor(0x8e, 0x4f, 0xb0),  // purple
        QColor(0xc8, 0x3c, 0x3c),  // red
        QColor(0x2a, 0x9d, 0x9d),  // teal
    };
    constexpr int kCount = static_cast<int>(std::size(kColours));
    return kColours[((std::max(column, 1) - 1) % kCount)];
}

void Chart::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (repaint_ && (pictureStale_ || picture_.size() != pixels)) {
        picture_ = QPixmap(pixels);
        picture_.setDevicePixelRatio(ratio);
        QPainter painter(&picture_);
        Render(painter, QRectF(QPointF(0, 0), QSizeF(size())));
        pictureStale_ = false;
    }
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    if (picture_.size() != pixels) painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.drawPixmap(QPointF(0, 0), picture_);
}

void Chart::resizeEvent(QResizeEvent* event) {
    pictureStale_ = true;
    QWidget::resizeEvent(event);
}

void Chart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::LocaleChange)
        Changed();
    QWidget::changeEvent(event);
}

void Chart::Render(QPainter& painter, const QRectF& area) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    // The chart stands on the window's own colour; its plot is a lighter pane.
    const QColor background = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::WindowText);
    painter.fillRect(area, palette().color(QPalette::Window));
    if (rows_ == 0 || columns_ == 0) {
        painter.restore();
        return;
    }

    const QFontMetricsF metrics(font());
    const double lineHeight = metrics.height();
    const double margin = std::round(lineHeight * 0.8);
    const Kind kind = KindOf(type_);
    const bool depth = HasDepth(type_);
    // Lines are never piled onto one another: a stacked line chart adds the
    // values up, but each series keeps a row of its own.
    const bool oneRow = stacked_ && kind != Kind::Line;

    // Each cell's lower and upper value: stacked series stand on the ones
    // before them (positive on positive, negative below negative).
    std::vector<double> lower(cells_.size(), 0.0);
    std::vector<double> upper(cells_.size(), 0.0);
    double lo = 0, hi = 0;
    for (int r = 0; r < rows_; ++r) {
        double positive = 0, negative = 0;
        for (int c = 0; c < columns_; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * columns_ + c;
            const double value = cells_[i];
            if (stacked_) {
                double& base = value < 0 ? negative : positive;
                lower[i] = base;
                base += value;
                upper[i] = base;
            } else {
                upper[i] = value;
            }
            lo = std::min({lo, lower[i], upper[i]});
            hi = std::max({hi, lower[i], upper[i]});
        }
    }

    // The legend: centred along the bottom, wrapped when it is wider than the
    // chart, or one item a line at the top of the side strip.
    struct LegendItem {
        int column;
        double width;
    };
    const double swatch = std::round(lineHeight * 0.7);
    const double itemGap = lineHeight * 1.2;
    const bool legendAside = sideRoom_ > 0;
    std::vector<std::vector<LegendItem>> legendLines(1);
    std::vector<double> legendWidths(1, 0.0);
    const double legendRoom = legendAside ? 0 : area.width() - 2 * margin;
    for (int c = 1; c <= columns_; ++c) {
        const QString& label = columnLabels_[c - 1];
        if (label.isEmpty()) continue;
        const double width = swatch + lineHeight * 0.35 + metrics.horizontalAdvance(label);
        double& lineWidth = legendWidths.back();
        if (!legendLines.back().empty() && lineWidth + itemGap + width > legendRoom) {
            legendLines.emplace_back();
            legendWidths.push_back(0.0);
        }
        legendWidths.back() += (legendLines.back().empty() ? 0 : itemGap) + width;
        legendLines.back().push_back({c, width});
    }
    const int legendCount = legendLines.front().empty() ? 0 : static_cast<int>(legendLines.size());
    const double legendHeight =
        legendAside ? 0 : legendCount * lineHeight + (legendCount ? margin * 0.6 : 0);

    QRectF plot = area.adjusted(margin, margin, -margin - (legendAside ? sideRoom_ : 0),
                                -margin - legendHeight);
    const int maxTicks = std::clamp(static_cast<int>(plot.height() / (lineHeight * 2.2)), 2, 8);
    Frame f;
    f.scale = NiceScale(lo, hi, maxTicks);
    const QLocale locale = UserLocale();
    const std::vector<double> ticks = f.scale.Ticks();
    double valueWidth = 0;
    for (double tick : ticks)
        valueWidth = std::max(
            valueWidth, metrics.horizontalAdvance(AxisValueText(tick, f.scale.Decimals, locale)));
    plot.setLeft(plot.left() + valueWidth + lineHeight * 0.5);
    plot.setBottom(plot.bottom() - lineHeight * 1.3);
    if (plot.width() < 10 || plot.height() < 10) {
        painter.restore();
        return;
    }

    const int depthRows = depth ? (oneRow ? 1 : columns_) : 0;
    if (depth) {
        const double slot = plot.width() / rows_;
        double rowDepth = std::clamp(slot * 0.55, lineHeight * 0.6, lineHeight * 1.6);
        double total = rowDepth * depthRows;
        total = std::min({total, plot.width() * 0.3 / std::cos(kDepthAngle),
                          plot.height() * 0.35 / std::sin(kDepthAngle)});
        f.depth = total;
        f.rowDepth = total / depthRows;
    }
    const double dx = f.depth * std::cos(kDepthAngle);
    const double dy = f.depth * std::sin(kDepthAngle);
    f.front = QRectF(plot.left(), plot.top() + dy, plot.width() - dx, plot.height() - dy);
    f.slot = f.front.width() / rows_;
    const double width = f.front.width();
    const double D = f.depth;
    const double floorValue = f.scale.Min;
    const double roofValue = f.scale.Max;

    // Walls and grid.
    const QColor gridColour = Mix(background, text, 0.28);
    const QColor axisColour = Mix(background, text, 0.55);
    if (depth) {
        const QColor wall = Mix(background, QColor(0x8c, 0x9c, 0xb0), 0.12);
        const QColor floor = Mix(background, QColor(0x8c, 0x9c, 0xb0), 0.28);
        FillPolygon(painter,
                    QPolygonF({f.At(0, floorValue, D), f.At(width, floorValue, D),
                               f.At(width, roofValue, D), f.At(0, roofValue, D)}),
                    wall, axisColour);
        FillPolygon(painter,
                    QPolygonF({f.At(0, floorValue, 0), f.At(0, floorValue, D),
                               f.At(0, roofValue, D), f.At(0, roofValue, 0)}),
                    wall.darker(104), axisColour);
        FillPolygon(painter,
                    QPolygonF({f.At(0, floorValue, 0), f.At(width, floorValue, 0),
                               f.At(width, floorValue, D), f.At(0, floorValue, D)}),
                    floor, axisColour);
    } else {
        painter.fillRect(f.front, Mix(background, QColor(0x8c, 0x9c, 0xb0), 0.06));
    }
    painter.setBrush(Qt::NoBrush);
    for (double tick : ticks) {
        painter.setPen(QPen(gridColour, 1.0));
        if (tick != floorValue && tick != roofValue) {
            painter.drawPolyline(
                QPolygonF({f.At(0, tick, 0), f.At(0, tick, D), f.At(width, tick, D)}));
        }
        painter.setPen(text);
        const QString label = AxisValueText(tick, f.scale.Decimals, locale);
        const QPointF at = f.At(0, tick, 0);
        painter.drawText(QRectF(area.left(), at.y() - lineHeight / 2,
                                at.x() - lineHeight * 0.35 - area.left(), lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    painter.setPen(QPen(axisColour, 1.0));
    painter.drawLine(f.At(0, floorValue, 0), f.At(0, roofValue, 0));
    painter.drawLine(f.At(0, 0, 0), f.At(width, 0, 0));
    if (!depth) painter.drawRect(f.front);

    // Row labels under the categories; every n-th when they would overlap.
    double labelWidth = 0;
    for (const QString& label : rowLabels_)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    const int every = std::max(
        1, static_cast<int>(std::ceil((labelWidth + lineHeight * 0.6) / std::max(f.slot, 1.0))));
    painter.setPen(text);
    for (int r = 0; r < rows_; r += every) {
        const QPointF at = f.At((r + 0.5) * f.slot, floorValue, 0);
        painter.drawText(QRectF(at.x() - f.slot * every / 2.0, at.y() + lineHeight * 0.25,
                                f.slot * every, lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop, rowLabels_[r]);
    }

    // The series. Solids are drawn from the back to the front, and from left
    // to right within a row, so each hides what is behind it.
    const auto low = [&](int r, int c) {
        return lower[static_cast<std::size_t>(r) * columns_ + c];
    };
    const auto high = [&](int r, int c) {
        return upper[static_cast<std::size_t>(r) * columns_ + c];
    };
    const auto rowSpan = [&](int c, double inset) {
        const int depthRow = oneRow ? 0 : c;
        return std::pair{(depthRow + inset) * f.rowDepth, (depthRow + 1 - inset) * f.rowDepth};
    };
    // Category centres; a single category is drawn as a short level run.
    const auto pointX = [&](int r) { return (r + 0.5) * f.slot; };
    const bool single = rows_ == 1;
    const double runHalf = f.slot * 0.3;

    painter.setClipRect(area);
    if (kind == Kind::Bar) {
        if (depth) {
            const auto box = [&](int r, int c) {
                const auto [z0, z1] = rowSpan(c, 0.15);
                const double barWidth = std::min(f.slot * 0.6, lineHeight * 4);
                const double x0 = (r + 0.5) * f.slot - barWidth / 2;
                DrawBox(painter, f, x0, x0 + barWidth, low(r, c), high(r, c), z0, z1,
                        SeriesColour(c + 1));
            };
            // A stack shares one row: a box to the right is nearer than the
            // side of the one to its left, so stacks go left to right, each
            // from the bottom up.
            if (oneRow) {
                for (int r = 0; r < rows_; ++r)
                    for (int c = 0; c < columns_; ++c) box(r, c);
            } else {
                for (int c = columns_ - 1; c >= 0; --c)
                    for (int r = 0; r < rows_; ++r) box(r, c);
            }
        } else {
            for (int r = 0; r < rows_; ++r) {
                for (int c = 0; c < columns_; ++c) {
                    // Few categories would make bars as wide as the chart.
                    const double group = std::min(stacked_ ? f.slot * 0.6 : f.slot * 0.75,
                                                  lineHeight * (stacked_ ? 4 : 2.5 * columns_));
                    const double barWidth = stacked_ ? group : group / columns_;
                    const double x0 =
                        r * f.slot + (f.slot - group) / 2 + (stacked_ ? 0 : c * barWidth);
                    const QPointF a = f.At(x0, low(r, c), 0);
                    const QPointF b = f.At(x0 + barWidth, high(r, c), 0);
                    const QColor colour = SeriesColour(c + 1);
                    painter.setPen(QPen(colour.darker(150), 1.0));
                    painter.setBrush(colour);
                    painter.drawRect(QRectF(a, b).normalized());
                }
            }
        }
    } else if (depth) {
        for (int c = oneRow ? 0 : columns_ - 1; c >= 0 && c < columns_; oneRow ? ++c : --c) {
            const QColor colour = SeriesColour(c + 1);
            const auto [z0, z1] = rowSpan(c, kind == Kind::Line ? 0.25 : 0.12);
            std::vector<std::pair<double, double>> tops;  // x, value
            std::vector<std::pair<double, double>> bottoms;
            for (int r = 0; r < rows_; ++r) {
                if (single) {
                    tops = {{pointX(0) - runHalf, high(0, c)}, {pointX(0) + runHalf, high(0, c)}};
                    bottoms = {{pointX(0) - runHalf, low(0, c)}, {pointX(0) + runHalf, low(0, c)}};
                } else {
                    tops.emplace_back(pointX(r), high(r, c));
                    bottoms.emplace_back(pointX(r), low(r, c));
                }
            }
            for (std::size_t i = 0; i + 1 < tops.size(); ++i)
                DrawBand(painter, f, tops[i].first, tops[i].second, tops[i + 1].first,
                         tops[i + 1].second, z0, z1, colour);
            if (kind == Kind::Area) {
                const auto& [endX, endTop] = tops.back();
                const double endLow = bottoms.back().second;
                FillPolygon(painter,
                            QPolygonF({f.At(endX, endLow, z0), f.At(endX, endLow, z1),
                                       f.At(endX, endTop, z1), f.At(endX, endTop, z0)}),
                            colour.darker(135), colour.darker(170));
                QPolygonF face;
                for (const auto& [x, value] : tops) face << f.At(x, value, z0);
                for (auto it = bottoms.rbegin(); it != bottoms.rend(); ++it)
                    face << f.At(it->first, it->second, z0);
                FillPolygon(painter, face, colour, colour.darker(170));
            } else {
                QPolygonF edge;
                for (const auto& [x, value] : tops) edge << f.At(x, value, z0);
                painter.setPen(
                    QPen(colour.darker(170), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(edge);
            }
        }
    } else {
        // Flat lines and areas: the first series is drawn last, on top. An
        // area that a later one covers still shows its edge, as every edge is
        // drawn once all areas are filled.
        std::vector<QPolygonF> lines(static_cast<std::size_t>(columns_));
        for (int c = columns_ - 1; c >= 0; --c) {
            QPolygonF& line = lines[static_cast<std::size_t>(c)];
            QPolygonF base;
            for (int r = 0; r < rows_; ++r) {
                if (single) {
                    line << f.At(pointX(0) - runHalf, high(0, c), 0)
                         << f.At(pointX(0) + runHalf, high(0, c), 0);
                    base << f.At(pointX(0) - runHalf, low(0, c), 0)
                         << f.At(pointX(0) + runHalf, low(0, c), 0);
                } else {
                    line << f.At(pointX(r), high(r, c), 0);
                    base << f.At(pointX(r), low(r, c), 0);
                }
            }
            if (kind == Kind::Area) {
                QPolygonF face = line;
                for (auto it = base.rbegin(); it != base.rend(); ++it) face << *it;
                painter.setPen(Qt::NoPen);
                painter.setBrush(SeriesColour(c + 1));
                painter.drawPolygon(face);
            }
        }
        const double penWidth = std::max(1.5, lineHeight * 0.14);
        for (int c = columns_ - 1; c >= 0; --c) {
            const QColor colour = SeriesColour(c + 1);
            painter.setPen(QPen(kind == Kind::Area ? colour.darker(150) : colour, penWidth,
                                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(lines[static_cast<std::size_t>(c)]);
            if (kind == Kind::Line) {
                painter.setBrush(colour);
                painter.setPen(QPen(background, 1.0));
                const double radius = std::max(2.5, lineHeight * 0.22);
                for (int r = 0; r < rows_; ++r)
                    painter.drawEllipse(f.At(pointX(r), high(r, c), 0), radius, radius);
            }
        }
    }
    painter.setClipping(false);

    // The legend.
    double y =
        legendAside ? area.top() + margin : area.bottom() - margin - legendCount * lineHeight;
    for (int line = 0; line < legendCount; ++line, y += lineHeight) {
        double x = legendAside ? area.right() - sideRoom_
                               : area.left() + (area.width() - legendWidths[line]) / 2;
        for (const LegendItem& item : legendLines[line]) {
            const QColor colour = SeriesColour(item.column);
            painter.setPen(QPen(colour.darker(150), 1.0));
            painter.setBrush(colour);
            painter.drawRect(QRectF(x, y + (lineHeight - swatch) / 2, swatch, swatch));
            painter.setPen(text);
            painter.drawText(QRectF(x + swatch + lineHeight * 0.35, y, item.width, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, columnLabels_[item.column - 1]);
            x += item.width + itemGap;
        }
    }
    painter.restore();
}
