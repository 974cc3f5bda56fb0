#ifndef TOLVA_QT_TEST_SETTINGS_FIXTURE_H
#define TOLVA_QT_TEST_SETTINGS_FIXTURE_H

#include "qt/guiutil.h"

#include "masternodeconfig.h"
#include "util.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

/**
 * An empty settings store (the test binary keeps it under its temporary home), empty option
 * maps, no masternodes and no autostart entry; everything process-wide that the settings code
 * changes is put back afterwards.
 */
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
        nVeilmixRoundsSaved = nVeilmixRounds;
        nAnonymizeTLXAmountSaved = nAnonymizeTLXAmount;
        vMasternodesSaved = masternodeConfig.entryList();
        mapArgs.clear();
        mapMultiArgs.clear();
        masternodeConfig.clear();
        QSettings().clear();
        GUIUtil::SetStartOnSystemStartup(false);
        ASSERT_TRUE(tempDir.isValid());
    }

    void TearDown() override
    {
        QSettings().clear();
        GUIUtil::SetStartOnSystemStartup(false);
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        nVeilmixRounds = nVeilmixRoundsSaved;
        nAnonymizeTLXAmount = nAnonymizeTLXAmountSaved;
        masternodeConfig.clear();
        for (const CMasternodeConfig::CMasternodeEntry& e : vMasternodesSaved)
            masternodeConfig.add(e.getAlias(), e.getIp(), e.getPrivKey(), e.getTxHash(), e.getOutputIndex());
        ClearDatadirCache();
    }

    /** A fresh path below the test's own temporary directory. */
    QString TempPath(const QString& name) const { return tempDir.path() + "/" + name; }

    QTemporaryDir tempDir;

private:
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
    int nVeilmixRoundsSaved = 0;
    int nAnonymizeTLXAmountSaved = 0;
    std::vector<CMasternodeConfig::CMasternodeEntry> vMasternodesSaved;
};

#endif // TOLVA_QT_TEST_SETTINGS_FIXTURE_H
