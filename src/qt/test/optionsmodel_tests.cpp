#include "qt/optionsmodel.h"

#include "qt/test/settings_fixture.h"

#include "netbase.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace {

class OptionsModelTest : public SettingsTest
{
};

/** The stored value as text, or "(absent)", so that types read back from the store compare alike. */
std::string Stored(const char* key)
{
    QSettings settings;
    if (!settings.contains(key)) return "(absent)";
    const QVariant v = settings.value(key);
    return v.type() == QVariant::Bool ? (v.toBool() ? "true" : "false") : v.toString().toStdString();
}

std::string Arg(const char* option)
{
    return mapArgs.count(option) ? mapArgs[option] : "(absent)";
}

} // namespace

TEST_F(OptionsModelTest, FirstStartWritesEveryDefaultAndSoftSetsTheNodeOptions)
{
    nVeilmixRounds = 7;
    nAnonymizeTLXAmount = 7;
    OptionsModel model;

    const std::vector<std::pair<const char*, const char*>> keys = {
        {"fMinimizeToTray", "false"}, {"fMinimizeOnClose", "false"}, {"nDisplayUnit", "0"},
        {"strThirdPartyTxUrls", ""}, {"fCoinControlFeatures", "false"}, {"nVeilmixRounds", "2"},
        {"nAnonymizeTLXAmount", "1000"}, {"fShowMasternodesTab", "false"}, {"nDatabaseCache", "100"},
        {"nThreadsScriptVerif", "0"}, {"bSpendZeroConfChange", "true"}, {"fUseUPnP", "false"},
        {"fListen", "true"}, {"fUseProxy", "false"}, {"addrProxy", "127.0.0.1:9050"}, {"digits", "2"},
        {"fCSSexternal", "false"}, {"theme", ""}, {"language", ""}, {"fRestartRequired", "false"},
        {"strDataDir", "(absent)"},
    };
    for (const auto& k : keys) EXPECT_EQ(Stored(k.first), k.second) << k.first;

    const std::vector<std::pair<const char*, const char*>> options = {
        {"-dbcache", "100"}, {"-par", "0"}, {"-spendzeroconfchange", "1"}, {"-upnp", "0"}, {"-listen", "1"},
        {"-lang", ""}, {"-Veilmixrounds", "2"}, {"-anonymizetolvaamount", "1000"}, {"-proxy", "(absent)"},
    };
    for (const auto& o : options) EXPECT_EQ(Arg(o.first), o.second) << o.first;

    EXPECT_EQ(nVeilmixRounds, 2);
    EXPECT_EQ(nAnonymizeTLXAmount, 1000);
    EXPECT_FALSE(model.isRestartRequired());
    EXPECT_FALSE(model.fResetSettings);
    EXPECT_TRUE(model.getOverriddenByCommandLine().isEmpty());
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(model.rowCount(model.index(3)), 20);
}

