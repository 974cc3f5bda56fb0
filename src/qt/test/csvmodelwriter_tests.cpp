// The comma-separated export of an item model.

#include "qt/csvmodelwriter.h"
#include "qt/test/qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Gives each test a temporary folder of its own, removed again with the fixture. The file at path
// does not exist until a test or the writer creates it.
class CSVModelWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + "/out.csv";
    }

    // Reads the file without text translation, so line ends are compared exactly as written. A
    // failed open is recorded as a test failure and the comparison goes on with an empty string.
    QString Written() const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace

TEST_F(CSVModelWriterTest, HeaderAloneForAModelWithoutRows)
{
    QStandardItemModel model(0, 2);
    CSVModelWriter writer(path);
    writer.setModel(&model);
    writer.addColumn("First", 0, Qt::DisplayRole);
    // The quote inside the name is doubled in the output, so the header follows the same quoting
    // as the fields.
    writer.addColumn("Se\"cond", 1, Qt::DisplayRole);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(Written(), QString("\"First\",\"Se\"\"cond\"\n"));
}

TEST_F(CSVModelWriterTest, NoModelWritesTheHeader)
{
    CSVModelWriter writer(path);
    writer.addColumn("A", 0, Qt::DisplayRole);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(Written(), QString("\"A\"\n"));
}

TEST_F(CSVModelWriterTest, RowsColumnsAndRoles)
{
    QStandardItemModel model(3, 2);
    const QString values[3][2] = {{"a,b", "line\nbreak"}, {"say \"hi\"", ""}, {"12", "x"}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++)
            model.setItem(r, c, new QStandardItem(values[r][c]));
    // Row 1 gets no user-role value on purpose: its Number field must come out as an empty quoted
    // field. The -7 in row 2 must stay a bare number, without the apostrophe that a formula start
    // gets.
    model.item(0, 0)->setData(42, Qt::UserRole);
    model.item(2, 0)->setData(-7, Qt::UserRole);
    CSVModelWriter writer(path);
    writer.setModel(&model);
    // Columns in any order, one model column twice in different roles.
    writer.addColumn("Second", 1, Qt::DisplayRole);
    writer.addColumn("First", 0, Qt::DisplayRole);
    writer.addColumn("Number", 0, Qt::UserRole);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(Written(), QString("\"Second\",\"First\",\"Number\"\n"
                                 "\"line\nbreak\",\"a,b\",\"42\"\n"
                                 "\"\",\"say \"\"hi\"\"\",\"\"\n"
                                 "\"x\",\"12\",\"-7\"\n"));
}

TEST_F(CSVModelWriterTest, ExistingFileIsReplaced)
{
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Far longer than the four bytes written later, so leftover bytes would show if the old
        // content were not cut off. The enclosing block closes the file before the writer opens
        // it.
        file.write(QByteArray(1000, 'z'));
    }
    CSVModelWriter writer(path);
    writer.addColumn("A", 0, Qt::DisplayRole);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(Written(), QString("\"A\"\n"));
}

TEST_F(CSVModelWriterTest, UnwritablePathFailsWithoutCreatingAnything)
{
    const QString missing = dir.path() + "/no/such/dir/out.csv";
    CSVModelWriter writer(missing);
    writer.addColumn("A", 0, Qt::DisplayRole);
    EXPECT_FALSE(writer.write());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(CSVModelWriterQuote, Fields)
{
    struct Case {
        QString value;
        QString expected;
    };
    // The apostrophe goes inside the quotes, and only the first character counts: a=b is left
    // alone. A leading sign is allowed when the whole field is a number, so +12 passes while +1+2
    // and a lone minus are marked as text.
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\"\"b\""},
        // Starts a spreadsheet would evaluate are kept as text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1+2", "\"'+1+2\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        // Plain numbers are no formulas: amounts stay numbers.
        {"-5.00000000", "\"-5.00000000\""},
        {"+12", "\"+12\""},
        {"-", "\"'-\""},
        {"a=b", "\"a=b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSVModelWriter::quoteField(c.value), c.expected) << c.value.toStdString();
}
