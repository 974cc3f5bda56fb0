/*
 * Keeps the desktop settings in QSettings and offers them as list rows. Init, run by the
 * constructor, stores missing defaults, loads some values into members or shared variables and
 * hands others to the node's arguments, noting those that were already set. data and setData then
 * serve one row at a time, from a member where there is one and otherwise from the store. Changes
 * that have to wait raise a stored restart flag, which Init lowers at the next start. The proxy's
 * IP and port share a single stored text, which splitProxyText and joinProxyText take apart and
 * rebuild.
 */
#include "qt/optionsmodel.h"

#include "qt/guiutil.h"

#include "masternodeconfig.h"
#include "net.h"
#include "netbase.h"
#include "util.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QStringList>

namespace {

const char* const STR_DATA_DIR_KEY = "strDataDir";

/** Writes value under key only when the key is absent, so a stored choice is never replaced. */
void SetDefault(QSettings& settings, const QString& key, const QVariant& value)
{
    if (!settings.contains(key)) settings.setValue(key, value);
}

} // namespace

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent)
{
    Init();
}

// The text grows by one entry per overridden option, for example "-dbcache=300 -par=4 " when both
// were given; the trailing blank separates the entries. OptionsDialog shows the text as it is.
void OptionsModel::addOverriddenOption(const std::string& option)
{
    strOverriddenByCommandLine += QString::fromStdString(option) + "=" + QString::fromStdString(mapArgs[option]) + " ";
}

// Defaults go in first, so that a later read finds a value. SoftSetArg and SoftSetBoolArg return
// false when the argument is already set, and the stored setting then has no effect in this run.
// Run a second time, Init would meet its own values and list them as overridden.
void OptionsModel::Init()
{
    fResetSettings = false;
    // A fresh start takes up the stored values, so a flag left by the previous run is lowered.
    setRestartRequired(false);

    QSettings settings;

    SetDefault(settings, "fMinimizeToTray", false);
    fMinimizeToTray = settings.value("fMinimizeToTray").toBool();
    SetDefault(settings, "fMinimizeOnClose", false);
    fMinimizeOnClose = settings.value("fMinimizeOnClose").toBool();
    SetDefault(settings, "nDisplayUnit", 0);
    nDisplayUnit = settings.value("nDisplayUnit").toInt();
    SetDefault(settings, "strThirdPartyTxUrls", "");
    strThirdPartyTxUrls = settings.value("strThirdPartyTxUrls", "").toString();
    SetDefault(settings, "fCoinControlFeatures", false);
    fCoinControlFeatures = settings.value("fCoinControlFeatures").toBool();

    SetDefault(settings, "nVeilmixRounds", 2);
    SetDefault(settings, "nAnonymizeTLXAmount", 1000);
    // nVeilmixRounds and nAnonymizeTLXAmount are not members of this class; OverviewPage reads
    // variables of the same names for its progress figures.
    nVeilmixRounds = static_cast<int>(settings.value("nVeilmixRounds").toLongLong());
    nAnonymizeTLXAmount = static_cast<int>(settings.value("nAnonymizeTLXAmount").toLongLong());

    // Shown by default exactly when this wallet runs at least one masternode.
    SetDefault(settings, "fShowMasternodesTab", masternodeConfig.getCount() >= 0);

    SetDefault(settings, "nDatabaseCache", static_cast<qint64>(100));
    if (!SoftSetArg("-dbcache", settings.value("nDatabaseCache").toString().toStdString()))
        addOverriddenOption("-dbcache");

    SetDefault(settings, "nThreadsScriptVerif", 0);
    if (!SoftSetArg("-par", settings.value("nThreadsScriptVerif").toString().toStdString()))
        addOverriddenOption("-par");

    SetDefault(settings, "bSpendZeroConfChange", true);
    if (!SoftSetBoolArg("-spendzeroconfchange", settings.value("bSpendZeroConfChange").toBool()))
        addOverriddenOption("-spendzeroconfchange");

    SetDefault(settings, "fUseUPnP", false);
    if (!SoftSetBoolArg("-upnp", settings.value("fUseUPnP").toBool()))
        addOverriddenOption("-upnp");

    SetDefault(settings, "fListen", true);
    if (!SoftSetBoolArg("-listen", settings.value("fListen").toBool()))
        addOverriddenOption("-listen");

    SetDefault(settings, "fUseProxy", false);
    SetDefault(settings, "addrProxy", "127.0.0.1:9050");
    // The address is stored whether or not the proxy is used, and goes to the node from here only
    // with fUseProxy on. Switching the proxy off therefore keeps the address for later.
    if (settings.value("fUseProxy").toBool()) {
        if (!SoftSetArg("-proxy", settings.value("addrProxy").toString().toStdString()))
            addOverriddenOption("-proxy");
    } else if (!GetArg("-proxy", "").empty()) {
        // The node will use a proxy that the settings do not ask for.
        addOverriddenOption("-proxy");
    }

    SetDefault(settings, "digits", "2");
    SetDefault(settings, "fCSSexternal", false);
    SetDefault(settings, "theme", "");
    SetDefault(settings, "language", "");

    if (!SoftSetArg("-lang", settings.value("language").toString().toStdString()))
        addOverriddenOption("-lang");

    SoftSetArg("-Veilmixrounds", settings.value("nVeilmixRounds").toString().toStdString());
    SoftSetArg("-anonymizetolvaamount", settings.value("nAnonymizeTLXAmount").toString().toStdString());
}

