/*
 * Lets the user edit the rows of an OptionsModel through a QDataWidgetMapper that copies values
 * between model and widgets. The constructor fills the lists, sets the ranges and prepares the
 * mapper; setModel must follow to bind each widget to its row, load the values and then connect
 * the restart warnings. OK submits the mapper and closes, Cancel closes without submitting, and a
 * reset empties the stored settings and quits. A proxy address is judged when its field loses the
 * focus: eventFilter emits proxyIpChecks, the queued doProxyIpChecks sets fProxyIpValid, and that
 * flag decides whether OK can be pressed.
 */
#include "qt/optionsdialog.h"

#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "ui_optionsdialog.h"

#include "netbase.h"
#include "util.h"
#include "veilmix.h"

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QDataWidgetMapper>
#include <QDir>
#include <QEvent>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <thread>

OptionsDialog::OptionsDialog(QWidget* parent, bool enableWallet) : QDialog(parent), ui(new Ui::OptionsDialog)
{
    // setupUi also connects the on_..._clicked slots to the buttons by object name, so renaming a
    // button or a slot cuts the link without a compile error.
    ui->setupUi(this);
    GUIUtil::restoreWindowGeometry("nOptionsDialogWindow", this->size(), this);

    ui->databaseCache->setMinimum(4);
    ui->databaseCache->setMaximum(4096);
    // Negative counts go down to minus the number of hardware threads, so -8 on a machine with 8;
    // hardware_concurrency may return 0 when it cannot tell, and the lowest value is then 0. The
    // cast to int comes before the minus because negating the unsigned result would wrap around.
    ui->threadsScriptVerif->setMinimum(-static_cast<int>(std::thread::hardware_concurrency()));
    ui->threadsScriptVerif->setMaximum(16);

    // Both fields start disabled because toggled fires on a change of state: if the box is already
    // off when the stored setting is loaded, no signal would come to disable them.
    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QValidatedLineEdit::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QLineEdit::setEnabled);

    ui->proxyIp->installEventFilter(this);

    // removeTab does not delete the page, so the pointers in ui to its widgets stay usable for the
    // mappings in setModel.
    if (!enableWallet) ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->tabWallet));

    for (int nDigits = 2; nDigits <= 8; ++nDigits) {
        const QString digits = QString::number(nDigits);
        ui->digits->addItem(digits, digits);
    }

    ui->theme->addItem(QString("Default"), QVariant("default"));
    ui->theme->addItem(QString("Dark"), QVariant("dark"));
    try {
        const boost::filesystem::path dataDir = GetDataDir();
        if (!dataDir.empty()) {
            QDir themes(GUIUtil::boostPathToQString(dataDir / "themes"));
            const QStringList folders = themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                         QDir::Name | QDir::IgnoreCase);
            for (const QString& folder : folders) ui->theme->addItem(folder, folder);
        }
    } catch (const boost::filesystem::filesystem_error&) {
        // Without a data directory there are only the built-in themes.
    }

    ui->lang->addItem(QString("(") + tr("default") + QString(")"), QVariant(""));
    const QStringList languages = QDir(":translations").entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString& langStr : languages) {
        const QLocale locale(langStr);
        // A name with a country part, such as de_AT, gets the language, the country and the code
        // in its label; plain de gets the language and the code. The code is what is stored.
        if (langStr.contains("_")) {
            ui->lang->addItem(locale.nativeLanguageName() + QString(" - ") + locale.nativeCountryName() +
                                  QString(" (") + langStr + QString(")"),
                              QVariant(langStr));
        } else {
            ui->lang->addItem(locale.nativeLanguageName() + QString(" (") + langStr + QString(")"), QVariant(langStr));
        }
    }

    ui->thirdPartyTxUrls->setPlaceholderText("https://explorer.tolva.invalid/tx/%s");

    ui->unit->setModel(new NorvaneUnits(this));

    mapper = new QDataWidgetMapper(this);
    // Manual submission keeps edits in the widgets until on_okButton_clicked calls submit; with
    // automatic submission Cancel could not discard them.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // Vertical makes each mapped section a row of the model, which fits the one-column layout of
    // OptionsModel.
    mapper->setOrientation(Qt::Vertical);

    // Queued, so that the verdict comes after the field's own focus-out check and its mark stays.
    connect(this, &OptionsDialog::proxyIpChecks, this, &OptionsDialog::doProxyIpChecks, Qt::QueuedConnection);
}

// The geometry is saved under the key the constructor restores from. Deleting ui frees the struct
// of pointers; the widgets belong to the dialog and go with its base class.
OptionsDialog::~OptionsDialog()
{
    GUIUtil::saveWindowGeometry("nOptionsDialogWindow", this);
    delete ui;
}

