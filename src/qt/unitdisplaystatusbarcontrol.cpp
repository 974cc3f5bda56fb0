#include "unitdisplaystatusbarcontrol.h"

#include "norvaneunits.h"
#include "optionsmodel.h"

#include "chainparams.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>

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
    const bool fMain = Params().NetworkIDString() == "main";
    const QString strIcon = QString(fMain ? ":/icons/unit_" : ":/icons/unit_t") + NorvaneUnits::id(newUnits);
    setPixmap(QIcon(strIcon).pixmap(39, 16));
}

void UnitDisplayStatusBarControl::onDisplayUnitsClicked(const QPoint& point)
{
    menu->popup(mapToGlobal(point));
}

void UnitDisplayStatusBarControl::onMenuSelection(QAction* action)
{
    if (action && optionsModel) optionsModel->setDisplayUnit(action->data());
}
