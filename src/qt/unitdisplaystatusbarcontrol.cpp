#include "unitdisplaystatusbarcontrol.h"

#include "norvaneunits.h"
#include "optionsmodel.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

UnitDisplayStatusBarControl::UnitDisplayStatusBarControl(QWidget* parent)
    : QLabel(parent), menu(new QMenu(this))
{
    for (const NorvaneUnits::Unit u : NorvaneUnits::availableUnits()) {
        QAction* menuAction = new QAction(QString(NorvaneUnits::name(u)), this);
        menuAction->setData(QVariant(u));
        menu->addAction(menuAction);
    }
    connect(menu, &QMenu::triggered, this, &UnitDisplayStatusBarControl::onMenuSelection);
    setToolTip(tr("Unit to show amounts in. Click to select another unit."));
    setTextFormat(Qt::PlainText);
    // Wide enough for the longest name, so the status bar does not shift at a change of unit.
    int nWidth = 0;
    for (const NorvaneUnits::Unit u : NorvaneUnits::availableUnits())
        nWidth = std::max(nWidth, fontMetrics().horizontalAdvance(NorvaneUnits::name(u)));
    setMinimumWidth(nWidth + 2 * margin() + 4);
    setAlignment(Qt::AlignCenter);
}

void UnitDisplayStatusBarControl::mousePressEvent(QMouseEvent* event)
{
    onDisplayUnitsClicked(event->pos());
}

void UnitDisplayStatusBarControl::setOptionsModel(OptionsModel* optionsModelIn)
{
    if (!optionsModelIn) return;
    optionsModel = optionsModelIn;
    connect(optionsModel, &OptionsModel::displayUnitChanged, this, &UnitDisplayStatusBarControl::updateDisplayUnit);
    updateDisplayUnit(optionsModel->getDisplayUnit());
}

void UnitDisplayStatusBarControl::updateDisplayUnit(int newUnits)
{
    // The unit's own name, which carries the network's mark ("tTLX"): a picture of bars told the
    // user nothing about which unit it was.
    setText(NorvaneUnits::name(newUnits));
}

void UnitDisplayStatusBarControl::onDisplayUnitsClicked(const QPoint& point)
{
    menu->popup(mapToGlobal(point));
}

void UnitDisplayStatusBarControl::onMenuSelection(QAction* action)
{
    if (action && optionsModel) optionsModel->setDisplayUnit(action->data());
}
