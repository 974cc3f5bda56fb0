#ifndef TOLVA_QT_TRAFFICGRAPHWIDGET_H
#define TOLVA_QT_TRAFFICGRAPHWIDGET_H

#include <QQueue>
#include <QWidget>

#include <cstdint>

class ClientModel;

QT_BEGIN_NAMESPACE
class QPaintEvent;
class QPainterPath;
class QTimer;
QT_END_NAMESPACE

/**
 * The node's traffic as two filled curves, received (green) and sent (red) kilobytes per second,
 * on one shared scale. A timer samples the client model's byte totals so that 800 samples cover
 * the chosen range; the newest sample is drawn at the right edge. GUI thread only.
 */
class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    /** Samples across the plot's width, and the most a queue keeps. */
    static const int DESIRED_SAMPLES = 800;
    static const int XMARGIN = 10;
    static const int YMARGIN = 10;

    explicit TrafficGraphWidget(QWidget* parent = nullptr);

    /**
     * The model whose totals are sampled; null stops the sampling (the timer may tick on). Not
     * owned: set null before the model goes.
     */
    void setClientModel(ClientModel* model);
    int getGraphRangeMins() const { return nMins; }
    /** The sample timer's interval in ms. */
    int getSampleIntervalMs() const;
    /** The largest rate held, KB/s; 0 without samples. */
    float getMaximum() const { return fMax; }
    const QQueue<float>& getSamplesIn() const { return vSamplesIn; }
    const QQueue<float>& getSamplesOut() const { return vSamplesOut; }

    /** The grid for a maximum above 0: the coarse step and lines, then the fine ones (maybe none). */
    struct Scale {
        float fStep = 0;
        QList<float> vLines;
        float fFineStep = 0;
        QList<float> vFineLines;
    };
    static Scale computeScale(float fMax);

public Q_SLOTS:
    void setGraphRangeMins(int mins);
    void clear();
    void updateRates();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintPath(QPainterPath& path, const QQueue<float>& samples);

    QTimer* timer;
    float fMax = 0.0f;
    int nMins = 0;
    QQueue<float> vSamplesIn;
    QQueue<float> vSamplesOut;
    quint64 nLastBytesIn = 0;
    quint64 nLastBytesOut = 0;
    ClientModel* clientModel = nullptr;
};

#endif // TOLVA_QT_TRAFFICGRAPHWIDGET_H