TEST_F(OptionsModelTest, StoredSettingsAreSoftSetAndGivenOptionsOverrideThem)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> stored;
        std::map<std::string, std::string> given;
        const char* overridden;
        std::vector<std::pair<const char*, const char*>> options; // option -> value after Init
    };
    const std::vector<Case> cases = {
        {"nothing given", {}, {}, "", {{"-listen", "1"}, {"-proxy", "(absent)"}}},
        {"stored values become the options",
         {{"nDatabaseCache", 250}, {"nThreadsScriptVerif", -2}, {"bSpendZeroConfChange", false},
          {"fUseUPnP", true}, {"fListen", false}, {"language", "fr"}, {"nVeilmixRounds", 5},
          {"nAnonymizeTLXAmount", 20}},
         {},
         "",
         {{"-dbcache", "250"}, {"-par", "-2"}, {"-spendzeroconfchange", "0"}, {"-upnp", "1"}, {"-listen", "0"},
          {"-lang", "fr"}, {"-Veilmixrounds", "5"}, {"-anonymizetolvaamount", "20"}}},
        {"listen off on the command line", {{"fListen", true}}, {{"-listen", "0"}}, "-listen=0 ", {{"-listen", "0"}}},
        {"two overrides in the order met", {}, {{"-par", "3"}, {"-dbcache", "300"}}, "-dbcache=300 -par=3 ",
         {{"-dbcache", "300"}, {"-par", "3"}}},
        {"every recorded option",
         {},
         {{"-spendzeroconfchange", "0"}, {"-upnp", "1"}, {"-lang", "de"}},
         "-spendzeroconfchange=0 -upnp=1 -lang=de ",
         {{"-lang", "de"}}},
        {"proxy off but given", {}, {{"-proxy", "10.0.0.1:9050"}}, "-proxy=10.0.0.1:9050 ",
         {{"-proxy", "10.0.0.1:9050"}}},
        {"proxy off and given empty", {}, {{"-proxy", ""}}, "", {{"-proxy", ""}}},
        {"proxy on", {{"fUseProxy", true}, {"addrProxy", "10.1.1.1:1080"}}, {}, "", {{"-proxy", "10.1.1.1:1080"}}},
        {"proxy on, IPv6", {{"fUseProxy", true}, {"addrProxy", "[::1]:1080"}}, {}, "", {{"-proxy", "[::1]:1080"}}},
        {"proxy on and given", {{"fUseProxy", true}}, {{"-proxy", "1.2.3.4:5"}}, "-proxy=1.2.3.4:5 ",
         {{"-proxy", "1.2.3.4:5"}}},
        {"mixing options given are not recorded", {{"nVeilmixRounds", 3}},
         {{"-Veilmixrounds", "8"}, {"-anonymizetolvaamount", "9"}}, "",
         {{"-Veilmixrounds", "8"}, {"-anonymizetolvaamount", "9"}}},
    };
    for (const Case& c : cases) {
        QSettings().clear();
        mapArgs = c.given;
        for (const auto& s : c.stored) QSettings().setValue(s.first, s.second);
        OptionsModel model;
        EXPECT_EQ(model.getOverriddenByCommandLine().toStdString(), c.overridden) << c.name;
        for (const auto& o : c.options) EXPECT_EQ(Arg(o.first), o.second) << c.name << " " << o.first;
    }
    // The mixing globals follow the store even when the options say otherwise.
    EXPECT_EQ(nVeilmixRounds, 3);
    EXPECT_EQ(nAnonymizeTLXAmount, 1000);
}

