/*
 * Checks the scrolling bar graph by reading pixels back from its picture. Bars enter at the right
 * edge, move left by the bar width at each Update() and grow from the bottom, or from the top when
 * inverted. Most tests use a small flat graph whose row and column numbers can be worked out by
 * hand. The longest one runs the same steps on a visible and a hidden graph and compares the two
 * pictures.
 */
#include "graph/Throughput.h"

#include <gtest/gtest.h>

namespace {

// Pixels read back carry a full alpha byte, which the colours given to the control lack.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr int kWidth = 20;
constexpr int kHeight = 50;

// A flat graph of 20 x 50 pixels on black, drawing green bars against Max 100.
struct Graph {
    // Flat matters for the arithmetic: without an edge the picture is the full 20 x 50. The graph
    // is shown because a hidden one holds its bars back.
    Throughput control;
    Graph() {
        control.SetFlat(true);
        control.SetBackColor(0x000000);
        control.SetForeColor(0x00FF00);
        control.SetMax(100);
        control.resize(kWidth, kHeight);
        control.show();
    }
    QRgb At(int x, int y) const { return control.Picture().pixel(x, y); }
    // Rows of column x in the bar colour.
    int BarRows(int x) const {
        int rows = 0;
        // Counts green rows wherever they lie, so the tests check separately that a bar has no gap
        // and starts at its base edge.
        for (int y = 0; y < control.Picture().height(); ++y) rows += At(x, y) == kGreen;
        return rows;
    }
    bool ColumnIs(int x, QRgb colour) const {
        for (int y = 0; y < control.Picture().height(); ++y)
            if (At(x, y) != colour) return false;
        return true;
    }
};

// The full bar has 100/100*20-1 = 19 rows, from row 19 up to row 1, in columns 24 and 25. Column
// 23 beside it keeps the background.
TEST(Throughput, NewInstanceTakesTheDefaultsAndTheSystemColours) {
    Throughput graph;
    graph.resize(30, 24);
    graph.show();
    EXPECT_EQ(graph.BackColor(), 0x8000000Fu);
    EXPECT_EQ(graph.ForeColor(), 0x80000012u);
    EXPECT_EQ(graph.Max(), 100);
    EXPECT_EQ(graph.BarWidth(), 2);
    EXPECT_FALSE(graph.Flat());
    EXPECT_FALSE(graph.Inverted());

    // The three-dimensional edge takes two pixels on every side.
    ASSERT_EQ(graph.Picture().size(), QSize(26, 20));
    const QRgb face = graph.palette().color(QPalette::Button).rgb();
    const QRgb text = graph.palette().color(QPalette::ButtonText).rgb();
    // If both colours were equal, the pixel checks below could not tell a bar from the background.
    ASSERT_NE(face, text);
    EXPECT_EQ(graph.Picture().pixel(0, 0), face);
    graph.Update(100);
    EXPECT_EQ(graph.Picture().pixel(25, 19), text);
    EXPECT_EQ(graph.Picture().pixel(24, 1), text);
    EXPECT_EQ(graph.Picture().pixel(23, 19), face);
}

TEST(Throughput, BarHeightsFollowTheScale) {
    struct Case {
        int value;
        bool inverted;
        int rows;
    };
    // An inverted bar is one row longer than an upright one for 1, 3, 50 and 100. The value 300
    // works out at 149 rows and stops at the picture's 50. Zero and negative values draw nothing.
    const Case cases[] = {
        {50, false, 24},  {50, true, 25},   // 50/100*50-1 = 24
        {100, false, 49}, {100, true, 50},  // the full value leaves the top row free
        {1, false, 0},    {1, true, 1},     // -0.5 rounds to 0
        {3, false, 0},    {3, true, 1},     // 0.5 rounds to the even 0
        {300, false, 50}, {300, true, 50},  // clipped at the far edge
        {0, false, 0},    {-7, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " inverted " << c.inverted);
        Graph graph;
        graph.control.SetInverted(c.inverted);
        graph.control.Update(c.value);
        // The newest bar fills the last two columns, as the bar width is 2 by default. The column
        // before them must stay black.
        for (int x : {kWidth - 2, kWidth - 1}) {
            EXPECT_EQ(graph.BarRows(x), c.rows);
            // The bar touches its base edge and is one block.
            for (int i = 0; i < c.rows; ++i) {
                const int y = c.inverted ? i : kHeight - 1 - i;
                EXPECT_EQ(graph.At(x, y), kGreen) << "row " << y;
            }
        }
        EXPECT_TRUE(graph.ColumnIs(kWidth - 3, kBlack));
    }
}

// The bar starts in columns 18 and 19. The zero moves it to 16 and 17 and leaves black behind it.
TEST(Throughput, UpdateScrollsByTheBarWidthAndClearsTheNewColumn) {
    Graph graph;
    graph.control.Update(100);
    graph.control.Update(0);
    EXPECT_TRUE(graph.ColumnIs(kWidth - 1, kBlack));
    EXPECT_TRUE(graph.ColumnIs(kWidth - 2, kBlack));
    EXPECT_EQ(graph.BarRows(kWidth - 3), 49);
    EXPECT_EQ(graph.BarRows(kWidth - 4), 49);
    EXPECT_TRUE(graph.ColumnIs(kWidth - 5, kBlack));

    // A negative value draws no bar but still scrolls, which takes the old one to columns 14 and
    // 15.
    graph.control.Update(-1);
    EXPECT_EQ(graph.BarRows(kWidth - 5), 49);
    EXPECT_TRUE(graph.ColumnIs(kWidth - 3, kBlack));

    // After width / bar width further calls the bar has left the picture.
    for (int i = 0; i < kWidth / 2; ++i) graph.control.Update(0);
    for (int x = 0; x < kWidth; ++x) EXPECT_TRUE(graph.ColumnIs(x, kBlack)) << x;
}

// After the change one step is five columns: the bar fills 15 to 19, then moves to 10 to 14.
TEST(Throughput, SettingTheBarWidthClearsAndChangesTheStep) {
    Graph graph;
    graph.control.Update(100);
    graph.control.SetBarWidth(5);
    // Stops here if the old bar is still there, since leftovers would spoil the counts that
    // follow.
    for (int x = 0; x < kWidth; ++x) ASSERT_TRUE(graph.ColumnIs(x, kBlack)) << x;

    graph.control.Update(100);
    for (int x = kWidth - 5; x < kWidth; ++x) EXPECT_EQ(graph.BarRows(x), 49) << x;
    EXPECT_TRUE(graph.ColumnIs(kWidth - 6, kBlack));
    graph.control.Update(0);
    for (int x = kWidth - 10; x < kWidth - 5; ++x) EXPECT_EQ(graph.BarRows(x), 49) << x;
    for (int x = kWidth - 5; x < kWidth; ++x) EXPECT_TRUE(graph.ColumnIs(x, kBlack)) << x;
}

// Each setter is given the opposite of the fixture's value, so it is a real change.
TEST(Throughput, FlatAndInvertedClearThePicture) {
    for (bool inverted : {false, true}) {
        Graph graph;
        graph.control.Update(100);
        if (inverted)
            graph.control.SetInverted(true);
        else
            graph.control.SetFlat(false);
        const QImage& picture = graph.control.Picture();
        // The loop takes the picture's own width because leaving flat mode adds the edge and makes
        // the picture smaller than kWidth.
        for (int x = 0; x < picture.width(); ++x) EXPECT_TRUE(graph.ColumnIs(x, kBlack)) << x;
    }
}

// Compares a bar stretched or shrunk by SetMax() with one drawn afresh for the same value. With
// Max 200 the fresh bar is 50/200*50-1 = 11.5, rounded to 12 rows, from an old one of 24.
TEST(Throughput, ANewScaleKeepsTheBarsOnTheirBaseEdge) {
    struct Case {
        bool inverted;
        int newMax;
    };
    for (const Case c :
         {Case{false, 200}, Case{true, 200}, Case{false, 50}, Case{true, 50}, Case{false, 137}}) {
        SCOPED_TRACE(testing::Message() << "inverted " << c.inverted << " max " << c.newMax);
        Graph graph;
        graph.control.SetInverted(c.inverted);
        graph.control.Update(50);
        // The zeros put gaps between the two bars, so that each can be measured in its own
        // columns.
        graph.control.Update(0);
        graph.control.SetMax(c.newMax);
        EXPECT_EQ(graph.control.Max(), c.newMax);
        graph.control.Update(50);
        graph.control.Update(0);  // the same value drawn against the new scale
        graph.control.Update(0);
        // old bar: columns 10, 11; new bar: columns 14, 15
        const int rescaled = graph.BarRows(10);
        const int fresh = graph.BarRows(14);
        EXPECT_GT(rescaled, 0);
        EXPECT_EQ(graph.BarRows(11), rescaled);
        // One row of difference is allowed because the old bar was already rounded to whole rows
        // before it was rescaled.
        EXPECT_LE(std::abs(rescaled - fresh), 1) << rescaled << " vs " << fresh;
        // Rescaling must leave the bar in one block on its base edge, not merely with the right
        // number of rows.
        for (int i = 0; i < rescaled; ++i) {
            const int y = c.inverted ? i : kHeight - 1 - i;
            EXPECT_EQ(graph.At(10, y), kGreen) << "row " << y;
        }
    }
}

// A hidden graph keeps its bars and scale changes until it shows: what it
// then shows is, pixel for pixel, what a graph shown all along drew, however
// long it stayed hidden and whatever happened meanwhile.
TEST(Throughput, AHiddenGraphShowsWhatAShownOneDrew) {
    // One step of a run: a bar (value), a new Max, or a new bar colour.
    struct Step {
        // A colour travels as a double too; that is exact, as a double holds every 32-bit integer.
        enum { Bar, Max, Colour } kind;
        double value;
    };
    // Every every-th bar, beginning with the first, has the value and the others are zero. The
    // gaps make a wrong scroll position visible, which a run of equal bars would hide.
    const auto bars = [](int count, int value, int every = 1) {
        std::vector<Step> steps;
        for (int i = 0; i < count; ++i) steps.push_back({Step::Bar, double(i % every ? 0 : value)});
        return steps;
    };
    // Flattens the parts into one run; a lone rescale or colour change is written as a list of one
    // step.
    const auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> steps;
        for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
        return steps;
    };
    struct Case {
        const char* what;
        int barWidth;
        bool inverted;
        std::vector<Step> steps;
    };
    // The picture is 20 pixels wide, so 47 bars of width 2 cover 94 pixels and push out everything
    // drawn before. In the width 3 case, 30 bars cover 90, so the two earlier rescales no longer
    // have a bar to show for them. The width of 25 exceeds the picture, and the negative width
    // reverses the direction.
    const Case cases[] = {
        {"a few bars", 2, false, bars(3, 60)},
        {"bars past the whole width", 2, false, bars(47, 80, 3)},
        {"rescales among them", 2, true,
         join({bars(5, 90), {{Step::Max, 200}}, bars(4, 150), {{Step::Max, 37}}, bars(2, 20)})},
        {"rescales scrolled out, then more", 3, false,
         join({{{Step::Max, 50}}, bars(3, 40), {{Step::Max, 250}}, bars(30, 120, 2),
               {{Step::Max, 80}}, bars(1, 70)})},
        {"a zero Max clears, then bars again", 2, false,
         join({bars(4, 70), {{Step::Max, 0}}, bars(2, 50), {{Step::Max, 60}}, bars(3, 50)})},
        {"a new colour between bars", 2, false,
         join({bars(4, 70), {{Step::Colour, 0x0000FF}}, bars(3, 30)})},
        {"a bar as wide as the graph", 25, false, bars(4, 70, 2)},
        {"bars moving right", -2, false, bars(30, 80, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before its child on the stack, so the child is destroyed first and leaves its
        // parent. In the other order the parent would delete an object it did not allocate.
        QWidget holder;
        holder.resize(60, 60);
        Graph shown;
        Throughput hidden(&holder);
        // Both get the same settings in the same order, so that a difference can only come from
        // the hidden spell.
        for (Throughput* graph : {&shown.control, &hidden}) {
            graph->SetFlat(true);
            graph->SetBackColor(0x000000);
            graph->SetForeColor(0x00FF00);
            graph->SetBarWidth(c.barWidth);
            graph->SetInverted(c.inverted);
            graph->SetMax(100);
            graph->resize(kWidth, kHeight);
        }
        // Shown once, as the monitor window is before it goes to the tray.
        holder.show();
        shown.control.Update(100);
        hidden.Update(100);
        // Hiding the parent hides the graph with it, without a call on the graph itself.
        holder.hide();
        ASSERT_FALSE(hidden.isVisible());
        // The pictures must match before the steps run, or a later mismatch would prove nothing
        // about hiding.
        ASSERT_EQ(hidden.Picture(), shown.control.Picture());
        for (const Step& step : c.steps) {
            // Each step reaches both graphs before the next one, so bars, scales and colours
            // interleave alike.
            for (Throughput* graph : {&shown.control, &hidden}) {
                if (step.kind == Step::Bar) graph->Update(static_cast<std::int32_t>(step.value));
                if (step.kind == Step::Max) graph->SetMax(step.value);
                if (step.kind == Step::Colour)
                    graph->SetForeColor(static_cast<std::uint32_t>(step.value));
            }
        }
        holder.show();
        EXPECT_EQ(hidden.Max(), shown.control.Max());
        EXPECT_EQ(hidden.Picture(), shown.control.Picture());
        // Shown, it draws on as the other does.
        shown.control.Update(55);
        hidden.Update(55);
        EXPECT_EQ(hidden.Picture(), shown.control.Picture());
    }
}

TEST(Throughput, MaxRoundsHalvesToEvenAndZeroDrawsNothing) {
    Graph graph;
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -0.5 gives 0.
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {149.4, 149}, {-0.5, 0}, {5, 5}};
    for (const auto& [value, expected] : cases) {
        graph.control.SetMax(value);
        EXPECT_EQ(graph.control.Max(), expected) << value;
    }
    // With a Max of zero there is no ratio to draw, so the bar is left out. The next valid Max
    // brings bars back: 10/10*50-1 = 49 rows.
    graph.control.SetMax(0);
    graph.control.Update(10);
    EXPECT_TRUE(graph.ColumnIs(kWidth - 1, kBlack));
    graph.control.SetMax(10);
    graph.control.Update(10);
    EXPECT_EQ(graph.BarRows(kWidth - 1), 49);
}

TEST(Throughput, ColoursAreDirectOrSystemColours) {
    Throughput graph;
    // An edge of two pixels a side would leave nothing of a 4 x 4 graph, so it has to be flat for
    // pixel (0, 0) to exist.
    graph.SetFlat(true);
    graph.resize(4, 4);
    graph.show();
    graph.SetBackColor(0x0000FF);
    EXPECT_EQ(graph.Picture().pixel(0, 0), qRgb(255, 0, 0));
    // Direct colours keep red in the lowest byte: 0x80FF00 is blue 0x80, green 0xFF and red 0, the
    // reverse of QRgb.
    graph.SetBackColor(0x80FF00);
    EXPECT_EQ(graph.Picture().pixel(0, 0), qRgb(0, 0xFF, 0x80));
    // With the top bit set the number selects a palette colour instead, so the expected value is
    // taken from the widget's palette and holds under any theme.
    graph.SetBackColor(0x80000011);
    EXPECT_EQ(graph.Picture().pixel(0, 0),
              graph.palette().color(QPalette::Disabled, QPalette::WindowText).rgb());
    graph.SetBackColor(0x80000005);
    EXPECT_EQ(graph.Picture().pixel(0, 0), graph.palette().color(QPalette::Base).rgb());
}

TEST(Throughput, EverySetterReportsItsPropertyName) {
    Throughput graph;
    QStringList names;
    QObject::connect(&graph, &Throughput::PropertyChanged,
                     [&names](const QString& name) { names << name; });
    // InitProperties() reports the six names in this order; the second "Max" comes from SetMax(7).
    graph.InitProperties();
    graph.SetMax(7);
    EXPECT_EQ(names, (QStringList{"BackColor", "ForeColor", "Max", "BarWidth", "Flat", "Inverted",
                                  "Max"}));
}

TEST(Throughput, PropertiesRoundTripAndUnreadableValuesAreSkipped) {
    Throughput graph;
    graph.ReadProperties({{"BackColor", 0x80000011u},
                          {"ForeColor", 0x00FF00},
                          {"Max", 150},
                          {"BarWidth", 3},
                          {"Flat", true},
                          {"Inverted", true}});
    const QVariantMap written = graph.WriteProperties();
    EXPECT_EQ(written.size(), 6);
    // Read as a 64-bit number because 0x80000011 is too large for a signed 32-bit one.
    EXPECT_EQ(written.value("BackColor").toLongLong(), 0x80000011LL);
    EXPECT_EQ(written.value("ForeColor").toLongLong(), 0x00FF00);
    EXPECT_EQ(written.value("Max").toInt(), 150);
    EXPECT_EQ(written.value("BarWidth").toInt(), 3);
    EXPECT_TRUE(written.value("Flat").toBool());
    EXPECT_TRUE(written.value("Inverted").toBool());

    // The copy starts from the defaults, which differ from all six values written, so equality
    // shows that each one was carried over.
    Throughput copy;
    copy.ReadProperties(written);
    EXPECT_EQ(copy.WriteProperties(), written);

    // Unreadable values keep what the control had; missing ones take the defaults.
    graph.ReadProperties({{"Max", "lots"}, {"BarWidth", QVariant()}, {"Flat", "maybe"}});
    EXPECT_EQ(graph.Max(), 150);
    EXPECT_EQ(graph.BarWidth(), 3);
    EXPECT_TRUE(graph.Flat());
    EXPECT_EQ(graph.BackColor(), 0x8000000Fu);
    EXPECT_EQ(graph.ForeColor(), 0x80000012u);
    EXPECT_FALSE(graph.Inverted());
}

}  // namespace