// Call it once: each call adds another set of warning connections. A null model leaves the widgets
// unbound.
void OptionsDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;

    if (model) {
        if (model->isRestartRequired()) showRestartWarning(true);

        const QString strLabel = model->getOverriddenByCommandLine();
        ui->overriddenByCommandLineLabel->setText(strLabel.isEmpty() ? tr("none") : strLabel);

        mapper->setModel(model);
        mapper->addMapping(ui->norvaneAtStartup, OptionsModel::StartAtStartup);
        mapper->addMapping(ui->threadsScriptVerif, OptionsModel::ThreadsScriptVerif);
        mapper->addMapping(ui->databaseCache, OptionsModel::DatabaseCache);
        mapper->addMapping(ui->spendZeroConfChange, OptionsModel::SpendZeroConfChange);
        mapper->addMapping(ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
        mapper->addMapping(ui->mapPortUpnp, OptionsModel::MapPortUPnP);
        mapper->addMapping(ui->allowIncoming, OptionsModel::Listen);
        mapper->addMapping(ui->connectSocks, OptionsModel::ProxyUse);
        mapper->addMapping(ui->proxyIp, OptionsModel::ProxyIP);
        mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPort);
        mapper->addMapping(ui->minimizeToTray, OptionsModel::MinimizeToTray);
        mapper->addMapping(ui->minimizeOnClose, OptionsModel::MinimizeOnClose);
        mapper->addMapping(ui->digits, OptionsModel::Digits);
        mapper->addMapping(ui->theme, OptionsModel::Theme);
        mapper->addMapping(ui->lang, OptionsModel::Language);
        mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
        mapper->addMapping(ui->thirdPartyTxUrls, OptionsModel::ThirdPartyTxUrls);
        mapper->addMapping(ui->showMasternodesTab, OptionsModel::ShowMasternodesTab);
        // Selects column 0, which fills the mapped widgets from the model; switching the proxy box
        // on here also enables the address and port fields through toggled.
        mapper->toFirst();
    }

    // Loading the widgets above raised none of these: they are connected only afterwards.
    connect(ui->databaseCache, QOverload<int>::of(&QSpinBox::valueChanged), this, [this]() { showRestartWarning(); });
    connect(ui->threadsScriptVerif, QOverload<int>::of(&QSpinBox::valueChanged), this, [this]() { showRestartWarning(); });
    // clicked comes from the user and not from setChecked, whereas the spin boxes' valueChanged
    // and the line edit's textChanged also follow changes made by the program.
    connect(ui->spendZeroConfChange, &QCheckBox::clicked, this, [this]() { showRestartWarning(); });
    connect(ui->allowIncoming, &QCheckBox::clicked, this, [this]() { showRestartWarning(); });
    connect(ui->connectSocks, &QCheckBox::clicked, this, [this]() { showRestartWarning(); });
    connect(ui->showMasternodesTab, &QCheckBox::clicked, this, [this]() { showRestartWarning(); });
    connect(ui->digits, &QValueComboBox::valueChanged, this, [this]() { showRestartWarning(); });
    connect(ui->theme, &QValueComboBox::valueChanged, this, [this]() { showRestartWarning(); });
    connect(ui->lang, &QValueComboBox::valueChanged, this, [this]() { showRestartWarning(); });
    connect(ui->thirdPartyTxUrls, &QLineEdit::textChanged, this, [this]() { showRestartWarning(); });
}

void OptionsDialog::enableOkButton()
{
    // An invalid proxy address keeps OK off until it has been corrected.
    setOkButtonState(fProxyIpValid);
}

void OptionsDialog::disableOkButton()
{
    setOkButtonState(false);
}

void OptionsDialog::setOkButtonState(bool fState)
{
    ui->okButton->setEnabled(fState);
}

void OptionsDialog::on_resetButton_clicked()
{
    if (!model) return;
    const QMessageBox::StandardButton btnRetVal = QMessageBox::question(
        this, tr("Confirm options reset"),
        tr("Client restart required to activate changes.") + "<br><br>" + tr("Client will be shutdown, do you want to proceed?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (btnRetVal == QMessageBox::Cancel) return;

    // The widgets are not submitted here: that would write their values back into the store just
    // emptied.
    model->Reset();
    QApplication::quit();
}

void OptionsDialog::on_okButton_clicked()
{
    mapper->submit();
    // The overview page redraws the mixing status at its next update.
    VeilmixPool.nCachedStatusHeight = 2147483647;
    // The wallet keeps no cached amounts yet that the changed settings could make stale.
    accept();
}

void OptionsDialog::on_cancelButton_clicked()
{
    reject();
}

void OptionsDialog::showRestartWarning(bool fPersistent)
{
    ui->statusLabel->setStyleSheet("QLabel { color: red; }");
    if (fPersistent) {
        ui->statusLabel->setText(tr("Client restart required to activate changes."));
    } else {
        ui->statusLabel->setText(tr("This change would require a client restart."));
        // With this as the context object the pending call is dropped if the dialog is destroyed
        // before the time is up.
        QTimer::singleShot(10000, this, &OptionsDialog::clearStatusLabel);
    }
}

void OptionsDialog::clearStatusLabel()
{
    ui->statusLabel->clear();
}

void OptionsDialog::doProxyIpChecks(QValidatedLineEdit* pUiProxyIp, int nProxyPort)
{
    Q_UNUSED(nProxyPort);
    CService addrProxy;
    // The flag is set before enableOkButton runs, since that method reads it to choose the
    // button's state.
    fProxyIpValid = LookupNumeric(pUiProxyIp->text().toStdString().c_str(), addrProxy);
    if (fProxyIpValid) {
        enableOkButton();
        ui->statusLabel->clear();
    } else {
        disableOkButton();
        pUiProxyIp->setValid(false);
        ui->statusLabel->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event)
{
    if (object == ui->proxyIp && event->type() == QEvent::FocusOut) {
        // The signal goes through the queued connection and the base class result is returned, so
        // the field still handles its own focus-out event first.
        Q_EMIT proxyIpChecks(ui->proxyIp, ui->proxyPort->text().toInt());
    }
    return QDialog::eventFilter(object, event);
}
