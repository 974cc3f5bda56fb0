// The program's entry: prepares the process, the settings scope and the translations, answers
// -help and -version, fixes the data directory, the configuration and the network, and runs
// the application object, whose core thread starts, stops and restarts the node.

#include "qt/clientmodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/intro.h"
#include "qt/networkstyle.h"
#include "qt/norvanegui.h"
#include "qt/optionsmodel.h"
#include "qt/paymentserver.h"
#include "qt/splashscreen.h"
#include "qt/testhook.h"
#include "qt/utilitydialog.h"
#include "qt/walletmodel.h"

#include "amount.h"
#include "chainparams.h"
#include "init.h"
#include "masternodeconfig.h"
#include "rpcserver.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread.hpp>

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(bool*)
Q_DECLARE_METATYPE(CAmount)

namespace {

void InitMessage(const std::string& message)
{
    LogPrintf("init message: %s\n", message);
}

std::string Translate(const char* psz)
{
    return QCoreApplication::translate("tolva-core", psz).toStdString();
}

QString GetLangTerritory()
{
    QSettings settings;
    QString lang_territory = QLocale::system().name();
    const QString lang_territory_qsettings = settings.value("language", "").toString();
    if (!lang_territory_qsettings.isEmpty()) lang_territory = lang_territory_qsettings;
    return QString::fromStdString(GetArg("-lang", lang_territory.toStdString()));
}

/** (Re)installs the four translators; the territory catalogues, installed last, win. */
void initTranslations(QTranslator& qtTranslatorBase, QTranslator& qtTranslator, QTranslator& translatorBase, QTranslator& translator)
{
    QApplication::removeTranslator(&qtTranslatorBase);
    QApplication::removeTranslator(&qtTranslator);
    QApplication::removeTranslator(&translatorBase);
    QApplication::removeTranslator(&translator);

    const QString lang_territory = GetLangTerritory();
    const int nUnderscore = lang_territory.lastIndexOf('_');
    const QString lang = nUnderscore < 0 ? QString() : lang_territory.left(nUnderscore);

    const QString qtTranslationsDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (qtTranslatorBase.load("qt_" + lang, qtTranslationsDir)) QApplication::installTranslator(&qtTranslatorBase);
    if (qtTranslator.load("qt_" + lang_territory, qtTranslationsDir)) QApplication::installTranslator(&qtTranslator);
    if (translatorBase.load(lang, ":/translations/")) QApplication::installTranslator(&translatorBase);
    if (translator.load(lang_territory, ":/translations/")) QApplication::installTranslator(&translator);
}

void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context);
    if (type == QtDebugMsg) {
        LogPrint("qt", "GUI: %s\n", msg.toStdString());
    } else {
        LogPrintf("GUI: %s\n", msg.toStdString());
    }
}

void CriticalBox(const QString& text)
{
    const QString title = QObject::tr("TLX Core");
    fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    GUIMessageBox::exec({QMessageBox::Critical, title, text, QMessageBox::Ok, nullptr});
}

} // namespace

/**
 * Lives on the core thread and runs the node's start-up, shutdown and restart there, so that
 * the GUI thread keeps painting. It is reached only through queued signals.
 */
class NorvaneCore : public QObject
{
    Q_OBJECT

public:
    NorvaneCore() = default;

public Q_SLOTS:
    void initialize();
    void shutdown();
    void restart(QStringList args);

Q_SIGNALS:
    void initializeResult(int retval);
    void shutdownResult(int retval);
    void runawayException(const QString& message);

private:
    /** Reports the exception (null for one that is not standard) and passes the warning text on. */
    void handleRunawayException(const std::exception* e);

    boost::thread_group threadGroup;
    /** Set by initialize and cleared by the first restart, so that a run restarts at most once. */
    bool execute_restart = false;
};

/**
 * The application object: owns the main window and the core thread and drives the three phases
 * of a run (start-up, life, shutdown). main() runs its event loop twice: until the node asks to
 * stop, then until the core thread reports the end of shutdown. GUI thread only.
 */
class NorvaneApplication : public QApplication
{
    Q_OBJECT

public:
    NorvaneApplication(int& argc, char** argv);
    ~NorvaneApplication() override;