TEST_F(OptionsModelTest, RowsStoreTheirValuesAndFlagARestartOnlyWhenNeeded)
{
    struct Case {
        const char* name;
        int row;
        const char* key;
        QVariant before; // stored before the call; invalid: the default, null text: key removed
        QVariant value;
        const char* stored;
        bool fRestart;
    };
    const QVariant keep;
    const QVariant remove = QVariant(QString());
    const std::vector<Case> cases = {
        {"tray", OptionsModel::MinimizeToTray, "fMinimizeToTray", keep, true, "true", false},
        {"upnp off", OptionsModel::MapPortUPnP, "fUseUPnP", keep, false, "false", false},
        {"close", OptionsModel::MinimizeOnClose, "fMinimizeOnClose", keep, true, "true", false},
        {"proxy use unchanged", OptionsModel::ProxyUse, "fUseProxy", keep, false, "false", false},
        {"proxy use", OptionsModel::ProxyUse, "fUseProxy", keep, true, "true", true},
        {"proxy IP unchanged", OptionsModel::ProxyIP, "addrProxy", keep, "127.0.0.1", "127.0.0.1:9050", false},
        {"proxy IP", OptionsModel::ProxyIP, "addrProxy", keep, "10.0.0.2", "10.0.0.2:9050", true},
        {"proxy IPv6", OptionsModel::ProxyIP, "addrProxy", keep, "::1", "[::1]:9050", true},
        {"proxy IP, key absent", OptionsModel::ProxyIP, "addrProxy", remove, "127.0.0.1", "127.0.0.1:", true},
        {"proxy port unchanged", OptionsModel::ProxyPort, "addrProxy", keep, "9050", "127.0.0.1:9050", false},
        {"proxy port", OptionsModel::ProxyPort, "addrProxy", keep, "9150", "127.0.0.1:9150", true},
        {"proxy port after IP only", OptionsModel::ProxyPort, "addrProxy", "127.0.0.1", "9050", "127.0.0.1:9050", true},
        {"proxy port of IPv6", OptionsModel::ProxyPort, "addrProxy", "[fe80::1]:9050", "1080", "[fe80::1]:1080", true},
        {"unit", OptionsModel::DisplayUnit, "nDisplayUnit", keep, 2, "2", false},
        {"urls unchanged", OptionsModel::ThirdPartyTxUrls, "strThirdPartyTxUrls", keep, "", "", false},
        {"urls", OptionsModel::ThirdPartyTxUrls, "strThirdPartyTxUrls", keep, "https://x.invalid/%s", "https://x.invalid/%s", true},
        {"digits unchanged", OptionsModel::Digits, "digits", keep, "2", "2", false},
        {"digits", OptionsModel::Digits, "digits", keep, "4", "4", true},
        {"theme", OptionsModel::Theme, "theme", keep, "dark", "dark", true},
        {"language", OptionsModel::Language, "language", keep, "de", "de", true},
        {"coin control", OptionsModel::CoinControlFeatures, "fCoinControlFeatures", keep, true, "true", false},
        {"threads unchanged", OptionsModel::ThreadsScriptVerif, "nThreadsScriptVerif", keep, 0, "0", false},
        {"threads", OptionsModel::ThreadsScriptVerif, "nThreadsScriptVerif", keep, -1, "-1", true},
        {"cache as int unchanged", OptionsModel::DatabaseCache, "nDatabaseCache", keep, 100, "100", false},
        {"cache as text unchanged", OptionsModel::DatabaseCache, "nDatabaseCache", "100", 100, "100", false},
        {"cache", OptionsModel::DatabaseCache, "nDatabaseCache", keep, 200, "200", true},
        {"zero-conf unchanged", OptionsModel::SpendZeroConfChange, "bSpendZeroConfChange", keep, true, "true", false},
        {"zero-conf", OptionsModel::SpendZeroConfChange, "bSpendZeroConfChange", keep, false, "false", true},
        {"rounds", OptionsModel::VeilmixRounds, "nVeilmixRounds", keep, 4, "4", false},
        {"amount", OptionsModel::AnonymizeTolvaAmount, "nAnonymizeTLXAmount", keep, 5000, "5000", false},
        {"masternode tab unchanged", OptionsModel::ShowMasternodesTab, "fShowMasternodesTab", keep, false, "false", false},
        {"masternode tab", OptionsModel::ShowMasternodesTab, "fShowMasternodesTab", keep, true, "true", true},
        {"masternode tab, count 1", OptionsModel::ShowMasternodesTab, "fShowMasternodesTab", 1, true, "1", false},
        {"masternode tab, count -1", OptionsModel::ShowMasternodesTab, "fShowMasternodesTab", -1, true, "true", true},
        {"listen unchanged", OptionsModel::Listen, "fListen", keep, true, "true", false},
        {"listen", OptionsModel::Listen, "fListen", keep, false, "false", true},
    };
    for (const Case& c : cases) {
        QSettings().clear();
        OptionsModel model;
        if (c.before.isValid()) {
            if (c.before.type() == QVariant::String && c.before.toString().isNull()) {
                QSettings().remove(c.key);
            } else {
                QSettings().setValue(c.key, c.before);
            }
        }
        int nChanged = 0;
        QObject::connect(&model, &OptionsModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
            if (a.row() == c.row && b.row() == c.row) ++nChanged;
        });
        EXPECT_TRUE(model.setData(model.index(c.row), c.value)) << c.name;
        EXPECT_EQ(Stored(c.key), c.stored) << c.name;
        EXPECT_EQ(model.isRestartRequired(), c.fRestart) << c.name;
        EXPECT_EQ(nChanged, 1) << c.name;
    }
}

