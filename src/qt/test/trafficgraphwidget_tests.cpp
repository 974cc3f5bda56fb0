#include "qt/clientmodel.h"
#include "qt/trafficgraphwidget.h"

#include "net.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <vector>

namespace {

bool IsGreen(QRgb c) { return qGreen(c) > qRed(c) + 50 && qGreen(c) > qBlue(c) + 50; }
bool IsRedder(QRgb c) { return qRed(c) > qGreen(c) + 30 && qRed(c) > qBlue(c) + 30; }
bool IsBlack(QRgb c) { return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0; }

/** The first row from the top in column x whose pixel passes test, or -1. */
int TopMost(const QImage& img, int x, bool (*test)(QRgb))
{
    for (int y = 0; y < img.height(); y++)
        if (test(img.pixel(x, y))) return y;
    return -1;
}

/** One sample of nIn bytes received and nOut bytes sent since the last. */
void Sample(TrafficGraphWidget& graph, uint64_t nIn, uint64_t nOut)
{
    CNode::RecordBytesRecv(nIn);
    CNode::RecordBytesSent(nOut);
    graph.updateRates();
}

} // namespace

TEST(TrafficGraphWidget, RangeSetsTheSampleIntervalFor800Samples)
{
    TrafficGraphWidget graph;
    EXPECT_EQ(0, graph.getGraphRangeMins());
    const struct {
        int nMins;
        int nIntervalMs;
    } cases[] = {{5, 375}, {30, 2250}, {60, 4500}, {24 * 60, 108000}};
    for (const auto& c : cases) {
        graph.setGraphRangeMins(c.nMins);
        EXPECT_EQ(c.nMins, graph.getGraphRangeMins());
        EXPECT_EQ(c.nIntervalMs, graph.getSampleIntervalMs()) << c.nMins;
    }
}