    /** Applies the stored settings as soft-set options; before the node starts. */
    void createOptionsModel();
    /** The payment server, listening on the single-instance channel; right after the handover test. */
    void createPaymentServer();
    void createWindow(const NetworkStyle* networkStyle);
    /** The splash, shown at once and deleted when closed; hidden once the window is up. */
    void createSplashScreen(const NetworkStyle* networkStyle);
    void requestInitialize();
    void requestShutdown();

    int getReturnValue() const { return returnValue; }

public Q_SLOTS:
    void initializeResult(int retval);
    void shutdownResult(int retval);
    /** Shows the fatal-error box and ends the process at once with exit code 1. */
    void handleRunawayException(const QString& message);

Q_SIGNALS:
    void requestedInitialize();
    void requestedShutdown();
    void stopThread();
    void splashFinished(QWidget* window);

private:
    void startThread();

    QThread* coreThread = nullptr;
    OptionsModel* optionsModel = nullptr;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    PaymentServer* paymentServer = nullptr;
    NorvaneGUI* window = nullptr;
    QTimer* pollShutdownTimer = nullptr;
    /** Set once shutdown has begun; a start-up result arriving after it shows nothing. */
    bool fShuttingDown = false;
    int returnValue = 0;
};

void NorvaneCore::handleRunawayException(const std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    Q_EMIT runawayException(QString::fromStdString(strMiscWarning));
}

