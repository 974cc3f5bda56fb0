#ifndef TOLVA_QT_OPTIONSMODEL_H
#define TOLVA_QT_OPTIONSMODEL_H

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <string>

QT_BEGIN_NAMESPACE
class QNetworkProxy;
class QSettings;
QT_END_NAMESPACE

/**
 * The user's persistent desktop settings, kept in the desktop settings store of the current
 * scope and offered to the options dialog as the rows of a one-column list model.
 *
 * Constructing the model writes the default of every absent key and turns the stored node
 * settings into soft-set options, so it must be created after the configuration file has been
 * read and before the node starts; an option given on the command line or in the file wins and
 * is listed in getOverriddenByCommandLine(). Rows marked as needing a restart only set the
 * restart flag when they change; the others take effect at once. GUI thread only.
 */
class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionID {
        StartAtStartup,       // bool, the desktop autostart entry
        MinimizeToTray,       // bool
        MapPortUPnP,          // bool
        MinimizeOnClose,      // bool
        ProxyUse,             // bool
        ProxyIP,              // QString
        ProxyPort,            // QString (digits)
        DisplayUnit,          // int, a unit id
        ThirdPartyTxUrls,     // QString
        Digits,               // QString
        Theme,                // QString
        Language,             // QString
        CoinControlFeatures,  // bool
        ThreadsScriptVerif,   // int
        DatabaseCache,        // qint64, megabytes
        SpendZeroConfChange,  // bool
        VeilmixRounds,        // int
        AnonymizeTolvaAmount, // int, whole coins
        ShowMasternodesTab,   // bool
        Listen,               // bool
        OptionIDRowCount,
    };

    /** Writes the defaults of absent keys and applies the stored node settings; run by the constructor. */
    void Init();
    /**
     * Removes every setting of the current scope except the data-directory choice, and the
     * autostart entry. The caller ends the program afterwards.
     */
    void Reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /** The row's value for Qt::EditRole; an invalid variant for any other role or row. */
    QVariant data(const QModelIndex& index, int role = Qt::EditRole) const override;
    /** Changes the row for Qt::EditRole only; always true except a failed autostart write (row 0). */
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    /** Stores and announces the unit; a null value is ignored. */
    void setDisplayUnit(const QVariant& value);

    void setRestartRequired(bool fRequired);
    bool isRestartRequired() const;

    /** The node's active IPv4 proxy as a SOCKS5 proxy; false (and "no proxy") when none is set. */
    bool getProxySettings(QNetworkProxy& proxy) const;

    /** Appends "option=value " with the option's current value to the override text. */
    void addOverriddenOption(const std::string& option);

    bool getMinimizeToTray() const { return fMinimizeToTray; }
    bool getMinimizeOnClose() const { return fMinimizeOnClose; }
    int getDisplayUnit() const { return nDisplayUnit; }
    QString getThirdPartyTxUrls() const { return strThirdPartyTxUrls; }
    bool getCoinControlFeatures() const { return fCoinControlFeatures; }
    const QString& getOverriddenByCommandLine() const { return strOverriddenByCommandLine; }

    /**
     * Empties the current settings scope but keeps "strDataDir", so that a reset never moves the
     * node to another data directory (and wallet) unasked.
     */
    static void clearSettingsStore(QSettings& settings);

    /** The IP and port parts of a stored "addrProxy" text; an IPv6 address is kept in brackets. */
    static void splitProxyText(const QString& text, QString& strIP, QString& strPort);
    /** The stored form of an IP and a port: "ip:port", an IPv6 address as "[ip]:port". */
    static QString joinProxyText(const QString& strIP, const QString& strPort);

    /** Set by Reset; the application object clears the store once more at its end when set. */
    bool fResetSettings = false;

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void VeilmixRoundsChanged(int);
    void anonymizeTLXAmountChanged(int);
    void coinControlFeaturesChanged(bool);

private:
    /** Stores value under key when it differs from the stored value, and then sets the restart flag. */
    void compareAndStore(QSettings& settings, const QString& key, const QVariant& value);

    bool fMinimizeToTray = false;
    bool fMinimizeOnClose = false;
    int nDisplayUnit = 0;
    QString strThirdPartyTxUrls;
    bool fCoinControlFeatures = false;
    QString strOverriddenByCommandLine;
};

#endif // TOLVA_QT_OPTIONSMODEL_H