// The data directory is read before clear() would lose it. Its presence is noted separately, so
// that a store without it does not gain an invalid entry.
void OptionsModel::clearSettingsStore(QSettings& settings)
{
    const bool fHasDataDir = settings.contains(STR_DATA_DIR_KEY);
    const QVariant dataDir = settings.value(STR_DATA_DIR_KEY);
    settings.clear();
    if (fHasDataDir) settings.setValue(STR_DATA_DIR_KEY, dataDir);
}

void OptionsModel::Reset()
{
    QSettings settings;
    clearSettingsStore(settings);
    fResetSettings = true;
    // The autostart entry is reached through GUIUtil and not through these settings, so clearing
    // the store does not remove it.
    if (GUIUtil::GetStartOnSystemStartup()) GUIUtil::SetStartOnSystemStartup(false);
}

// The enumerators count from 0, so OptionIDRowCount, standing last, equals the number of rows, 20.
// A new row must be added before it.
int OptionsModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return OptionIDRowCount;
}

// Both outputs are cleared first, so a part that is not found comes back empty. In "[a:b]:9050"
// the bracket closes at index 4: the IP is the 3 characters from index 1, "a:b", and the rest,
// ":9050", loses its colon and gives the port. A bracket that does not close is treated as
// ordinary text.
void OptionsModel::splitProxyText(const QString& text, QString& strIP, QString& strPort)
{
    strIP.clear();
    strPort.clear();
    const int nClose = text.startsWith('[') ? text.indexOf(']') : -1;
    if (nClose > 0) {
        // A bracketed IPv6 address: its own colons do not separate anything.
        strIP = text.mid(1, nClose - 1);
        QString rest = text.mid(nClose + 1);
        if (rest.startsWith(':')) rest.remove(0, 1);
        strPort = rest.section(':', 0, 0);
        return;
    }
    // Parts keep their place, so a missing IP or port reads as empty rather than as the other.
    const QStringList parts = text.split(':');
    // "host:9050" gives "host" and "9050", ":9050" gives an empty IP, and "host" an empty port.
    // Parts after the second are dropped, so an IPv6 address without brackets would be cut at its
    // first colon; the brackets from joinProxyText prevent that.
    if (parts.size() > 0) strIP = parts.at(0);
    if (parts.size() > 1) strPort = parts.at(1);
}

// Brackets already typed are removed before the colon test, so they are not doubled: both "a:b"
// and "[a:b]" with port 9050 give "[a:b]:9050", which splitProxyText can take apart again.
QString OptionsModel::joinProxyText(const QString& strIP, const QString& strPort)
{
    QString ip = strIP;
    if (ip.startsWith('[') && ip.endsWith(']')) ip = ip.mid(1, ip.size() - 2);
    if (ip.contains(':')) ip = "[" + ip + "]";
    return ip + ":" + strPort;
}