void NorvaneCore::initialize()
{
    execute_restart = true;
    try {
        qDebug("%s: Running AppInit2 in thread", __func__);
        const int rv = AppInit2(threadGroup) ? 1 : 0;
        if (rv) {
            // Delayed RPC actions (the wallet's timed relock) need a timer even without -server.
            StartDummyRPCThread();
        }
        Q_EMIT initializeResult(rv);
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}

void NorvaneCore::restart(QStringList args)
{
    if (!execute_restart) return;
    execute_restart = false;
    try {
        qDebug("%s: Running Restart in thread", __func__);
        // Interrupts and joins the workers, stops the node and closes its sockets; the new
        // process waits for the data-directory lock until this one has let it go.
        PrepareRestart(threadGroup);
        qDebug("%s: Shutdown finished", __func__);
        Q_EMIT shutdownResult(1);
        std::vector<std::string> vArgs;
        for (const QString& arg : args) vArgs.push_back(arg.toStdString());
        if (!StartDetachedSelf(vArgs)) LogPrintf("Restart: the new process could not be started\n");
        qDebug("%s: Restart initiated...", __func__);
        QApplication::quit();
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}

void NorvaneCore::shutdown()
{
    try {
        qDebug("%s: Running Shutdown in thread", __func__);
        threadGroup.interrupt_all();
        threadGroup.join_all();
        Shutdown();
        qDebug("%s: Shutdown finished", __func__);
        Q_EMIT shutdownResult(1);
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}

NorvaneApplication::NorvaneApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Only the explicit quits end the event loop, never the closing of a window.
    setQuitOnLastWindowClosed(false);
}

NorvaneApplication::~NorvaneApplication()
{
    if (coreThread) {
        qDebug("%s: Stopping thread", __func__);
        Q_EMIT stopThread();
        coreThread->wait();
        qDebug("%s: Stopped thread", __func__);
    }
    delete window;
    window = nullptr;
    if (optionsModel && optionsModel->fResetSettings) {
        // The windows wrote their geometry while closing; a reset leaves the store empty.
        QSettings settings;
        OptionsModel::clearSettingsStore(settings);
        settings.sync();
    }
    delete optionsModel;
    optionsModel = nullptr;
}

void NorvaneApplication::createOptionsModel()
{
    optionsModel = new OptionsModel();
}

void NorvaneApplication::createPaymentServer()
{
    paymentServer = new PaymentServer(this);
}

void NorvaneApplication::createWindow(const NetworkStyle* networkStyle)
{
    window = new NorvaneGUI(networkStyle, nullptr);

    pollShutdownTimer = new QTimer(window);
    connect(pollShutdownTimer, &QTimer::timeout, window, &NorvaneGUI::detectShutdown);
    pollShutdownTimer->start(200);
}

void NorvaneApplication::createSplashScreen(const NetworkStyle* networkStyle)
{
    SplashScreen* splash = new SplashScreen(Qt::WindowFlags(), networkStyle);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    connect(this, &NorvaneApplication::splashFinished, splash, &SplashScreen::slotFinish);
}

void NorvaneApplication::startThread()
{
    if (coreThread) return;
    coreThread = new QThread(this);
    NorvaneCore* executor = new NorvaneCore();
    executor->moveToThread(coreThread);

    connect(executor, &NorvaneCore::initializeResult, this, &NorvaneApplication::initializeResult);
    connect(executor, &NorvaneCore::shutdownResult, this, &NorvaneApplication::shutdownResult);
    connect(executor, &NorvaneCore::runawayException, this, &NorvaneApplication::handleRunawayException);
    connect(this, &NorvaneApplication::requestedInitialize, executor, &NorvaneCore::initialize);
    connect(this, &NorvaneApplication::requestedShutdown, executor, &NorvaneCore::shutdown);
    if (window) connect(window, &NorvaneGUI::requestedRestart, executor, &NorvaneCore::restart);
    connect(this, &NorvaneApplication::stopThread, executor, &QObject::deleteLater);
    connect(this, &NorvaneApplication::stopThread, coreThread, &QThread::quit);

    coreThread->start(QThread::InheritPriority);
}

void NorvaneApplication::requestInitialize()
{
    qDebug("%s: Requesting initialize", __func__);
    startThread();
    Q_EMIT requestedInitialize();
}

void NorvaneApplication::requestShutdown()
{
    qDebug("%s: Requesting shutdown", __func__);
    fShuttingDown = true;
    startThread();
    if (window) window->hide();
    if (pollShutdownTimer) pollShutdownTimer->stop();
    // Every holder lets go of the node's model before it goes, then it stops polling the node.
    if (window) {
        window->setClientModel(nullptr);
        window->removeAllWallets();
    }
    delete walletModel;
    walletModel = nullptr;
    delete clientModel;
    clientModel = nullptr;

    ShutdownWindow::showShutdownWindow(window);

    Q_EMIT requestedShutdown();
}

void NorvaneApplication::initializeResult(int retval)
{
    qDebug("%s: Initialization result: %d", __func__, retval);
    returnValue = retval ? 0 : 1;
    if (fShuttingDown) {
        // A shutdown request ended the first event loop while the node was starting; the
        // second loop waits for the core's shutdown result, which follows this one.
        return;
    }
    if (!retval) {
        quit();
        return;
    }

    clientModel = new ClientModel(optionsModel);
    window->setClientModel(clientModel);
    // requestShutdown takes the wallet away again before the node frees it.
    if (pwalletMain && window->isWalletEnabled()) {
        walletModel = new WalletModel(pwalletMain, optionsModel);
        window->addWallet(NorvaneGUI::DEFAULT_WALLET, walletModel);
        window->setCurrentWallet(NorvaneGUI::DEFAULT_WALLET);
    }
    if (paymentServer) {
        PaymentServer::LoadRootCAs(nullptr);
        paymentServer->setOptionsModel(optionsModel);
        if (walletModel)
            connect(walletModel, &WalletModel::coinsSent, paymentServer, &PaymentServer::fetchPaymentACK);
        connect(paymentServer, &PaymentServer::receivedPaymentRequest, window, &NorvaneGUI::handlePaymentRequest);
        connect(window, &NorvaneGUI::receivedURI, paymentServer, &PaymentServer::handleURIOrFile);
        connect(paymentServer, &PaymentServer::message, window,
                [this](const QString& title, const QString& message, unsigned int style) { window->message(title, message, style); });
        QTimer::singleShot(100, paymentServer, &PaymentServer::uiReady);
    }

    if (GetBoolArg("-min", false)) {
        window->showMinimized();
    } else {
        window->show();
    }
    TestHook::FinishSplash([this] { Q_EMIT splashFinished(window); });
}

void NorvaneApplication::shutdownResult(int retval)
{
    qDebug("%s: Shutdown result: %d", __func__, retval);
    quit();
}

void NorvaneApplication::handleRunawayException(const QString& message)
{
    const QString text = NorvaneGUI::tr("A fatal error occurred. TLX can no longer continue safely and will quit.") +
                         QString("\n\n") + message;
    fprintf(stderr, "Runaway exception: %s\n", text.toLocal8Bit().constData());
    GUIMessageBox::exec({QMessageBox::Critical, "Runaway exception", text, QMessageBox::Ok, nullptr});
    // At once: the node's threads may still run, so static destructors must not.
    fflush(stdout);
    fflush(stderr);
    std::_Exit(1);
}

int main(int argc, char* argv[])
{
    SetupEnvironment();
    ParseParameters(argc, argv);

    GUIUtil::initResources();

    // Help and version are printed, never shown: they need no display, and work over a remote
    // shell without one (where the default platform would abort for want of a display).
    const bool fHelpOrVersion = mapArgs.count("-?") || mapArgs.count("-help") || mapArgs.count("-version");
    if (fHelpOrVersion) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    NorvaneApplication app(argc, argv);

    qRegisterMetaType<bool*>();
    qRegisterMetaType<CAmount>("CAmount");
    qRegisterMetaType<SendCoinsRecipient>("SendCoinsRecipient");
    qRegisterMetaType<CWallet*>("CWallet*");

    QApplication::setOrganizationName("TLX");
    QApplication::setOrganizationDomain("tolva.invalid");
    QApplication::setApplicationName("tolva-Qt");

    GUIUtil::SubstituteFonts(GetLangTerritory());

    QTranslator qtTranslatorBase, qtTranslator, translatorBase, translator;
    initTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    uiInterface.Translate.connect(Translate);

    // Help and version answer before, and without, a data directory.
    if (fHelpOrVersion) {
        HelpMessageDialog help(nullptr, mapArgs.count("-version") != 0);
        help.showOrPrint();
        return 1;
    }

    // Before the data-directory chooser, so that a test can answer it too.
    TestHook::Install();
    Intro::pickDataDirectory();

    bool fDataDirOk = false;
    try {
        fDataDirOk = boost::filesystem::is_directory(GetDataDir(false));
    } catch (const boost::filesystem::filesystem_error&) {
        // The default directory could not be created: reported like a missing one.
    }
    if (!fDataDirOk) {
        CriticalBox(QObject::tr("Error: Specified data directory \"%1\" does not exist.")
                        .arg(QString::fromStdString(GetArg("-datadir", ""))));
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        CriticalBox(QObject::tr("Error: Cannot parse configuration file: %1. Only use key=value syntax.").arg(e.what()));
        return 1;
    }

    if (!SelectParamsFromCommandLine()) {
        CriticalBox(QObject::tr("Error: Invalid combination of -regtest and -testnet."));
        return 1;
    }

    // A payment URI or request file may choose the network; then a running instance of that
    // network and data directory takes them over, and this process has nothing more to do.
    PaymentServer::ipcParseCommandLine(argc, argv);
    if (PaymentServer::ipcSendCommandLine()) return 0;

    const std::unique_ptr<const NetworkStyle> networkStyle(
        NetworkStyle::instantiate(QString::fromStdString(Params().NetworkIDString())));
    assert(networkStyle);
    QApplication::setApplicationName(networkStyle->getAppName());
    // The stored language may differ in the network's own settings scope.
    initTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    std::string strErr;
    if (!masternodeConfig.read(strErr)) {
        CriticalBox(QObject::tr("Error reading masternode configuration file: %1").arg(QString::fromStdString(strErr)));
        return 1;
    }

    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));

    qInstallMessageHandler(DebugMessageHandler);

    app.createOptionsModel();
    app.createPaymentServer();

    uiInterface.InitMessage.connect(InitMessage);
    uiInterface.fNoUserToAsk = GUIUtil::IsHeadless();

    try {
        app.createWindow(networkStyle.get());
        if (GetBoolArg("-splash", true) && !GetBoolArg("-min", false)) app.createSplashScreen(networkStyle.get());
        app.requestInitialize();
        app.exec();
        app.requestShutdown();
        app.exec();
        return app.getReturnValue();
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(strMiscWarning));
    } catch (...) {
        PrintExceptionContinue(nullptr, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(strMiscWarning));
    }
    return 1;
}

#include "tolva.moc"
