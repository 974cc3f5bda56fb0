#ifndef TOLVA_QT_UNITDISPLAYSTATUSBARCONTROL_H
#define TOLVA_QT_UNITDISPLAYSTATUSBARCONTROL_H

#include <QLabel>

class OptionsModel;

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QMouseEvent;
QT_END_NAMESPACE

/**
 * The status bar's picture of the display unit; a click opens a menu of the units, and a
 * choice goes to the options model, whose announcement changes the picture. GUI thread only.
 */
class UnitDisplayStatusBarControl : public QLabel
{
    Q_OBJECT

public:
    explicit UnitDisplayStatusBarControl(QWidget* parent = nullptr);
    /** Not owned; null is ignored. */
    void setOptionsModel(OptionsModel* optionsModel);
    QMenu* getMenu() const { return menu; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

public Q_SLOTS:
    void updateDisplayUnit(int newUnits);
    void onMenuSelection(QAction* action);
    void onDisplayUnitsClicked(const QPoint& point);

private:
    OptionsModel* optionsModel = nullptr;
    QMenu* menu;
};

#endif // TOLVA_QT_UNITDISPLAYSTATUSBARCONTROL_H
