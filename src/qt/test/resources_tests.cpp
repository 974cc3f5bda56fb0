#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QTranslator>

#include <algorithm>
#include <set>
#include <vector>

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

namespace {

struct ResourceName {
    QString strPath;
    // Only the start of names the code completes at run time (a number, a unit, a language).
    bool fPrefix;
    QString strWhere;
};

/** Every resource path named in the desktop program's sources, forms and style sheets. */
std::vector<ResourceName> NamedResources()
{
    std::vector<ResourceName> v;
    const QDir dir(TOLVA_QT_SOURCE_DIR);
    // In code: a string literal; one that is completed (followed by "+", cut at "%1", or
    // ending in a separator) names a prefix.
    const QRegularExpression reLiteral("\"(:/[^\"\\\\]*)\"(\\s*\\)?\\s*\\+)?");
    // In forms and style sheets: a path in an element or in url(...), not the "//" of a link.
    const QRegularExpression reMarkup("(?<![A-Za-z]):/[A-Za-z0-9_.\\-/]+");
    QDirIterator it(dir.path(), {"*.cpp", "*.h", "*.ui", "*.css"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strFile = it.next();
        const QString strRelative = dir.relativeFilePath(strFile);
        // The tests name missing paths on purpose.
        if (strRelative.startsWith("test/")) continue;
        QFile file(strFile);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << strFile.toStdString();
            continue;
        }
        const QString strText = QString::fromUtf8(file.readAll());
        const bool fCode = strFile.endsWith(".cpp") || strFile.endsWith(".h");
        QRegularExpressionMatchIterator m = (fCode ? reLiteral : reMarkup).globalMatch(strText);
        while (m.hasNext()) {
            const QRegularExpressionMatch match = m.next();
            QString strPath = fCode ? match.captured(1) : match.captured(0);
            if (strPath.startsWith("://")) continue;
            bool fPrefix = fCode && !match.captured(2).isEmpty();
            if (strPath.contains("%1")) {
                strPath = strPath.left(strPath.indexOf("%1"));
                fPrefix = true;
            }
            if (strPath.endsWith('/') || strPath.endsWith('_') || strPath.endsWith('-')) fPrefix = true;
            const int nLine = strText.left(match.capturedStart()).count('\n') + 1;
            v.push_back({strPath, fPrefix, strRelative + ":" + QString::number(nLine)});
        }
    }
    return v;
}

} // namespace

// A picture or style sheet the code or a form names but no resource file holds shows as a blank
// button or an unstyled window, which nothing else reports.
TEST(Resources, EveryNamedResourceIsCompiledIn)
{
    const std::vector<ResourceName> vNames = NamedResources();
    std::set<QString> setSeen;
    for (const ResourceName& name : vNames) {
        setSeen.insert(name.strPath);
        if (!name.fPrefix) {
            EXPECT_TRUE(QFile::exists(name.strPath)) << name.strPath.toStdString() << " named at " << name.strWhere.toStdString();
            continue;
        }
        const int nSlash = name.strPath.lastIndexOf('/');
        const QString strStart = name.strPath.mid(nSlash + 1);
        const QStringList entries = QDir(name.strPath.left(nSlash)).entryList();
        const bool fAny = std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(strStart); });
        EXPECT_TRUE(fAny) << "nothing under " << name.strPath.toStdString() << "... named at " << name.strWhere.toStdString();
    }
    // The scan reads the code, the forms and their completed names.
    for (const char* path : {":/icons/back", ":/icons/forward", ":/icons/add", ":/images/about", ":/movies/spinner-"})
        EXPECT_TRUE(setSeen.count(path)) << path;
}
