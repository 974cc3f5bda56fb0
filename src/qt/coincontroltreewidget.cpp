#include "qt/coincontroltreewidget.h"

#include <QDialog>

CoinControlTreeWidget::CoinControlTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
}

void CoinControlTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->accept();
        QTreeWidgetItem* item = currentItem();
        if (item)
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (QDialog* dialog = qobject_cast<QDialog*>(w)) {
                dialog->done(QDialog::Accepted);
                break;
            }
        }
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
