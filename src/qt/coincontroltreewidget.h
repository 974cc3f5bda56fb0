#ifndef TOLVA_QT_COINCONTROLTREEWIDGET_H
#define TOLVA_QT_COINCONTROLTREEWIDGET_H

#include <QKeyEvent>
#include <QTreeWidget>

/**
 * The coin list of the coin-selection window. Space toggles the current line's check box (so
 * the keyboard alone can pick coins) and Escape closes the window as accepted, like its OK
 * button; every other key is the list's own.
 */
class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // TOLVA_QT_COINCONTROLTREEWIDGET_H