TEST(TrafficGraphWidget, ScaleTable)
{
    struct Case {
        float fMax;
        float fStep;
        std::vector<float> vLines;
        float fFineStep;
        std::vector<float> vFineLines;
    };
    std::vector<float> vFine250;
    for (int i = 1; i < 25; i++)
        if (i % 10 != 0) vFine250.push_back(10.0f * i);
    const Case cases[] = {
        {250, 100, {100, 200}, 10, vFine250},
        {500, 100, {100, 200, 300, 400}, 0, {}},
        {100, 100, {}, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {300, 100, {100, 200}, 10, {}},
        {3.5f, 1, {1, 2, 3}, 0, {}},
        {0.25f, 0.1f, {0.1f, 0.2f}, 0.01f, {}},
        {0, 0, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fMax);
        const TrafficGraphWidget::Scale scale = TrafficGraphWidget::computeScale(c.fMax);
        EXPECT_FLOAT_EQ(c.fStep, scale.fStep);
        ASSERT_EQ(c.vLines.size(), (size_t)scale.vLines.size());
        for (size_t i = 0; i < c.vLines.size(); i++)
            EXPECT_NEAR(c.vLines[i], scale.vLines[i], c.fStep * 1e-4f) << i;
        EXPECT_FLOAT_EQ(c.fFineStep, scale.fFineStep);
        if (c.fMax == 300) {
            // 10 .. 290 without the coarse 100 and 200.
            EXPECT_EQ(27, scale.vFineLines.size());
        } else if (c.fMax == 0.25f) {
            EXPECT_EQ(22, scale.vFineLines.size());
        } else {
            ASSERT_EQ(c.vFineLines.size(), (size_t)scale.vFineLines.size());
            for (size_t i = 0; i < c.vFineLines.size(); i++)
                EXPECT_NEAR(c.vFineLines[i], scale.vFineLines[i], 1e-3f) << i;
        }
    }
}

TEST(TrafficGraphWidget, SamplesRatesInKilobytesPerSecondAndKeepsAtMost800)
{
    ClientModel client(nullptr);
    TrafficGraphWidget graph;
    // Without a model a tick takes no sample.
    graph.setGraphRangeMins(5);
    graph.updateRates();
    EXPECT_TRUE(graph.getSamplesIn().isEmpty());

    CNode::RecordBytesRecv(999999); // before the model: not counted
    graph.setClientModel(&client);
    // 384,000 bytes in 375 ms are 1000 KB/s; 76,800 bytes are 200 KB/s.
    Sample(graph, 384000, 76800);
    ASSERT_EQ(1, graph.getSamplesIn().size());
    EXPECT_FLOAT_EQ(1000.0f, graph.getSamplesIn()[0]);
    EXPECT_FLOAT_EQ(200.0f, graph.getSamplesOut()[0]);
    EXPECT_FLOAT_EQ(1000.0f, graph.getMaximum());

    // The sent rate above the received one sets the shared scale; the newest is in front.
    Sample(graph, 0, 768000);
    EXPECT_FLOAT_EQ(0.0f, graph.getSamplesIn()[0]);
    EXPECT_FLOAT_EQ(2000.0f, graph.getSamplesOut()[0]);
    EXPECT_FLOAT_EQ(2000.0f, graph.getMaximum());

    for (int i = 0; i < 799; i++)
        Sample(graph, 384, 0);
    EXPECT_EQ(800, graph.getSamplesIn().size());
    EXPECT_EQ(800, graph.getSamplesOut().size());
    // The first sample (1000 / 200) was dropped; the second is now the oldest.
    EXPECT_FLOAT_EQ(0.0f, graph.getSamplesIn().last());
    EXPECT_FLOAT_EQ(2000.0f, graph.getSamplesOut().last());
    EXPECT_FLOAT_EQ(2000.0f, graph.getMaximum());

    // A range change or Clear starts empty.
    graph.setGraphRangeMins(10);
    EXPECT_TRUE(graph.getSamplesIn().isEmpty());
    EXPECT_TRUE(graph.getSamplesOut().isEmpty());
    EXPECT_EQ(0.0f, graph.getMaximum());
    Sample(graph, 768, 0);
    EXPECT_FLOAT_EQ(1.0f, graph.getSamplesIn()[0]); // 768 bytes in 750 ms
    graph.clear();
    EXPECT_TRUE(graph.getSamplesIn().isEmpty());
    EXPECT_EQ(0.0f, graph.getMaximum());
    graph.setClientModel(nullptr);
}

TEST(TrafficGraphWidget, RenderedGraphShowsTheSampledShape)
{
    ClientModel client(nullptr);
    TrafficGraphWidget graph;
    graph.resize(820, 220); // an 800 x 200 plot
    graph.setClientModel(&client);
    graph.setGraphRangeMins(5);

    // Only silence: black all over.
    Sample(graph, 0, 0);
    QImage img = graph.grab().toImage();
    ASSERT_EQ(QSize(820, 220), img.size());
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            ASSERT_TRUE(IsBlack(img.pixel(x, y))) << x << "," << y;

    // Oldest first: 400 samples of 50 KB/s received, then 400 of 100 KB/s; 25 KB/s sent all
    // along. 50 KB/s are 19,200 bytes per 375 ms.
    graph.clear();
    for (int i = 0; i < 800; i++)
        Sample(graph, i < 400 ? 19200 : 38400, 9600);
    ASSERT_FLOAT_EQ(100.0f, graph.getMaximum());
    img = graph.grab().toImage();

    EXPECT_TRUE(IsBlack(img.pixel(2, 2)));
    EXPECT_TRUE(IsBlack(img.pixel(817, 217)));
    // The newest half (right) reaches the top of the plot, the older half (left) its middle;
    // sample i lies at x = 810 - i.
    const int yRight = TopMost(img, 600, IsGreen);
    const int yLeft = TopMost(img, 200, IsGreen);
    EXPECT_GE(yRight, 9);
    EXPECT_LE(yRight, 13);
    EXPECT_GE(yLeft, 108);
    EXPECT_LE(yLeft, 113);
    // Below 25 KB/s (y above 160) the sent curve lies over the received one.
    for (int x : {200, 600}) {
        EXPECT_TRUE(IsGreen(img.pixel(x, 140))) << x;
        EXPECT_TRUE(IsRedder(img.pixel(x, 190))) << x;
        EXPECT_FALSE(IsGreen(img.pixel(x, 190))) << x;
    }
    // Nothing is drawn outside the margins on the right.
    for (int y = 0; y < img.height(); y += 3)
        EXPECT_TRUE(IsBlack(img.pixel(818, y))) << y;

    graph.setClientModel(nullptr);
}