// Rows with a member or shared variable answer from it, and setData updates it together with the
// store; the other rows read the store or, for autostart, the system. For settings that wait for a
// restart this is the value for the next start, which can differ from the one in use.
QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::EditRole) return QVariant();
    QSettings settings;
    QString strIP, strPort;
    switch (index.row()) {
    case StartAtStartup:
        return GUIUtil::GetStartOnSystemStartup();
    case MinimizeToTray:
        return fMinimizeToTray;
    case MapPortUPnP:
        return settings.value("fUseUPnP");
    case MinimizeOnClose:
        return fMinimizeOnClose;
    case ProxyUse:
        return settings.value("fUseProxy", false);
    case ProxyIP:
        splitProxyText(settings.value("addrProxy").toString(), strIP, strPort);
        return strIP;
    case ProxyPort:
        splitProxyText(settings.value("addrProxy").toString(), strIP, strPort);
        return strPort;
    case DisplayUnit:
        return nDisplayUnit;
    case ThirdPartyTxUrls:
        return strThirdPartyTxUrls;
    case Digits:
        return settings.value("digits");
    case Theme:
        return settings.value("theme");
    case Language:
        return settings.value("language");
    case CoinControlFeatures:
        return fCoinControlFeatures;
    case ThreadsScriptVerif:
        return settings.value("nThreadsScriptVerif");
    case DatabaseCache:
        return settings.value("nDatabaseCache");
    case SpendZeroConfChange:
        return settings.value("bSpendZeroConfChange");
    case VeilmixRounds:
        return nVeilmixRounds;
    case AnonymizeTolvaAmount:
        return nAnonymizeTLXAmount;
    case ShowMasternodesTab:
        return settings.value("fShowMasternodesTab");
    case Listen:
        return settings.value("fListen");
    default:
        return QVariant();
    }
}

// An equal value neither writes nor raises the flag. An absent key reads as an invalid variant,
// which differs from a valid value, so the value gets stored. Changing a setting back raises the
// flag once more; nothing here lowers it.
void OptionsModel::compareAndStore(QSettings& settings, const QString& key, const QVariant& value)
{
    // A list with nothing selected offers no value; storing it would lose the setting.
    if (!value.isValid()) return;
    if (settings.value(key) != value) {
        settings.setValue(key, value);
        setRestartRequired(true);
    }
}

