// The mixing presets: each button stores its rounds and the amount to keep mixed, in the
// settings and in the running node, and says so in the display unit.

#include "qt/guimessagebox.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/veilmixconfig.h"
#include "qt/walletmodel.h"
#include "qt/test/walletmodel_fixture.h"

#include "util.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Gives each test a wallet model with its own options and collects message boxes in a list instead
// of showing them, so a test can click a button without waiting for a user.
class VeilmixConfigTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::vector<GUIMessageBox::Request> boxes;

    void SetUp() override
    {
        // Cleared before the options model is built, so values left by another test cannot reach
        // it.
        QSettings().clear();
        nAnonymizeSaved = nAnonymizeTLXAmount;
        WalletModelChainTest::SetUp();
        options.reset(new OptionsModel());
        model.reset(new WalletModel(wallet, options.get()));
        // With the model's timers stopped, no periodic work of the model runs between a click and
        // the checks.
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
        // The answerer holds a pointer to this fixture, so TearDown replaces it with an empty one
        // before the fixture goes away.
        GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& request) {
            boxes.push_back(request);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        GUIMessageBox::setAnswerer(GUIMessageBox::Answerer());
        // The model was built on the raw pointer to the options and has to go first.
        model.reset();
        options.reset();
        WalletModelChainTest::TearDown();
        nAnonymizeTLXAmount = nAnonymizeSaved;
        QSettings().clear();
    }

private:
    int nAnonymizeSaved = 0;
};

} // namespace

TEST_F(VeilmixConfigTest, PresetsSetRoundsAndAmount)
{
    struct Case {
        const char* button;
        int nRounds;
        const char* level;
    };
    const Case cases[] = {{"buttonBasic", 2, "basic"}, {"buttonHigh", 8, "high"}, {"buttonMax", 16, "maximum"}};
    // Twice over: pressing a preset again writes the same values, nothing adds up.
    for (int pass = 0; pass < 2; pass++) {
        for (const Case& c : cases) {
            // The starting values 5 and 7 differ from what any preset sets, so a button that left
            // one of them alone would be noticed, on the second pass too.
            nVeilmixRounds = 5;
            nAnonymizeTLXAmount = 7;
            boxes.clear();
            VeilmixConfig dlg;
            dlg.setModel(model.get());
            dlg.show();
            dlg.findChild<QPushButton*>(c.button)->click();

            EXPECT_EQ(nVeilmixRounds, c.nRounds) << c.button;
            EXPECT_EQ(nAnonymizeTLXAmount, 1000) << c.button;
            QSettings settings;
            EXPECT_EQ(settings.value("nVeilmixRounds").toInt(), c.nRounds) << c.button;
            EXPECT_EQ(settings.value("nAnonymizeTLXAmount").toInt(), 1000) << c.button;

            // The count is checked first because the following lines read the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].strTitle, "Veilmix Configuration");
            EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
            EXPECT_EQ(boxes[0].strText, QString("Veilmix was successfully set to %1 (1000.00000000 %2 and %3 rounds). You can change "
                                                "this at any time by opening TLX's configuration screen.")
                                            .arg(c.level)
                                            .arg(NorvaneUnits::name(NorvaneUnits::UNIT_TLX))
                                            .arg(c.nRounds));
            EXPECT_FALSE(dlg.isVisible()) << c.button;
        }
    }
}

TEST_F(VeilmixConfigTest, AmountInTheDisplayUnit)
{
    // The preset keeps the same 1000 coins, but in this unit the figure is 1000 times as large
    // with five decimals: 1000.00000000 becomes 1 000 000.00000. The four digits of the other test
    // stay ungrouped, the seven here are split by thin spaces.
    options->setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    VeilmixConfig dlg;
    dlg.setModel(model.get());
    dlg.findChild<QPushButton*>("buttonHigh")->click();
    ASSERT_EQ(boxes.size(), 1u);
    // The standard separators group integer parts of more than four digits.
    EXPECT_TRUE(boxes[0].strText.contains(QString::fromUtf8("1\u2009000\u2009000.00000 ") + NorvaneUnits::name(NorvaneUnits::UNIT_MILLI)))
        << boxes[0].strText.toStdString();
}