TEST_F(OptionsModelTest, RowsThatApplyAtOnceReachTheirReaders)
{
    OptionsModel model;
    int nUnit = -1, nRounds = -1, nAmount = -1, nCoinControl = -1;
    QObject::connect(&model, &OptionsModel::displayUnitChanged, [&](int u) { nUnit = u; });
    QObject::connect(&model, &OptionsModel::VeilmixRoundsChanged, [&](int n) { nRounds = n; });
    QObject::connect(&model, &OptionsModel::anonymizeTLXAmountChanged, [&](int n) { nAmount = n; });
    QObject::connect(&model, &OptionsModel::coinControlFeaturesChanged, [&](bool f) { nCoinControl = f; });

    model.setData(model.index(OptionsModel::MinimizeToTray), true);
    model.setData(model.index(OptionsModel::MinimizeOnClose), true);
    model.setData(model.index(OptionsModel::DisplayUnit), 1);
    model.setData(model.index(OptionsModel::ThirdPartyTxUrls), "https://a.invalid/%s");
    model.setData(model.index(OptionsModel::CoinControlFeatures), true);
    model.setData(model.index(OptionsModel::VeilmixRounds), 6);
    model.setData(model.index(OptionsModel::AnonymizeTolvaAmount), 333);

    EXPECT_TRUE(model.getMinimizeToTray());
    EXPECT_TRUE(model.getMinimizeOnClose());
    EXPECT_EQ(model.getDisplayUnit(), 1);
    EXPECT_EQ(nUnit, 1);
    EXPECT_EQ(model.getThirdPartyTxUrls(), "https://a.invalid/%s");
    EXPECT_TRUE(model.getCoinControlFeatures());
    EXPECT_EQ(nCoinControl, 1);
    EXPECT_EQ(nVeilmixRounds, 6);
    EXPECT_EQ(nRounds, 6);
    EXPECT_EQ(nAnonymizeTLXAmount, 333);
    EXPECT_EQ(nAmount, 333);

    // The rows read back what was set.
    EXPECT_EQ(model.data(model.index(OptionsModel::DisplayUnit)).toInt(), 1);
    EXPECT_EQ(model.data(model.index(OptionsModel::VeilmixRounds)).toInt(), 6);
    EXPECT_EQ(model.data(model.index(OptionsModel::AnonymizeTolvaAmount)).toInt(), 333);

    // A null unit changes nothing and announces nothing.
    nUnit = -1;
    model.setDisplayUnit(QVariant());
    EXPECT_EQ(model.getDisplayUnit(), 1);
    EXPECT_EQ(nUnit, -1);
}

TEST_F(OptionsModelTest, AutostartRowWritesAndRemovesTheEntry)
{
    OptionsModel model;
    const QModelIndex row = model.index(OptionsModel::StartAtStartup);
    EXPECT_FALSE(model.data(row).toBool());
    ASSERT_TRUE(model.setData(row, true));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(model.data(row).toBool());
    ASSERT_TRUE(model.setData(row, false));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_FALSE(model.isRestartRequired());
}

TEST_F(OptionsModelTest, OnlyTheEditRoleReadsOrChanges)
{
    OptionsModel model;
    for (int row = 0; row < OptionsModel::OptionIDRowCount; ++row) {
        EXPECT_FALSE(model.data(model.index(row), Qt::DisplayRole).isValid()) << row;
    }
    EXPECT_FALSE(model.data(model.index(OptionsModel::OptionIDRowCount), Qt::EditRole).isValid());
    EXPECT_EQ(model.data(model.index(OptionsModel::DatabaseCache)).toInt(), 100);
    EXPECT_EQ(model.data(model.index(OptionsModel::ProxyIP)).toString(), "127.0.0.1");
    EXPECT_EQ(model.data(model.index(OptionsModel::ProxyPort)).toString(), "9050");

    EXPECT_TRUE(model.setData(model.index(OptionsModel::Digits), "6", Qt::DisplayRole));
    EXPECT_EQ(Stored("digits"), "2");
    EXPECT_FALSE(model.isRestartRequired());
}

TEST_F(OptionsModelTest, RestartFlagLastsUntilTheNextStart)
{
    {
        OptionsModel model;
        model.setData(model.index(OptionsModel::Digits), "2");
        EXPECT_FALSE(model.isRestartRequired());
        model.setData(model.index(OptionsModel::Digits), "5");
        EXPECT_TRUE(model.isRestartRequired());
        model.setData(model.index(OptionsModel::Digits), "2");
        EXPECT_TRUE(model.isRestartRequired());
    }
    OptionsModel next;
    EXPECT_FALSE(next.isRestartRequired());
    EXPECT_EQ(Stored("digits"), "2");
}

