#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTranslator>

// The catalogues hold no translated strings yet: what is checked is that each one is a compiled
// catalogue of its own language, so the language switch finds and loads the right file.
TEST(Resources, TranslationCatalogueOfEachLanguageLoads)
{
    for (const char* code : {"bg", "de", "en", "es", "fi", "fr", "it", "ja", "pl", "pt", "ru", "sk", "sv", "vi",
                             "zh_CN", "zh_TW"}) {
        EXPECT_TRUE(QFile::exists(QString(":/translations/") + code)) << code;
        QTranslator translator;
        EXPECT_TRUE(translator.load(code, ":/translations/")) << code;
        EXPECT_EQ(translator.language().toStdString(), code);
    }
    EXPECT_FALSE(QFile::exists(":/translations/xx"));
}

TEST(Resources, ImagesUnderTheirFixedPaths)
{
    for (const char* path : {":/icons/norvane", ":/icons/norvane_testnet", ":/images/splash", ":/images/splash_testnet",
                             ":/images/about"}) {
        EXPECT_FALSE(QImage(path).isNull()) << path;
    }
}

// The history's status and kind decorations and the address book's buttons: a missing one shows
// as an empty cell or a blank button, which no model or widget test would notice.
TEST(Resources, DecorationsAndButtonPicturesExist)
{
    for (const char* name : {"transaction_0", "transaction_1", "transaction_2", "transaction_3", "transaction_4",
                             "transaction_5", "transaction_confirmed", "transaction_conflicted", "tx_mined", "tx_mn",
                             "tx_input", "tx_output", "tx_inout", "eye", "add", "editcopy", "remove", "export"}) {
        const QImage image(QString(":/icons/") + name);
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(32, 32)) << name;
    }
}
