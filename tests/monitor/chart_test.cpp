/*
 * Checks the chart through its grid accessors and through the pixels it draws. The scale tests
 * pass value ranges to NiceScale and compare its ends, step, decimals and ticks. The drawing tests
 * fill a grid with FillSample or by hand, turn it into an image with Draw or a widget grab, and
 * count one exact series colour with SeriesPixels. SetData and the label setters act on the cell,
 * row or column selected last, so SetRow and SetColumn come before them. Each drawing test makes
 * its own Chart, so no selection or setting carries over.
 */
#include "stats/chart/Chart.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "stats/chart/ChartAxis.h"

namespace {

TEST(ChartGrid, CellsAreReachedThroughTheCurrentRowAndColumn) {
    Chart chart;
    EXPECT_EQ(chart.RowCount(), 0);
    EXPECT_EQ(chart.ColumnCount(), 0);
    // This is 1 while there are no columns, so it is not the number of columns.
    EXPECT_EQ(chart.ColumnLabelCount(), 1);
    chart.SetRowCount(3);
    chart.SetColumnCount(2);
    for (int r = 1; r <= 3; ++r) {
        chart.SetRow(r);
        chart.SetRowLabel(QStringLiteral("R%1").arg(r));
        for (int c = 1; c <= 2; ++c) {
            chart.SetColumn(c);
            chart.SetColumnLabel(QStringLiteral("C%1").arg(c));
            // The value spells out its own position, 32 for row 3 and column 2, so swapped indices
            // would show.
            chart.SetData(r * 10 + c);
        }
    }
    EXPECT_EQ(chart.RowLabel(2), "R2");
    EXPECT_EQ(chart.ColumnLabel(1), "C1");
    EXPECT_EQ(chart.Data(3, 2), 32);
    EXPECT_EQ(chart.Data(1, 1), 11);

    // A row or column outside the grid is not selected; reading outside gives nothing.
    chart.SetRow(4);
    // The loop ended on row 3, and the refused 4 leaves that selection alone.
    EXPECT_EQ(chart.Row(), 3);
    chart.SetColumn(0);
    EXPECT_EQ(chart.Column(), 2);
    EXPECT_EQ(chart.Data(4, 1), 0);
    EXPECT_EQ(chart.RowLabel(0), "");
    EXPECT_EQ(chart.ColumnLabel(3), "");

    // Resizing keeps what remains and clears what is new.
    chart.SetColumnCount(3);
    EXPECT_EQ(chart.Data(3, 2), 32);
    EXPECT_EQ(chart.Data(3, 3), 0);
    EXPECT_EQ(chart.ColumnLabel(3), "");
    chart.SetRowCount(1);
    // Row 3 was selected and is gone now; the selection falls back to a row that still exists.
    EXPECT_EQ(chart.Row(), 1);
    EXPECT_EQ(chart.Data(1, 2), 12);
    EXPECT_EQ(chart.RowLabel(1), "R1");
    // Row 2 held 21, 22 and "R2" before the shrink. Finding it blank shows that the shrink dropped
    // the row and did not just hide it.
    chart.SetRowCount(2);
    EXPECT_EQ(chart.Data(2, 1), 0);
    EXPECT_EQ(chart.RowLabel(2), "");
    chart.SetRowCount(0);
    EXPECT_EQ(chart.RowCount(), 0);
    chart.SetData(5);  // nothing to write into
    EXPECT_EQ(chart.Data(1, 1), 0);
}

// The first three numbers go into NiceScale, the rest are what must come out. maxTicks limits the
// steps between ticks, not the ticks themselves.
struct ScaleCase {
    const char* name;
    double lo, hi;
    int maxTicks;
    double min, max, step;
    int decimals;
};

class NiceScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NiceScaleTest, EndsOnRoundSteps) {
    const ScaleCase& c = GetParam();
    const AxisScale scale = NiceScale(c.lo, c.hi, c.maxTicks);
    EXPECT_DOUBLE_EQ(scale.Min, c.min);
    EXPECT_DOUBLE_EQ(scale.Max, c.max);
    EXPECT_DOUBLE_EQ(scale.Step, c.step);
    EXPECT_EQ(scale.Decimals, c.decimals);
    const std::vector<double> ticks = scale.Ticks();
    ASSERT_FALSE(ticks.empty());
    EXPECT_DOUBLE_EQ(ticks.front(), c.min);
    // Ticks at a fraction such as 0.02 can miss the end by a rounding error, so the tolerance goes
    // with the step.
    EXPECT_NEAR(ticks.back(), c.max, c.step * 1e-9);
    // There is one tick more than there are steps: 0 to 700 by 100 has 8 ticks and 7 steps.
    EXPECT_LE(static_cast<int>(ticks.size()) - 1, c.maxTicks);
}