TEST_F(OptionsModelTest, MasternodeTabShowsByDefaultWithAtLeastOneMasternode)
{
    struct Case {
        std::vector<const char*> aliases;
        bool fShown;
    };
    const std::vector<Case> cases = {{{}, false}, {{"mn1"}, true}, {{"mn1", "mn2"}, true}, {{""}, false}};
    for (const Case& c : cases) {
        QSettings().clear();
        masternodeConfig.clear();
        for (const char* alias : c.aliases) masternodeConfig.add(alias, "127.0.0.2:51472", "k", "t", "0");
        OptionsModel model;
        EXPECT_EQ(model.data(model.index(OptionsModel::ShowMasternodesTab)).toBool(), c.fShown) << c.aliases.size();
        // The check box stores its state back unchanged: no restart is asked for.
        model.setData(model.index(OptionsModel::ShowMasternodesTab), c.fShown);
        EXPECT_FALSE(model.isRestartRequired());
    }
    // A stored choice is kept whatever the masternode list says.
    QSettings().setValue("fShowMasternodesTab", false);
    OptionsModel model;
    EXPECT_FALSE(model.data(model.index(OptionsModel::ShowMasternodesTab)).toBool());
}

TEST_F(OptionsModelTest, ResetEmptiesTheStoreButKeepsTheDataDirectory)
{
    QSettings().setValue("strDataDir", TempPath("chosen"));
    {
        OptionsModel model;
        model.setData(model.index(OptionsModel::Digits), "7");
        model.setData(model.index(OptionsModel::StartAtStartup), true);
        QWidget window;
        GUIUtil::saveWindowGeometry("nWindow", &window);
        ASSERT_TRUE(QSettings().contains("nWindowPos"));
        ASSERT_TRUE(GUIUtil::GetStartOnSystemStartup());

        model.Reset();
        EXPECT_TRUE(model.fResetSettings);
        EXPECT_EQ(QSettings().allKeys(), QStringList{"strDataDir"});
        EXPECT_EQ(QSettings().value("strDataDir").toString(), TempPath("chosen"));
        EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    }
    OptionsModel next;
    EXPECT_FALSE(next.fResetSettings);
    EXPECT_EQ(Stored("digits"), "2");
    EXPECT_EQ(QSettings().value("strDataDir").toString(), TempPath("chosen"));

    // Without a stored choice nothing is left at all.
    QSettings().remove("strDataDir");
    QSettings settings;
    OptionsModel::clearSettingsStore(settings);
    EXPECT_TRUE(settings.allKeys().isEmpty());
}

TEST_F(OptionsModelTest, ProxyTextSplitsAndJoins)
{
    struct Split {
        const char* text;
        const char* ip;
        const char* port;
    };
    const Split splits[] = {
        {"127.0.0.1:9050", "127.0.0.1", "9050"}, {"127.0.0.1", "127.0.0.1", ""}, {"127.0.0.1:", "127.0.0.1", ""},
        {":9050", "", "9050"},                   {"", "", ""},                   {"[::1]:9050", "::1", "9050"},
        {"[::1]", "::1", ""},                    {"proxy.invalid:1080", "proxy.invalid", "1080"},
    };
    for (const Split& s : splits) {
        QString ip, port;
        OptionsModel::splitProxyText(s.text, ip, port);
        EXPECT_EQ(ip.toStdString(), s.ip) << s.text;
        EXPECT_EQ(port.toStdString(), s.port) << s.text;
    }
    struct Join {
        const char* ip;
        const char* port;
        const char* text;
    };
    const Join joins[] = {
        {"127.0.0.1", "9050", "127.0.0.1:9050"}, {"::1", "9050", "[::1]:9050"}, {"[::1]", "1", "[::1]:1"},
        {"1.2.3.4", "", "1.2.3.4:"},             {"", "9050", ":9050"},
    };
    for (const Join& j : joins) EXPECT_EQ(OptionsModel::joinProxyText(j.ip, j.port).toStdString(), j.text) << j.ip;
}

TEST_F(OptionsModelTest, ProxySettingsReflectTheNodeNotTheStore)
{
    CService current;
    if (GetProxy(NET_IPV4, current)) GTEST_SKIP() << "a proxy is already set in this process";
    QSettings().setValue("fUseProxy", true);
    OptionsModel model;
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    EXPECT_FALSE(model.getProxySettings(proxy));
    EXPECT_EQ(proxy.type(), QNetworkProxy::NoProxy);
}
