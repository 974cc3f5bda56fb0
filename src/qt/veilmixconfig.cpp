/*
 * Offers three mixing presets as buttons on a dialog with fixed positions. The constructor lets
 * setupUi create the widgets and then connects each button to its click slot. Every slot passes
 * its number of rounds and a message to apply, which stores the values through configure, reports
 * them and closes the dialog. The wallet model is used only to choose the unit in that report.
 */
#include "qt/veilmixconfig.h"

#include "qt/guimessagebox.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "amount.h"
#include "util.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {

// The dialog becomes the parent and so owns the label. Positions are absolute and no layout
// adjusts them, so a longer text does not enlarge its label.
QLabel* PlaceLabel(QDialog* dialog, const char* name, int x, int y, int w, int h, const QString& text)
{
    QLabel* label = new QLabel(text, dialog);
    label->setObjectName(name);
    label->setGeometry(x, y, w, h);
    return label;
}

QPushButton* PlaceButton(QDialog* dialog, const char* name, int x, int y, int w, int h, const QString& text)
{
    QPushButton* button = new QPushButton(text, dialog);
    button->setObjectName(name);
    button->setGeometry(x, y, w, h);
    return button;
}

// The height is that of the frame's box; the sunken line itself is drawn inside it.
QFrame* PlaceLine(QDialog* dialog, const char* name, int x, int y, int w, int h)
{
    QFrame* line = new QFrame(dialog);
    line->setObjectName(name);
    line->setGeometry(x, y, w, h);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Every preset keeps the same amount mixed; only the rounds differ.
const int PRESET_COINS = 1000;

} // namespace

// Sets every pointer of the struct, which holds no usable values before this call. The presets
// repeat every 70 pixels: the buttons sit at 70, 140 and 210, and each cost text lies 30 below its
// button.
void Ui_VeilmixConfig::setupUi(QDialog* dialog)
{
    dialog->setObjectName("VeilmixConfig");
    dialog->resize(630, 307);
    dialog->setWindowTitle(QDialog::tr("Configure Veilmix"));
    label = PlaceLabel(dialog, "label", 30, 20, 571, 31, QDialog::tr("Please select a privacy level."));
    buttonBasic = PlaceButton(dialog, "buttonBasic", 20, 70, 151, 27, QDialog::tr("Basic Privacy"));
    label_2 = PlaceLabel(dialog, "label_2", 190, 70, 421, 21, QDialog::tr("Use 2 separate masternodes to mix funds up to 10000 TLX"));
    label_6 = PlaceLabel(dialog, "label_6", 40, 100, 561, 21,
                         QDialog::tr("This option is the quickest and will cost about ~0.025 TLX to anonymize 10000 TLX"));
    line = PlaceLine(dialog, "line", 10, 120, 601, 16);
    buttonHigh = PlaceButton(dialog, "buttonHigh", 20, 140, 151, 27, QDialog::tr("High Privacy"));
    label_3 = PlaceLabel(dialog, "label_3", 190, 140, 411, 21, QDialog::tr("Use 8 separate masternodes to mix funds up to 10000 TLX"));
    label_7 = PlaceLabel(dialog, "label_7", 40, 170, 561, 21,
                         QDialog::tr("This option is moderately fast and will cost about 0.05 TLX to anonymize 10000 TLX"));
    line_2 = PlaceLine(dialog, "line_2", 10, 190, 601, 16);
    buttonMax = PlaceButton(dialog, "buttonMax", 20, 210, 151, 27, QDialog::tr("Maximum Privacy"));
    label_4 = PlaceLabel(dialog, "label_4", 190, 210, 421, 21, QDialog::tr("Use 16 separate masternodes"));
    // This sentence continues in label_9, 20 pixels lower, so the two texts have to be changed and
    // translated together.
    label_8 = PlaceLabel(dialog, "label_8", 40, 240, 561, 21,
                         QDialog::tr("This is the slowest and most secure option. Using maximum anonymity will cost"));
    label_9 = PlaceLabel(dialog, "label_9", 40, 260, 561, 21, QDialog::tr("0.1 TLX per 10000 TLX you anonymize."));
}

VeilmixConfig::VeilmixConfig(QWidget* parent) : QDialog(parent), ui(new Ui_VeilmixConfig)
{
    // Must precede the connections, which use the buttons it creates.
    ui->setupUi(this);
    connect(ui->buttonBasic, &QPushButton::clicked, this, &VeilmixConfig::clickBasic);
    connect(ui->buttonHigh, &QPushButton::clicked, this, &VeilmixConfig::clickHigh);
    connect(ui->buttonMax, &QPushButton::clicked, this, &VeilmixConfig::clickMax);
}

VeilmixConfig::~VeilmixConfig()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and are deleted by
    // Qt.
    delete ui;
}

// The model is not owned here. It may stay null, in which case apply falls back to a fixed unit.
void VeilmixConfig::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

// The amount is in whole coins, not in the smallest unit. Both places are written so that the
// running values and the stored ones agree. WalletFigures compares nVeilmixRounds with the value
// it last saw, so a new number of rounds makes it recount the whole wallet.
void VeilmixConfig::configure(int coins, int rounds)
{
    QSettings settings;
    settings.setValue("nVeilmixRounds", rounds);
    settings.setValue("nAnonymizeTLXAmount", coins);
    nVeilmixRounds = rounds;
    nAnonymizeTLXAmount = coins;
}

// The values are set before the message appears, so closing the message in any way does not undo
// them. The %1 in strMessage receives the formatted amount.
void VeilmixConfig::apply(int rounds, const QString& strMessage)
{
    configure(PRESET_COINS, rounds);
    const int unit = (model && model->getOptionsModel()) ? model->getOptionsModel()->getDisplayUnit() : NorvaneUnits::UNIT_TLX;
    // Formatting works on the smallest unit, hence the factor COIN.
    const QString strAmount = NorvaneUnits::formatWithUnit(unit, PRESET_COINS * COIN, false, NorvaneUnits::SEPARATORS_STANDARD);
    GUIMessageBox::Request request{QMessageBox::Information, tr("Veilmix Configuration"), strMessage.arg(strAmount),
                                   QMessageBox::Ok, this};
    GUIMessageBox::exec(request);
    close();
}

void VeilmixConfig::clickBasic()
{
    // The number of rounds is also written out in the message, here and in the other two slots, so
    // both must be changed together.
    apply(2, tr("Veilmix was successfully set to basic (%1 and 2 rounds). You can change this at any time by opening TLX's configuration screen."));
}

void VeilmixConfig::clickHigh()
{
    apply(8, tr("Veilmix was successfully set to high (%1 and 8 rounds). You can change this at any time by opening TLX's configuration screen."));
}

void VeilmixConfig::clickMax()
{
    apply(16, tr("Veilmix was successfully set to maximum (%1 and 16 rounds). You can change this at any time by opening TLX's configuration screen."));
}