// The limit picks the step. For 0 to 700, a step of 100 needs 7 steps, which fits a limit of 8;
// with a limit of 6 the step becomes 200 and the end moves to 800. For -3 to 5, steps of 2 widen
// the range to -4 and 6.
const ScaleCase kScaleCases[] = {
    {"Empty", 0, 0, 6, 0, 1, 1, 0},
    {"NotANumber", 0, std::nan(""), 6, 0, 1, 1, 0},
    {"Seven", 0, 7, 6, 0, 8, 2, 0},
    {"SevenHundredManyTicks", 0, 700, 8, 0, 700, 100, 0},
    {"SevenHundredFewTicks", 0, 700, 6, 0, 800, 200, 0},
    {"SmallVolume", 0, 0.07, 6, 0, 0.08, 0.02, 2},
    {"QuarterSteps", 0, 1.1, 5, 0, 1.25, 0.25, 2},
    {"AboveZeroStartsAtZero", 40, 45, 6, 0, 50, 10, 0},
    {"Negative", -3, 5, 6, -4, 6, 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Ranges, NiceScaleTest, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartAxis, ValuesAreWrittenInTheUsersLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(AxisValueText(1500, 0, german), "1.500");
    EXPECT_EQ(AxisValueText(0.25, 2, german), "0,25");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(AxisValueText(1500, 0, english), "1,500");
    EXPECT_EQ(AxisValueText(0.25, 2, english), "0.25");
    // An exact comparison: the tick must be the very double that 0.02 is written as, not just
    // close to it.
    EXPECT_EQ(NiceScale(0, 0.07).Ticks()[1], 0.02);
}

// A chart of three rows and three series: 10/20/30, 20/40/60, 5/10/15. The
// series have no labels, so no legend draws their colours.
void FillSample(Chart& chart, int columns = 3) {
    // columns may be at most 3, as the table below has three values in each row.
    chart.SetRowCount(3);
    chart.SetColumnCount(columns);
    const double values[3][3] = {{10, 20, 30}, {20, 40, 60}, {5, 10, 15}};
    for (int r = 1; r <= 3; ++r) {
        chart.SetRow(r);
        chart.SetRowLabel(QStringLiteral("Wk %1").arg(r));
        for (int c = 1; c <= columns; ++c) {
            chart.SetColumn(c);
            chart.SetData(values[r - 1][c - 1]);
        }
    }
}

// The size is in painter units and the ratio only adds pixels: 600 x 400 at 2.0 gives an image of
// 1200 x 800, drawn with the same coordinates.
QImage Draw(const Chart& chart, QSize size = {600, 400}, qreal ratio = 1.0) {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    chart.Render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// Pixels of exactly the series' colour (faces are filled with it; edges,
// shaded sides and blends are other colours).
int SeriesPixels(const QImage& image, int column) {
    const QRgb colour = Chart::SeriesColour(column).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs an image with 32 bits for each pixel.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) count += line[x] == colour;
    }
    return count;
}

struct TypeCase {
    const char* name;
    Chart::Type type;
    bool stacked;
};

class ChartTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ChartTypeTest, EverySeriesIsDrawnAtBothScales) {
    Chart chart;
    FillSample(chart);
    chart.SetChartType(GetParam().type);
    chart.SetStacking(GetParam().stacked);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = Draw(chart, {600, 400}, ratio);
        for (int c = 1; c <= 3; ++c)
            EXPECT_GT(SeriesPixels(image, c), 10) << "series " << c << " at " << ratio << "x";
    }
}

