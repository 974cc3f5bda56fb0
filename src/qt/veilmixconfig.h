#ifndef TOLVA_QT_VEILMIXCONFIG_H
#define TOLVA_QT_VEILMIXCONFIG_H

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class WalletModel;

/** The widgets of the presets dialog. */
struct Ui_VeilmixConfig {
    QLabel* label;
    QPushButton* buttonBasic;
    QLabel* label_2;
    QLabel* label_6;
    QFrame* line;
    QPushButton* buttonHigh;
    QLabel* label_3;
    QLabel* label_7;
    QFrame* line_2;
    QPushButton* buttonMax;
    QLabel* label_4;
    QLabel* label_8;
    QLabel* label_9;

    void setupUi(QDialog* dialog);
};

/**
 * Three mixing presets, each applied in one click: the rounds and the amount to keep mixed go to
 * the desktop settings (read at the next start) and to the running node at once.
 */
class VeilmixConfig : public QDialog
{
    Q_OBJECT

public:
    explicit VeilmixConfig(QWidget* parent = nullptr);
    ~VeilmixConfig();

    void setModel(WalletModel* model);

private:
    Ui_VeilmixConfig* ui;
    WalletModel* model = nullptr;

    void configure(int coins, int rounds);
    void apply(int rounds, const QString& strMessage);

private Q_SLOTS:
    void clickBasic();
    void clickHigh();
    void clickMax();
};

#endif // TOLVA_QT_VEILMIXCONFIG_H
