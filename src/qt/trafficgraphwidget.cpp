/*
 * Turns byte totals into rates on a timer and draws the rates held. The constructor only connects
 * the timer; setGraphRangeMins or clear starts it. Each tick runs updateRates, which puts a new
 * rate at the front of both queues, recomputes fMax from them and asks for a repaint, where
 * paintEvent scales grid and curves by fMax.
 */
#include "trafficgraphwidget.h"

#include "clientmodel.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
/** Milliseconds per sample for each minute of range: 60,000 ms / 800 samples. */
const int MS_PER_SAMPLE_PER_MIN = 75;
/** The label sits this far above its line. */
const int LABEL_LIFT = 2;
/** The finer grid joins in while the maximum is at most this many coarse steps. */
const float FINE_SCALE_LIMIT = 3.0f;
} // namespace

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent)
    : QWidget(parent), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::setClientModel(ClientModel* model)
{
    // The current totals become the baseline, so the new model's earlier traffic stays out of the
    // next sample. Samples already held are kept.
    clientModel = model;
    if (model) {
        nLastBytesIn = model->getTotalBytesRecv();
        nLastBytesOut = model->getTotalBytesSent();
    }
}

int TrafficGraphWidget::getSampleIntervalMs() const
{
    return timer->interval();
}

TrafficGraphWidget::Scale TrafficGraphWidget::computeScale(float fMaxIn)
{
    Scale scale;
    if (!(fMaxIn > 0.0f)) return scale;
    // Floor, not a plain cast, so that maxima below 1 round down too: 0.5 gives base -1 and step
    // 0.1, where a cast would give step 1, above the maximum.
    const int base = (int)std::floor(std::log10(fMaxIn));
    scale.fStep = std::pow(10.0f, (float)base);
    for (float y = scale.fStep; y < fMaxIn; y += scale.fStep)
        scale.vLines.append(y);
    // At 250 the ratio is 2.5: coarse lines at 100 and 200, fine ones from 10 to 240 between them.
    // At 450 fFineStep stays 0 and paintEvent skips the finer grid.
    if (fMaxIn / scale.fStep <= FINE_SCALE_LIMIT) {
        scale.fFineStep = std::pow(10.0f, (float)(base - 1));
        int count = 1;
        for (float y = scale.fFineStep; y < fMaxIn; y += scale.fFineStep, count++) {
            // Every tenth fine line lies on a coarse one.
            if (count % 10 == 0) continue;
            scale.vFineLines.append(y);
        }
    }
    return scale;
}

void TrafficGraphWidget::paintPath(QPainterPath& path, const QQueue<float>& samples)
{
    const int sampleCount = samples.size();
    if (sampleCount <= 0) return;
    const int h = height() - YMARGIN * 2;
    const int w = width() - XMARGIN * 2;
    int x = XMARGIN + w;
    // The path starts and ends on the base line, so the fill covers the area under the curve.
    path.moveTo(x, YMARGIN + h);
    for (int i = 0; i < sampleCount; ++i) {
        // Multiplying first keeps the integer division useful: in a plot 400 wide, sample 4 lies 4
        // * 400 / 800 = 2 pixels from the right edge.
        x = XMARGIN + w - w * i / DESIRED_SAMPLES;
        const int y = YMARGIN + h - (int)(h * samples.at(i) / fMax);
        path.lineTo(x, y);
    }
    path.lineTo(x, YMARGIN + h);
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);

    // With no rate above 0 only the background is drawn, and nothing below divides by zero.
    if (fMax <= 0.0f) return;

    QColor axisCol(Qt::gray);
    const int h = height() - YMARGIN * 2;
    painter.setPen(axisCol);
    painter.drawLine(XMARGIN, YMARGIN + h, width() - XMARGIN, YMARGIN + h);

    const Scale scale = computeScale(fMax);
    const QString units = tr("KB/s");
    painter.drawText(XMARGIN, (int)(YMARGIN + h - h * scale.fStep / fMax) - LABEL_LIFT,
                     QString("%1 %2").arg(scale.fStep).arg(units));
    for (float y : scale.vLines) {
        const int yy = (int)(YMARGIN + h - h * y / fMax);
        painter.drawLine(XMARGIN, yy, width() - XMARGIN, yy);
    }
    if (scale.fFineStep > 0.0f) {
        axisCol = axisCol.darker();
        painter.setPen(axisCol);
        painter.drawText(XMARGIN, (int)(YMARGIN + h - h * scale.fFineStep / fMax) - LABEL_LIFT,
                         QString("%1 %2").arg(scale.fFineStep).arg(units));
        for (float y : scale.vFineLines) {
            const int yy = (int)(YMARGIN + h - h * y / fMax);
            painter.drawLine(XMARGIN, yy, width() - XMARGIN, yy);
        }
    }

    if (!vSamplesIn.empty()) {
        QPainterPath p;
        paintPath(p, vSamplesIn);
        painter.fillPath(p, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(p);
    }
    if (!vSamplesOut.empty()) {
        QPainterPath p;
        paintPath(p, vSamplesOut);
        painter.fillPath(p, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(p);
    }
}

void TrafficGraphWidget::updateRates()
{
    if (!clientModel) return;

    const quint64 bytesIn = clientModel->getTotalBytesRecv();
    const quint64 bytesOut = clientModel->getTotalBytesSent();
    const float interval = (float)timer->interval();
    // 38,400 bytes in a 375 ms interval are 37.5 KB, hence 100 KB/s. The timer's set interval is
    // used, not the time that really passed.
    const float inRate = (float)(bytesIn - nLastBytesIn) * (1.0f / 1024.0f) * 1000.0f / interval;
    const float outRate = (float)(bytesOut - nLastBytesOut) * (1.0f / 1024.0f) * 1000.0f / interval;
    vSamplesIn.push_front(inRate);
    vSamplesOut.push_front(outRate);
    nLastBytesIn = bytesIn;
    nLastBytesOut = bytesOut;

    while (vSamplesIn.size() > DESIRED_SAMPLES)
        vSamplesIn.pop_back();
    while (vSamplesOut.size() > DESIRED_SAMPLES)
        vSamplesOut.pop_back();

    // Searching both queues again lets the scale shrink once a peak has dropped off the end.
    float tmax = 0.0f;
    for (float f : vSamplesIn)
        if (f > tmax) tmax = f;
    for (float f : vSamplesOut)
        if (f > tmax) tmax = f;
    fMax = tmax;
    update();
}

void TrafficGraphWidget::setGraphRangeMins(int mins)
{
    nMins = mins;
    // A range of 5 minutes gives 375 ms, and 800 samples of that make 300,000 ms.
    const int msecsPerSample = nMins * MS_PER_SAMPLE_PER_MIN;
    timer->stop();
    timer->setInterval(msecsPerSample);
    // Old samples were taken at another interval and would not fit the new time axis. This call
    // also restarts the timer.
    clear();
}

void TrafficGraphWidget::clear()
{
    timer->stop();
    vSamplesOut.clear();
    vSamplesIn.clear();
    fMax = 0.0f;
    if (clientModel) {
        nLastBytesIn = clientModel->getTotalBytesRecv();
        nLastBytesOut = clientModel->getTotalBytesSent();
    }
    timer->start();
}