const TypeCase kTypeCases[] = {
    {"Bar3d", Chart::Type::Bar3d, false},   {"Bar3dStacked", Chart::Type::Bar3d, true},
    {"Bar2d", Chart::Type::Bar2d, false},   {"Bar2dStacked", Chart::Type::Bar2d, true},
    {"Line3d", Chart::Type::Line3d, false}, {"Line3dStacked", Chart::Type::Line3d, true},
    {"Line2d", Chart::Type::Line2d, false}, {"Line2dStacked", Chart::Type::Line2d, true},
    {"Area3d", Chart::Type::Area3d, false}, {"Area3dStacked", Chart::Type::Area3d, true},
    {"Area2d", Chart::Type::Area2d, false}, {"Area2dStacked", Chart::Type::Area2d, true},
};

INSTANTIATE_TEST_SUITE_P(Types, ChartTypeTest, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartDrawing, FlatBarsAreAsTallAsTheirValues) {
    // Side by side the bars have one width, so their areas go with their
    // values; stacked, too, as a stack's parts share its width.
    for (bool stacked : {false, true}) {
        Chart chart;
        FillSample(chart);
        chart.SetChartType(Chart::Type::Bar2d);
        chart.SetStacking(stacked);
        const QImage image = Draw(chart);
        // The series add up to 35, 70 and 105, hence the ratios 2 and 3. The tolerances leave room
        // for edges, which have other colours.
        const double first = SeriesPixels(image, 1);
        EXPECT_NEAR(SeriesPixels(image, 2) / first, 2.0, 0.15) << "stacked " << stacked;
        EXPECT_NEAR(SeriesPixels(image, 3) / first, 3.0, 0.2) << "stacked " << stacked;
    }
}

TEST(ChartDrawing, TheLegendShowsEveryLabelledSeries) {
    Chart chart;
    FillSample(chart);
    chart.SetChartType(Chart::Type::Line2d);
    const QImage unlabelled = Draw(chart);
    chart.SetColumn(2);
    chart.SetColumnLabel(QStringLiteral("Download"));
    const QImage labelled = Draw(chart);
    // A swatch of the second series' colour appears below the plot.
    int swatch = 0;
    // Only the lowest quarter counts, from row 300 of 400, and only pixels that did not have this
    // colour before the label was set.
    for (int y = labelled.height() * 3 / 4; y < labelled.height(); ++y)
        for (int x = 0; x < labelled.width(); ++x)
            swatch += labelled.pixel(x, y) == Chart::SeriesColour(2).rgb() &&
                      unlabelled.pixel(x, y) != Chart::SeriesColour(2).rgb();
    EXPECT_GT(swatch, 25);
}

TEST(ChartDrawing, AnEmptyGridDrawsNoSeries) {
    Chart chart;
    // There are columns but no rows, so no series has a value to draw.
    chart.SetColumnCount(3);
    const QImage image = Draw(chart);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(SeriesPixels(image, c), 0);
}

TEST(ChartDrawing, ASingleRowIsVisibleAsLineAndArea) {
    for (Chart::Type type :
         {Chart::Type::Line2d, Chart::Type::Line3d, Chart::Type::Area2d, Chart::Type::Area3d}) {
        Chart chart;
        chart.SetRowCount(1);
        chart.SetColumnCount(1);
        // No row or column is selected here; the value relies on the first cell being current once
        // the grid has a size.
        chart.SetData(4);
        chart.SetChartType(type);
        EXPECT_GT(SeriesPixels(Draw(chart), 1), 10) << static_cast<int>(type);
    }
}

TEST(ChartDrawing, SuspendedRepaintingKeepsTheLastPicture) {
    Chart chart;
    chart.resize(400, 300);
    FillSample(chart, 1);
    chart.SetChartType(Chart::Type::Bar2d);
    const QImage before = chart.grab().toImage();
    // Without series pixels in the first picture, the comparison below could pass on a blank
    // chart.
    ASSERT_GT(SeriesPixels(before, 1), 0);

    // Neither Refresh nor the painting that grab causes may show that the rows are gone.
    chart.SetRepaint(false);
    chart.SetRowCount(0);
    chart.Refresh();
    EXPECT_EQ(chart.grab().toImage(), before);

    // Switching repainting on is enough to show the change; no further Refresh is called.
    chart.SetRepaint(true);
    EXPECT_EQ(SeriesPixels(chart.grab().toImage(), 1), 0);
}

}  // namespace
