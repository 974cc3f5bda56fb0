#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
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