// The mapper in OptionsDialog calls this for its bound rows when OK is pressed, whether or not the
// user touched them. Rows that take effect at once act without comparing; rows that need a restart
// compare first, so that an untouched one does not raise the flag.
bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool fSuccessful = true;
    if (role == Qt::EditRole) {
        QSettings settings;
        QString strIP, strPort;
        switch (index.row()) {
        case StartAtStartup:
            fSuccessful = GUIUtil::SetStartOnSystemStartup(value.toBool());
            break;
        case MinimizeToTray:
            fMinimizeToTray = value.toBool();
            settings.setValue("fMinimizeToTray", fMinimizeToTray);
            break;
        case MapPortUPnP:
            settings.setValue("fUseUPnP", value.toBool());
            MapPort(value.toBool());
            break;
        case MinimizeOnClose:
            fMinimizeOnClose = value.toBool();
            settings.setValue("fMinimizeOnClose", fMinimizeOnClose);
            break;
        case ProxyUse:
            if (settings.value("fUseProxy") != value) {
                settings.setValue("fUseProxy", value.toBool());
                setRestartRequired(true);
            }
            break;
        case ProxyIP:
            // IP and port are separate rows of one text, so each case keeps the other half as
            // stored. With a new IP and the port changed from 9050 to 9150, the IP row writes the
            // new IP with 9050, and the port row then reads that text and writes the new IP with
            // 9150. The opposite order ends the same.
            splitProxyText(settings.value("addrProxy").toString(), strIP, strPort);
            if (!settings.contains("addrProxy") || strIP != value.toString()) {
                settings.setValue("addrProxy", joinProxyText(value.toString(), strPort));
                setRestartRequired(true);
            }
            break;
        case ProxyPort:
            splitProxyText(settings.value("addrProxy").toString(), strIP, strPort);
            if (!settings.contains("addrProxy") || strPort != value.toString()) {
                settings.setValue("addrProxy", joinProxyText(strIP, value.toString()));
                setRestartRequired(true);
            }
            break;
        case DisplayUnit:
            setDisplayUnit(value);
            break;
        case ThirdPartyTxUrls:
            if (strThirdPartyTxUrls != value.toString()) {
                strThirdPartyTxUrls = value.toString();
                settings.setValue("strThirdPartyTxUrls", strThirdPartyTxUrls);
                setRestartRequired(true);
            }
            break;
        case Digits:
            compareAndStore(settings, "digits", value);
            break;
        case Theme:
            compareAndStore(settings, "theme", value);
            break;
        case Language:
            compareAndStore(settings, "language", value);
            break;
        case CoinControlFeatures:
            fCoinControlFeatures = value.toBool();
            settings.setValue("fCoinControlFeatures", fCoinControlFeatures);
            Q_EMIT coinControlFeaturesChanged(fCoinControlFeatures);
            break;
        case ThreadsScriptVerif:
            compareAndStore(settings, "nThreadsScriptVerif", value);
            break;
        case DatabaseCache:
            compareAndStore(settings, "nDatabaseCache", value);
            break;
        case SpendZeroConfChange:
            compareAndStore(settings, "bSpendZeroConfChange", value);
            break;
        case VeilmixRounds:
            // OptionsDialog binds no widget to this row or the next one. The shared variable
            // changes at once, without a restart flag.
            nVeilmixRounds = value.toInt();
            settings.setValue("nVeilmixRounds", nVeilmixRounds);
            Q_EMIT VeilmixRoundsChanged(nVeilmixRounds);
            break;
        case AnonymizeTolvaAmount:
            nAnonymizeTLXAmount = value.toInt();
            settings.setValue("nAnonymizeTLXAmount", nAnonymizeTLXAmount);
            Q_EMIT anonymizeTLXAmountChanged(nAnonymizeTLXAmount);
            break;
        case ShowMasternodesTab:
            compareAndStore(settings, "fShowMasternodesTab", value);
            break;
        case Listen:
            compareAndStore(settings, "fListen", value);
            break;
        default:
            break;
        }
    }
    // Sent also when the value was the same as before, so a listener should not take it as proof
    // of a change.
    Q_EMIT dataChanged(index, index);
    return fSuccessful;
}

void OptionsModel::setDisplayUnit(const QVariant& value)
{
    if (value.isNull()) return;
    QSettings settings;
    nDisplayUnit = value.toInt();
    settings.setValue("nDisplayUnit", nDisplayUnit);
    // The member is set before the signal because the handler in OverviewPage takes no argument
    // and reads getDisplayUnit instead.
    Q_EMIT displayUnitChanged(nDisplayUnit);
}

void OptionsModel::setRestartRequired(bool fRequired)
{
    QSettings settings;
    settings.setValue("fRestartRequired", fRequired);
}

bool OptionsModel::isRestartRequired() const
{
    QSettings settings;
    return settings.value("fRestartRequired", false).toBool();
}

// Asks the node and not the settings, because the command line may override them and a changed
// proxy waits for a restart.
bool OptionsModel::getProxySettings(QNetworkProxy& proxy) const
{
    CService addrProxy;
    if (GetProxy(NET_IPV4, addrProxy)) {
        proxy.setType(QNetworkProxy::Socks5Proxy);
        proxy.setHostName(QString::fromStdString(addrProxy.ToStringIP()));
        proxy.setPort(addrProxy.GetPort());
        return true;
    }
    // Sets the type here too, so that an object passed in with an earlier proxy does not keep
    // using it.
    proxy.setType(QNetworkProxy::NoProxy);
    return false;
}
