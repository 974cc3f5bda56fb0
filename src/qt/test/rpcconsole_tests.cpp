/*
 * Drives the debug window and the helpers behind it the way a user would: a line is set in the
 * input and Return is pressed, the event loop is pumped, and the outcome is read back from the
 * child widgets, which are looked up by object name. The log is read through its document, where
 * each message is a three-column table, so a test can compare icon and text row by row. Tokenizer,
 * masking and formatting are checked directly with tables of cases. Commands answered by the
 * executor's thread arrive later than the key press, so tests wait for them or filter the rows.
 * Tests that change the program arguments or the message box answerer keep a scope object that
 * puts these back. The test with a running node works in its own process and reports through a
 * reason string instead of the test macros.
 */
#include "qt/clientmodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/networkstyle.h"
#include "qt/norvanegui.h"
#include "qt/peertablemodel.h"
#include "qt/rpcconsole.h"
#include "qt/trafficgraphwidget.h"
#include "qt_node_fixture.h"
#include "test/node_harness.h"

#include "consoleline.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "rpcprotocol.h"
#include "sync.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextLayout>
#include <QMessageBox>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Fails the own-process body with a reason unless the condition holds. */
#define REQUIRE(cond, why)                                                     \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::ostringstream ss_;                                            \
            ss_ << why;                                                        \
            strWhy = ss_.str() + " (line " + std::to_string(__LINE__) + ")"; \
            return false;                                                      \
        }                                                                      \
    } while (0)

/** One row of the console's log: the icon's class name and the message as plain text. */
struct LogRow {
    // Name of the image in the row's icon cell, such as "cmd-request"; empty when the cell holds
    // no image.
    QString strClass;
    // Line breaks are plain '\n' and non-breaking spaces plain blanks here, so it can be compared
    // with ordinary literals.
    QString strText;
};

// Selects the whole cell of row 0 with a cursor and takes the selection as plain text, then maps
// the document's own separators to '\n' and ' '.
QString CellText(QTextTable* table, int column)
{
    const QTextTableCell cell = table->cellAt(0, column);
    QTextCursor cursor = cell.firstCursorPosition();
    // KeepAnchor leaves the selection's start at the beginning of the cell; moving without it
    // would select nothing and the text would be empty.
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    QString str = cursor.selection().toPlainText();
    str.replace(QChar(0x2028), '\n').replace(QChar::ParagraphSeparator, '\n').replace(QChar(0xa0), ' ');
    return str;
}

// An image in a text document is a fragment with an image format, so the cell's blocks and their
// fragments are walked until the first such format turns up. Without one the result is an empty
// string.
QString CellImage(QTextTable* table, int column)
{
    const QTextTableCell cell = table->cellAt(0, column);
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        for (QTextBlock::iterator frag = it.currentBlock().begin(); !frag.atEnd(); ++frag) {
            const QTextCharFormat format = frag.fragment().charFormat();
            if (format.isImageFormat()) return format.toImageFormat().name();
        }
    }
    return QString();
}

// Rebuilds the list from the document on each call, in document order. The result is a copy, so
// rows added or cleared later do not show in it, and a test has to call again to see them.
std::vector<LogRow> LogRows(RPCConsole& console)
{
    std::vector<LogRow> v;
    QTextEdit* log = console.findChild<QTextEdit*>("messagesWidget");
    for (QTextFrame* frame : log->document()->rootFrame()->childFrames()) {
        // The cast gives null for a frame that is not a table, and the column count leaves out
        // tables of another shape. Column 1 has the icon and column 2 the message; column 0 is not
        // read.
        QTextTable* table = qobject_cast<QTextTable*>(frame);
        if (table && table->columns() == 3) v.push_back({CellImage(table, 1), CellText(table, 2)});
    }
    return v;
}

/** Types a line into the console's input and presses Return. */
void Type(RPCConsole& console, const QString& strLine)
{
    // setText replaces whatever the line held, so leftovers from an earlier step do not mix in.
    // The function returns without waiting for a reply.
    QLineEdit* edit = console.findChild<QLineEdit*>("lineEdit");
    edit->setText(strLine);
    QTest::keyClick(edit, Qt::Key_Return);
}

/** Types a line and waits for the log to grow by nRows rows; the rows added. */
std::vector<LogRow> RunLine(RPCConsole& console, const QString& strLine, size_t nRows = 2)
{
    // Counted before the key press, because the echo of the request may already be in the log when
    // Type returns.
    const size_t nBefore = LogRows(console).size();
    Type(console, strLine);
    // The result of the wait is not looked at: when it runs out, fewer rows than asked for are
    // returned, and the caller's check of the size reports it.
    PumpUntil([&]() { return LogRows(console).size() >= nBefore + nRows; }, 20000);
    std::vector<LogRow> v = LogRows(console);
    // The min covers a log that has become shorter than before, for instance after a clear; the
    // start would otherwise lie beyond the end of the vector.
    return std::vector<LogRow>(v.begin() + std::min(nBefore, v.size()), v.end());
}

// Joins the rows into one text for failure messages, one "[class] message" entry per row.
std::string Describe(const std::vector<LogRow>& rows)
{
    std::string str;
    for (const LogRow& row : rows) str += "[" + row.strClass.toStdString() + "] " + row.strText.toStdString() + "\n";
    return str;
}

/** Restores the process-wide state a debug-window test changes. */
class ConsoleTestScope
{
public:
    // Declare the scope before the windows of a test: locals are destroyed in reverse, so the
    // arguments are put back after the windows are gone.
    ConsoleTestScope() : mapArgsSaved(mapArgs) {}
    ~ConsoleTestScope()
    {
        mapArgs = mapArgsSaved;
        // An answerer may hold a reference to a local of the test. Clearing it here also covers a
        // test that leaves early through a failed ASSERT.
        GUIMessageBox::setAnswerer({});
    }

private:
    // The whole map is kept, so options a test adds disappear again as well as changed ones being
    // put back.
    std::map<std::string, std::string> mapArgsSaved;
};

} // namespace

// Pins down the splitting rules. Blanks, tabs and newlines separate words outside quotes, and
// touching pieces join, so x"y z"w is the one word "xy zw". An empty pair of quotes is a word of
// its own.
TEST(ConsoleLine, TokenizerTable)
{
    struct Case {
        const char* pszLine;
        // False when the line ends inside quotes or right after a backslash.
        bool fOk;
        // Compared for failing lines too, so it lists the words finished before the end was
        // reached.
        std::vector<std::string> vWords;
    };
    // The backslash has three meanings. Outside quotes it takes the next character literally, in
    // double quotes it escapes only a quote or another backslash, and in single quotes it is an
    // ordinary character. So "a\nb" typed with double quotes keeps both the backslash and the n.
    const Case cases[] = {
        {"", true, {}},
        {"   \t\n ", true, {}},
        {"getblockhash 0", true, {"getblockhash", "0"}},
        {"a  b", true, {"a", "b"}},
        {" a\tb\nc ", true, {"a", "b", "c"}},
        // A carriage return is an ordinary byte.
        {"a\rb", true, {"a\rb"}},
        {"\"a b\"", true, {"a b"}},
        {"x\"y z\"w", true, {"xy zw"}},
        {"x'y z'w", true, {"xy zw"}},
        {"''", true, {""}},
        {"\"\"", true, {""}},
        {"a '' b", true, {"a", "", "b"}},
        {"\"a\\\"b\"", true, {"a\"b"}},
        {"\"a\\\\b\"", true, {"a\\b"}},
        {"\"a\\nb\"", true, {"a\\nb"}},
        {"'a\\b'", true, {"a\\b"}},
        {"'a\"b'", true, {"a\"b"}},
        {"\"a'b\"", true, {"a'b"}},
        {"a\\ b", true, {"a b"}},
        {"\\\"", true, {"\""}},
        {"\\'x", true, {"'x"}},
        {"\\\\", true, {"\\"}},
        {"a\\\nb", true, {"a\nb"}},
        {"\"abc", false, {}},
        {"'abc", false, {}},
        {"abc\\", false, {}},
        {"\"abc\\", false, {}},
        {"\"abc\\\"", false, {}},
        // Words completed before the fault are kept.
        {"a b 'c", false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // A fresh vector for each case, since parseCommandLine appends and words of the previous
        // line would otherwise stay in it.
        std::vector<std::string> vWords;
        EXPECT_EQ(c.fOk, parseCommandLine(vWords, c.pszLine)) << c.pszLine;
        EXPECT_EQ(c.vWords, vWords) << c.pszLine;
    }
    // Words are appended to what the vector held.
    std::vector<std::string> vWords{"x"};
    EXPECT_TRUE(parseCommandLine(vWords, "y z"));
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), vWords);
}

// The first word decides, and it must match as a whole: "help walletpassphrase" and
// "walletpassphrasex a" are echoed as typed. For a secret command each argument becomes six stars
// whatever its length, so the echo does not give the length away.
TEST(ConsoleLine, SecretCommandsAreEchoedMasked)
{
    struct Case {
        const char* pszLine;
        bool fSecret;
        // What the log shows. Blanks between words are normalised in the masked form, as the echo
        // is put together from the words and not cut from the line.
        const char* pszEcho;
    };
    // With an open quote the arguments cannot be told apart, so everything after the method
    // becomes a single mask: walletpassphrase "my pass gives one group of stars, while the closed
    // form with 60 behind it gives two.
    const Case cases[] = {
        {"getblockcount", false, "getblockcount"},
        {"help walletpassphrase", false, "help walletpassphrase"},
        {"walletpassphrasex a", false, "walletpassphrasex a"},
        {"walletpassphrase \"my pass\" 60", true, "walletpassphrase ****** ******"},
        {"walletpassphrasechange old new", true, "walletpassphrasechange ****** ******"},
        {"encryptwallet s3cret", true, "encryptwallet ******"},
        {"importprivkey 5Kabc label", true, "importprivkey ****** ******"},
        {"bip38encrypt Dabc pass", true, "bip38encrypt ****** ******"},
        {"bip38decrypt 6Pabc pass", true, "bip38decrypt ****** ******"},
        {"  encryptwallet   x  ", true, "encryptwallet ******"},
        {"encryptwallet", true, "encryptwallet"},
        // Lines that do not parse, and an escaped blank that joins the secret into the method word.
        {"walletpassphrase \"my pass", true, "walletpassphrase ******"},
        {"\"encryptwallet s3cret", true, "encryptwallet ******"},
        {"walletpassphrase\\ s3cret 60", true, "walletpassphrase ****** ******"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fSecret, IsSecretConsoleCommand(c.pszLine)) << c.pszLine;
        EXPECT_EQ(c.pszEcho, ConsoleEchoText(c.pszLine)) << c.pszLine;
    }
}

// Strings are shown without quotes and null as an empty text; other values are written as JSON. An
// error object becomes "message (code N)", provided it has a numeric code and a text message.
TEST(RPCConsole, ReplyFormattingTable)
{
    json_spirit::Object obj;
    obj.push_back(json_spirit::Pair("a", 1));
    obj.push_back(json_spirit::Pair("b", "x"));
    json_spirit::Array arr;
    arr.push_back(1);
    arr.push_back("two");
    struct Case {
        json_spirit::Value value;
        QString strWant;
    };
    // Real numbers carry eight decimals, so -1.5 reads -1.50000000, while the integer 42 stays 42.
    // Objects and arrays are expected in the writer's indented form.
    const Case cases[] = {
        {json_spirit::Value(), ""},
        {json_spirit::Value("plain text"), "plain text"},
        {json_spirit::Value(""), ""},
        {json_spirit::Value(42), "42"},
        {json_spirit::Value(-1.5), "-1.50000000"},
        {json_spirit::Value(true), "true"},
        {json_spirit::Value(obj), QString::fromStdString(json_spirit::write_string(json_spirit::Value(obj), true))},
        {json_spirit::Value(arr), QString::fromStdString(json_spirit::write_string(json_spirit::Value(arr), true))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.strWant, RPCExecutor::formatResult(c.value)) << c.strWant.toStdString();
    // Objects and arrays are indented over several lines.
    EXPECT_TRUE(RPCExecutor::formatResult(obj).contains("\n    \"a\""));
    // Checked apart from the table, where both sides would change together if the writer stopped
    // breaking lines.
    EXPECT_TRUE(RPCExecutor::formatResult(arr).contains('\n'));

    EXPECT_EQ("Method not found (code -32601)", RPCExecutor::formatError(JSONRPCError(-32601, "Method not found")));
    // A code of zero is still a code and is shown, not taken for a missing one.
    EXPECT_EQ("x (code 0)", RPCExecutor::formatError(JSONRPCError(0, "x")));
    // Three error objects that do not fit the usual shape: no code at all, a code given as text,
    // and a message given as a number.
    json_spirit::Object noCode;
    noCode.push_back(json_spirit::Pair("message", "m"));
    json_spirit::Object stringCode;
    stringCode.push_back(json_spirit::Pair("code", "-1"));
    stringCode.push_back(json_spirit::Pair("message", "m"));
    json_spirit::Object numberMessage;
    numberMessage.push_back(json_spirit::Pair("code", -1));
    numberMessage.push_back(json_spirit::Pair("message", 5));
    // Such objects are shown whole as one-line JSON, so nothing the server said is lost.
    for (const json_spirit::Object& o : {noCode, stringCode, numberMessage})
        EXPECT_EQ(QString::fromStdString(json_spirit::write_string(json_spirit::Value(o), false)), RPCExecutor::formatError(o));
    // A literal expectation, so that this form does not rest on the writer alone.
    EXPECT_EQ("{\"message\":\"m\"}", RPCExecutor::formatError(noCode).toStdString());
}

// Calls the executor directly in the test's thread. The spy has therefore recorded the reply by
// the time request() returns, and no event loop is needed.
TEST(RPCConsole, ExecutorAnswersEveryLineOnceOrNotAtAll)
{
    RPCExecutor executor;
    QSignalSpy spy(&executor, &RPCExecutor::reply);
    struct Case {
        const char* pszLine;
        // Not looked at when pszReply is null; the -1 is just a filler there.
        int nCategory;
        // Null means the line must produce no reply signal at all, which is the case for empty and
        // blank lines.
        const char* pszReply;
    };
    // The reply to a parse failure is the same text for an open quote and for a trailing
    // backslash.
    const Case cases[] = {
        {"\"getblockcount", RPCConsole::CMD_ERROR, "Parse error: unbalanced ' or \""},
        {"getblockcount '", RPCConsole::CMD_ERROR, "Parse error: unbalanced ' or \""},
        {"getblockcount \\", RPCConsole::CMD_ERROR, "Parse error: unbalanced ' or \""},
        {"nosuchcommand 1 2", RPCConsole::CMD_ERROR, "Method not found (code -32601)"},
        {"", -1, nullptr},
        {"    ", -1, nullptr},
    };
    for (const Case& c : cases) {
        // The spy collects across calls, so it is emptied to count the replies of this line alone.
        spy.clear();
        executor.request(c.pszLine);
        if (!c.pszReply) {
            EXPECT_EQ(0, spy.count()) << c.pszLine;
            continue;
        }
        // ASSERT and not EXPECT, because spy[0] below does not exist if no reply came.
        ASSERT_EQ(1, spy.count()) << c.pszLine;
        EXPECT_EQ(c.nCategory, spy[0][0].toInt()) << c.pszLine;
        EXPECT_EQ(c.pszReply, spy[0][1].toString().toStdString()) << c.pszLine;
    }
    // A failed argument conversion is a standard exception.
    spy.clear();
    // The text begins with "Error: " and does not end in a code, which tells a caught exception
    // from an RPC error object. Only its beginning is compared.
    executor.request("getblockhash notanumber");
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(RPCConsole::CMD_ERROR, spy[0][0].toInt());
    EXPECT_TRUE(spy[0][1].toString().startsWith("Error: Error parsing JSON:")) << spy[0][1].toString().toStdString();
}

namespace {

/** The threads of this process, as the system lists them. */
size_t ThreadCount()
{
    // With an error code the iterator does not throw: if the directory cannot be opened or read
    // further, the loop ends and the count so far is returned.
    boost::system::error_code ec;
    size_t n = 0;
    // The entries are counted one by one; each is a thread of this process, the calling one
    // included.
    for (boost::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) n++;
    return n;
}

} // namespace

// Compares the number of threads just before the console is built with the number after it is
// destroyed, while the command it was given is still unable to finish.
TEST(RPCConsole, ClosingTheWindowEndsTheExecutorThreadFirst)
{
    // A command still running when the window goes: by the time the destructor returns, the
    // executor's thread must be over, or it would still be winding down while the application
    // object and the process's statics are torn down. The command waits on cs_main, which a
    // helper holds until told to let go or, with a destructor that waits, until its time-out.
    ConsoleTestScope scope;
    // Whatever the toolkit starts once for a first window is up before the count.
    RPCConsole().findChild<QLineEdit*>("lineEdit");

    // Guards only the two flags and serves the condition variable. It is separate from cs_main,
    // which the helper has to keep while it waits.
    std::mutex mutex;
    std::condition_variable cond;
    bool fHeld = false;
    bool fRelease = false;
    // The helper takes cs_main first and the mutex second. The test's thread takes the mutex
    // alone, so the two cannot block each other.
    std::thread holder([&]() {
        LOCK(cs_main);
        std::unique_lock<std::mutex> lock(mutex);
        fHeld = true;
        cond.notify_all();
        // Waiting gives up the mutex but not cs_main. The limit of 8 seconds matters because the
        // console is destroyed before release() is called: a destructor that joins a thread
        // waiting on cs_main would otherwise never return.
        cond.wait_for(lock, std::chrono::seconds(8), [&]() { return fRelease; });
    });
    // Has to run on each way out of the test, since destroying a std::thread that was not joined
    // ends the process. The flag is set under the mutex so the helper cannot miss it between its
    // check and its wait.
    auto release = [&]() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fRelease = true;
        }
        cond.notify_all();
        holder.join();
    };
    bool fGotHeld;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a helper that set the flag and notified before this wait
        // began.
        fGotHeld = cond.wait_for(lock, std::chrono::seconds(60), [&]() { return fHeld; });
    }
    // FAIL returns from the test, so the helper is let go and joined first.
    if (!fGotHeld) {
        release();
        FAIL() << "the helper did not get cs_main";
    }
    // Taken once the helper is running, so that it is included in this count and in the later one,
    // and only the console's own threads can make a difference.
    const size_t nThreads = ThreadCount();
    // Held by pointer so that the test picks the moment of destruction.
    std::unique_ptr<RPCConsole> console(new RPCConsole());
    // The reply is not waited for: it needs cs_main, which the helper still holds.
    Type(*console, "getblockcount");
    console.reset();
    // A joined thread may take a moment to leave the system's list, but one still waiting for
    // the command stays in it until the helper lets go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // This wait ends after 4 seconds at the latest, well within the helper's 8, so a thread still
    // stuck behind cs_main has not been let go when the count is taken.
    while (ThreadCount() > nThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Counted before release(), because letting cs_main go would allow a lingering thread to
    // finish and drop out of the number.
    const size_t nAfter = ThreadCount();
    release();
    EXPECT_LE(nAfter, nThreads);
}

// Categories without an icon of their own, including numbers outside the enumeration such as 99
// and -1, fall back to "misc".
TEST(RPCConsole, CategoriesAndByteCounts)
{
    const struct {
        int nCategory;
        const char* pszClass;
    } classes[] = {{RPCConsole::CMD_REQUEST, "cmd-request"}, {RPCConsole::CMD_REPLY, "cmd-reply"},
                   {RPCConsole::CMD_ERROR, "cmd-error"},     {RPCConsole::MC_ERROR, "misc"},
                   {RPCConsole::MC_DEBUG, "misc"},           {99, "misc"}, {-1, "misc"}};
    for (const auto& c : classes) EXPECT_EQ(c.pszClass, RPCConsole::categoryClass(c.nCategory).toStdString()) << c.nCategory;

    // Amounts are cut down, not rounded, and the unit changes exactly at a power of 1024: 1048575
    // bytes are 1023 KB and one more byte makes 1 MB. GB is the largest unit, so 5497558138880
    // bytes read 5120 GB.
    const struct {
        quint64 nBytes;
        const char* pszText;
    } bytes[] = {{0, "0 B"},           {1023, "1023 B"},         {1024, "1 KB"},
                 {1048575, "1023 KB"}, {1048576, "1 MB"},        {1073741823, "1023 MB"},
                 {1073741824, "1 GB"}, {5497558138880ULL, "5120 GB"}, {UINT64_MAX, "17179869183 GB"}};
    for (const auto& c : bytes) EXPECT_EQ(c.pszText, RPCConsole::FormatBytes(c.nBytes).toStdString()) << c.nBytes;
}

// Checks the window as it stands before any client model is set, then the traffic range slider,
// the byte labels and the slots that select a tab.
TEST(RPCConsole, WindowFormAndTrafficRange)
{
    ConsoleTestScope scope;
    // Set before the console is built, so that the path shown on the information tab names this
    // file.
    mapArgs["-wallet"] = "other.dat";
    RPCConsole console;
    EXPECT_EQ("Tools window", console.windowTitle().toStdString());
    QTabWidget* tabs = console.findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(nullptr, tabs);
    // The order counts: the show slots further down are expected to lead to these same indexes.
    const char* pages[] = {"tab_info", "tab_console", "tab_nettraffic", "tab_peers", "tab_repair"};
    const char* titles[] = {"&Information", "&Console", "&Network Traffic", "&Peers", "&Wallet Repair"};
    ASSERT_EQ(5, tabs->count());
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(pages[i], tabs->widget(i)->objectName().toStdString());
        EXPECT_EQ(titles[i], tabs->tabText(i).toStdString());
    }
    // The peers page is in front although no slot has selected a tab yet.
    EXPECT_EQ(3, tabs->currentIndex());
    EXPECT_EQ(QString::fromStdString(GetDataDir().string()) + "/other.dat", console.findChild<QLabel*>("wallet_path")->text());
    EXPECT_EQ("N/A", console.findChild<QLabel*>("numberOfConnections")->text().toStdString());
    EXPECT_EQ("Select a peer to view detailed information.", console.findChild<QLabel*>("peerHeading")->text().toStdString());

    // Slots that need the node's model do nothing without it.
    console.setNumConnections(5);
    EXPECT_EQ("N/A", console.findChild<QLabel*>("numberOfConnections")->text().toStdString());
    // The height is passed in and can be shown without a model; the block's time is not, so that
    // label keeps "N/A".
    console.setNumBlocks(7);
    EXPECT_EQ("7", console.findChild<QLabel*>("numberOfBlocks")->text().toStdString());
    EXPECT_EQ("N/A", console.findChild<QLabel*>("lastBlockTime")->text().toStdString());

    // The welcome text is the only row.
    const std::vector<LogRow> rows = LogRows(console);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("cmd-reply", rows[0].strClass.toStdString());
    EXPECT_EQ("Welcome to the TLX RPC console.\nUse up and down arrows to navigate history, and Ctrl-L to clear screen.\n"
              "Type help for an overview of available commands.",
              rows[0].strText.toStdString());

    TrafficGraphWidget* graph = console.findChild<TrafficGraphWidget*>("trafficGraph");
    QSlider* slider = console.findChild<QSlider*>("sldGraphRange");
    QLabel* range = console.findChild<QLabel*>("lblGraphRange");
    // One slider step stands for five minutes, so the starting value 6 gives 30 minutes.
    EXPECT_EQ(30, graph->getGraphRangeMins());
    EXPECT_EQ(6, slider->value());
    EXPECT_EQ(GUIUtil::formatDurationStr(30 * 60), range->text());
    // Minutes are the slider value times five: 288 makes 1440 minutes, which is one day, and 7
    // makes 35.
    const struct {
        int nValue;
        int nMins;
    } cases[] = {{1, 5}, {12, 60}, {288, 1440}, {7, 35}};
    for (const auto& c : cases) {
        slider->setValue(c.nValue);
        EXPECT_EQ(c.nMins, graph->getGraphRangeMins()) << c.nValue;
        EXPECT_EQ(GUIUtil::formatDurationStr(c.nMins * 60), range->text()) << c.nValue;
    }
    // The comma operator moves the slider first and then reads the label, so the text belongs to
    // the new value.
    EXPECT_EQ("5 m", (slider->setValue(1), range->text().toStdString()));
    EXPECT_EQ("1 d", (slider->setValue(288), range->text().toStdString()));

    // Received bytes come first and sent bytes second; the two values differ so that swapped
    // labels would be noticed.
    console.updateTrafficStats(1023, 1048576);
    EXPECT_EQ("1023 B", console.findChild<QLabel*>("lblBytesIn")->text().toStdString());
    EXPECT_EQ("1 MB", console.findChild<QLabel*>("lblBytesOut")->text().toStdString());

    // Each tab-selecting slot picks its tab and shows the window.
    const std::vector<void (RPCConsole::*)()> vSlots{&RPCConsole::showInfo, &RPCConsole::showConsole, &RPCConsole::showNetwork,
                                                  &RPCConsole::showPeers, &RPCConsole::showRepair};
    // The index is also the expected tab, so the slots must be listed in the order of the tabs.
    for (size_t i = 0; i < vSlots.size(); i++) {
        // Hidden before each slot, otherwise the window would still be visible from the previous
        // one and the check below would prove nothing.
        console.hide();
        (console.*vSlots[i])();
        EXPECT_EQ((int)i, tabs->currentIndex());
        EXPECT_TRUE(console.isVisible());
    }
}

// Follows one history through the size limit, a repeated line, masked lines, walking with the
// arrow keys and a clear. The steps build on each other, so the expected lines depend on
// everything typed earlier.
TEST(RPCConsole, HistoryKeepsFiftyDistinctLinesAndNoSecrets)
{
    RPCConsole console;
    QLineEdit* edit = console.findChild<QLineEdit*>("lineEdit");
    // A reference to the console's own list. The checks below read it again after further typing,
    // which a copy taken here would not follow.
    const QStringList& history = console.getHistory();

    // One line more than the history holds, so cmd1 drops out and cmd2 becomes the oldest.
    for (int i = 1; i <= 51; i++) Type(console, QString("cmd%1").arg(i));
    ASSERT_EQ(RPCConsole::CONSOLE_HISTORY, history.size());
    EXPECT_EQ("cmd2", history.first().toStdString());
    EXPECT_EQ("cmd51", history.last().toStdString());
    // The position stands one past the newest entry while no older line is being shown, so it
    // equals the size.
    EXPECT_EQ(50, console.getHistoryPosition());

    // The same line again moves to the newest place and is kept once.
    Type(console, "cmd10");
    // Moving an entry does not change the size: nothing falls out, and cmd2 is still the oldest.
    EXPECT_EQ(50, history.size());
    EXPECT_EQ(1, history.count("cmd10"));
    EXPECT_EQ("cmd10", history.last().toStdString());

    // Secret lines are shown masked and never kept; an empty line is neither shown nor kept,
    // blanks are.
    const size_t nRowsBefore = LogRows(console).size();
    Type(console, "walletpassphrase \"pass word\" 60");
    Type(console, "importprivkey 5KsecretKey");
    Type(console, "");
    Type(console, "   ");
    // The line of blanks was added and pushed cmd2 out, so cmd3 is the oldest from here on.
    EXPECT_EQ(50, history.size());
    EXPECT_FALSE(history.join("\n").contains("pass word"));
    EXPECT_FALSE(history.join("\n").contains("secret"));
    EXPECT_EQ("   ", history.last().toStdString());
    std::vector<LogRow> requests;
    // Replies come from the executor's thread and can land between the echoes, so only the request
    // rows are compared by place.
    for (const LogRow& row : LogRows(console))
        if (row.strClass == "cmd-request") requests.push_back(row);
    ASSERT_GE(requests.size(), 3u);
    // Counted from the end, the last row is the line of blanks and the two before it are the
    // masked ones. Had the empty line been echoed, these places would be shifted by one.
    EXPECT_EQ("walletpassphrase ****** ******", requests[requests.size() - 3].strText.toStdString());
    EXPECT_EQ("importprivkey ******", requests[requests.size() - 2].strText.toStdString());
    EXPECT_GT(LogRows(console).size(), nRowsBefore);
    // Gives replies still under way time to reach the log, so that a reply quoting an argument
    // would be found by the search below.
    PumpFor(300);
    const QString strLog = console.findChild<QTextEdit*>("messagesWidget")->toPlainText();
    EXPECT_FALSE(strLog.contains("pass word")) << strLog.toStdString();
    EXPECT_FALSE(strLog.contains("5KsecretKey")) << strLog.toStdString();

    // Up walks back and stops at the oldest; Down walks forward to an empty line.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ("   ", edit->text().toStdString());
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ("cmd10", edit->text().toStdString());
    // More presses than there are entries, to show that the walk stops at the oldest line and does
    // not wrap around.
    for (int i = 0; i < 60; i++) QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ("cmd3", edit->text().toStdString());
    EXPECT_EQ(0, console.getHistoryPosition());
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ("cmd4", edit->text().toStdString());
    // Down goes past the newest entry to position 50, where the input line is empty.
    for (int i = 0; i < 60; i++) QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ("", edit->text().toStdString());
    EXPECT_EQ(50, console.getHistoryPosition());

    // Clearing forgets the history and leaves only the welcome row.
    console.findChild<QPushButton*>("clearButton")->click();
    EXPECT_TRUE(history.isEmpty());
    EXPECT_EQ(0, console.getHistoryPosition());
    // The old rows are gone and the welcome text stands there again, so one row is left and not
    // none.
    EXPECT_EQ(1u, LogRows(console).size());
    // With no history, Up has nowhere to go and must leave the line empty.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ("", edit->text().toStdString());
}

// The log shows text but takes no typing, so keys pressed there are expected to end up in the
// input line together with the focus.
TEST(RPCConsole, KeysTypedInTheLogGoToTheInputLine)
{
    RPCConsole console;
    console.showConsole();
    // Focus is given within the active window only, so without this the hasFocus check below could
    // not hold.
    QApplication::setActiveWindow(&console);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console));
    QLineEdit* edit = console.findChild<QLineEdit*>("lineEdit");
    QTextEdit* log = console.findChild<QTextEdit*>("messagesWidget");

    log->setFocus();
    QTest::keyClick(log, Qt::Key_G);
    // Sent to the log by name, although the focus may have moved to the input line after the first
    // key; this puts the second key through the same forwarding.
    QTest::keyClick(log, Qt::Key_E);
    // The forwarded keys may reach the line only through the event loop, hence the wait.
    PumpUntil([&]() { return edit->text() == "ge"; }, 2000);
    EXPECT_EQ("ge", edit->text().toStdString());
    EXPECT_TRUE(edit->hasFocus());

    // Tab in the log is not typed into the line.
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Tab);
    // That something does not happen cannot be waited for, so a stray character gets a short time
    // to show up.
    PumpFor(100);
    EXPECT_EQ("ge", edit->text().toStdString());

    // Ctrl+L empties the log and the history.
    Type(console, "cmd1");
    // Makes sure there is something to clear; the check after Ctrl+L would otherwise pass without
    // it.
    ASSERT_EQ(1, console.getHistory().size());
    // The button's shortcut clicks it after its short press animation.
    QTest::keyClick(edit, Qt::Key_L, Qt::ControlModifier);
    PumpUntil([&]() { return console.getHistory().isEmpty(); }, 2000);
    EXPECT_TRUE(console.getHistory().isEmpty());
    EXPECT_EQ(1u, LogRows(console).size());
}

// Goes through the six repair buttons, each with three outcomes of the question: cancelled, nobody
// to answer, and confirmed. The main window's restart signal shows which of them leads to a
// restart.
TEST(RPCConsole, RepairButtonsAskFirstThenRestartWithExactlyTheirOption)
{
    ConsoleTestScope scope;
    // Declared before the window, which is given the bare pointer, so that the style is destroyed
    // after it.
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    RPCConsole* console = gui.getRPCConsole();
    ASSERT_NE(nullptr, console);
    // The console's request is watched at the main window, so the test covers the way from the
    // button through the window.
    QSignalSpy spyRestart(&gui, &NorvaneGUI::requestedRestart);

    struct Case {
        const char* pszButton;
        const char* pszOption;
        // Words the question has to contain, so that each button is shown to explain its own
        // repair.
        const char* pszWhat;
    };
    const Case cases[] = {
        {"btn_salvagewallet", "-salvagewallet", "recover private keys"},
        {"btn_rescan", "-rescan", "missing wallet transactions"},
        {"btn_zapwallettxes1", "-zapwallettxes=1", "keep meta-data"},
        {"btn_zapwallettxes2", "-zapwallettxes=2", "drop meta-data"},
        {"btn_upgradewallet", "-upgradewallet", "latest format"},
        {"btn_reindex", "-reindex", "Rebuild block chain index"},
    };
    // The same six options as in the table, used to count how many of them end up in the restart's
    // arguments.
    const QStringList repairOptions{"-salvagewallet", "-rescan", "-zapwallettxes=1", "-zapwallettxes=2", "-upgradewallet", "-reindex"};
    for (const Case& c : cases) {
        // Adds the button's name to each failure inside the loop, since the checks themselves do
        // not say which case is running.
        SCOPED_TRACE(c.pszButton);
        QPushButton* button = console->findChild<QPushButton*>(c.pszButton);
        ASSERT_NE(nullptr, button);

        // Cancelled: no restart.
        std::vector<GUIMessageBox::Request> vAsked;
        // Records the question and answers it without a box on the screen. It refers to vAsked,
        // which lives for one pass of the loop, and is replaced further down before that pass
        // ends.
        GUIMessageBox::setAnswerer([&vAsked](const GUIMessageBox::Request& r) {
            vAsked.push_back(r);
            return QMessageBox::Cancel;
        });
        spyRestart.clear();
        button->click();
        ASSERT_EQ(1u, vAsked.size());
        EXPECT_TRUE(vAsked[0].strText.contains(c.pszOption)) << vAsked[0].strText.toStdString();
        EXPECT_TRUE(vAsked[0].strText.contains(c.pszWhat)) << vAsked[0].strText.toStdString();
        EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, vAsked[0].buttons);
        EXPECT_EQ(0, spyRestart.count());
        // However wide the box's text (the screen decides), the option stands whole on one line.
        {
            // The box is not shown. It is built to get at its text label and, with it, the font
            // that the width measurement needs.
            QMessageBox box(vAsked[0].icon, vAsked[0].strTitle, vAsked[0].strText, vAsked[0].buttons);
            QLabel* label = box.findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(nullptr, label);
            const int nOption = label->fontMetrics().horizontalAdvance(c.pszOption);
            // Starts with 10 pixels more than the option itself, as a narrower line could not hold
            // it in any case, and tries widths in steps of 5 up to 700.
            for (int nWidth = nOption + 10; nWidth <= 700; nWidth += 5) {
                bool fWhole = false;
                // A text layout handles one paragraph, so the text is split at its line breaks
                // first.
                for (const QString& strParagraph : vAsked[0].strText.split('\n')) {
                    QTextLayout layout(strParagraph, label->font());
                    layout.beginLayout();
                    // createLine returns an invalid line once the text is used up. The width has
                    // to be set before the next line is created, as it decides where this one
                    // ends.
                    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                        line.setLineWidth(nWidth);
                        // Each laid-out line is searched by itself. If the text broke after the
                        // hyphen, "-" would end one line and "rescan" begin the next, and neither
                        // would contain "-rescan".
                        fWhole |= strParagraph.mid(line.textStart(), line.textLength()).contains(c.pszOption);
                    }
                    layout.endLayout();
                }
                EXPECT_TRUE(fWhole) << "at " << nWidth << " px: " << vAsked[0].strText.toStdString();
                // Stops at the first width that does not fit, so that one bad break is not
                // reported again for each following width.
                if (!fWhole) break;
            }
        }

        // Nobody to answer (no screen): no restart either.
        GUIMessageBox::setAnswerer({});
        button->click();
        EXPECT_EQ(0, spyRestart.count());

        // Confirmed: one restart, with the program's arguments and this one repair option.
        GUIMessageBox::setAnswerer([](const GUIMessageBox::Request&) { return QMessageBox::Yes; });
        button->click();
        ASSERT_EQ(1, spyRestart.count());
        const QStringList args = spyRestart[0][0].toStringList();
        // The expected list comes from the same helper the table test below covers; the two checks
        // after it look at the result without that helper.
        EXPECT_EQ(RPCConsole::repairArguments(QApplication::arguments(), c.pszOption), args);
        int nRepair = 0;
        // The program's own arguments may hold other options, so only the repair options are
        // counted, by their exact text.
        for (const QString& arg : args) nRepair += repairOptions.contains(arg) ? 1 : 0;
        EXPECT_EQ(1, nRepair);
        EXPECT_EQ(c.pszOption, args.last().toStdString());
    }
}

// The first argument is the program and is left out, exact repair options are dropped, and the
// chosen one goes to the end. From "/usr/bin/tolva-qt -regtest -rescan" and -reindex this makes
// "-regtest -reindex".
TEST(RPCConsole, RepairArgumentsDropOnlyExactRepairOptions)
{
    struct Case {
        // In the form of QApplication::arguments(), with the program first. An empty list is
        // allowed and yields just the chosen option.
        QStringList programArgs;
        const char* pszOption;
        QStringList want;
    };
    // Dropping comes before appending, so an option that was already given, even twice, appears
    // once. A different spelling or case stays: "-rescan=1" is not "-rescan".
    const Case cases[] = {
        {{"/usr/bin/tolva-qt"}, "-rescan", {"-rescan"}},
        {{"/usr/bin/tolva-qt", "-regtest", "-rescan"}, "-reindex", {"-regtest", "-reindex"}},
        {{"tolva-qt", "-salvagewallet", "-rescan", "-zapwallettxes=1", "-zapwallettxes=2", "-upgradewallet", "-reindex", "-x"},
         "-zapwallettxes=2",
         {"-x", "-zapwallettxes=2"}},
        {{"tolva-qt", "-rescan", "-rescan"}, "-rescan", {"-rescan"}},
        // Only exact texts go.
        {{"tolva-qt", "-rescan=1", "--rescan", "-zapwallettxes", "-REINDEX"},
         "-upgradewallet",
         {"-rescan=1", "--rescan", "-zapwallettxes", "-REINDEX", "-upgradewallet"}},
        {{}, "-reindex", {"-reindex"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, RPCConsole::repairArguments(c.programArgs, c.pszOption)) << c.programArgs.join(" ").toStdString();
}

// Peers are listed by hand and there is no node behind them. The selected peer is followed by its
// node id through a sort, its departure and a hidden window.
TEST(RPCConsole, PeerDetailFollowsTheSelectedPeerAndForgetsItWhenItLeaves)
{
    ClientModel client(nullptr);
    RPCConsole console;
    // The address contains markup on purpose, to show that a name sent by a peer cannot format the
    // heading.
    std::unique_ptr<CListedPeer> a(new CListedPeer("<b>a</b>.example:1", true, "/TLX:1.0/", 250000));
    std::unique_ptr<CListedPeer> b(new CListedPeer("b.example:1", false, "/TLX:2.0/", 0));
    console.setClientModel(&client);
    console.showPeers();
    QTableView* view = console.findChild<QTableView*>("peerWidget");
    QLabel* heading = console.findChild<QLabel*>("peerHeading");
    // The table fills at a refresh, so both peers are waited for before a row is looked up.
    ASSERT_TRUE(PumpUntil([&]() { return view->model() && view->model()->rowCount() == 2; }));
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    EXPECT_EQ(QAbstractItemView::SingleSelection, view->selectionMode());

    // Rows keep the list's order until sorted; select the first peer.
    const int rowA = client.getPeerTableModel()->getRowByNodeId(a->pnode->GetId());
    ASSERT_GE(rowA, 0);
    view->selectRow(rowA);
    // The address is shown as text, not markup.
    EXPECT_EQ(GUIUtil::HtmlEscape(QString("<b>a</b>.example:1")), heading->text());
    EXPECT_EQ("Inbound", console.findChild<QLabel*>("peerDirection")->text().toStdString());
    EXPECT_EQ("/TLX:1.0/", console.findChild<QLabel*>("peerSubversion")->text().toStdString());
    // No traffic has passed, so a time of zero is shown as "never" and not as a long span.
    EXPECT_EQ("never", console.findChild<QLabel*>("peerLastSend")->text().toStdString());
    EXPECT_EQ("never", console.findChild<QLabel*>("peerLastRecv")->text().toStdString());
    EXPECT_EQ("0 B", console.findChild<QLabel*>("peerBytesSent")->text().toStdString());
    // The node's chain-side state is not kept for hand-listed peers.
    EXPECT_EQ("Fetching...", console.findChild<QLabel*>("peerSyncHeight")->text().toStdString());
    EXPECT_EQ("Fetching...", console.findChild<QLabel*>("peerBanScore")->text().toStdString());
    EXPECT_TRUE(console.findChild<QWidget*>("detailWidget")->isVisible());

    // Sorted so that the peer moves to the other row: it stays selected and shown.
    view->sortByColumn(PeerTableModel::Address, rowA == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The order was chosen from the current row so that the peer has to move: '<' sorts before
    // 'b', so ascending puts it in row 0 and descending in row 1.
    ASSERT_TRUE(PumpUntil([&]() { return client.getPeerTableModel()->getRowByNodeId(a->pnode->GetId()) != rowA; }));
    // Leaves time for further refreshes, which must not lose the selection either.
    PumpFor(600);
    const int rowNow = client.getPeerTableModel()->getRowByNodeId(a->pnode->GetId());
    ASSERT_EQ(1u, (size_t)view->selectionModel()->selectedRows().size());
    // The selection has to follow the peer to its new row; staying at the old number would select
    // the other one.
    EXPECT_EQ(rowNow, view->selectionModel()->selectedRows().first().row());
    EXPECT_EQ(GUIUtil::HtmlEscape(QString("<b>a</b>.example:1")), heading->text());

    // The peer leaves: the heading goes back and the selection is cleared at the next refresh.
    a.reset();
    // The heading changes once a refresh no longer finds the selected node id. The other peer is
    // still listed, so the table does not become empty.
    ASSERT_TRUE(PumpUntil([&]() { return heading->text() == "Select a peer to view detailed information."; }));
    PumpFor(300);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

    // Hidden, the table is not refreshed.
    console.hide();
    std::unique_ptr<CListedPeer> c(new CListedPeer("c.example:1", true));
    // Long enough for refreshes that would take in the new peer if they still ran.
    PumpFor(600);
    // Only the second peer is counted: the first has left, and the third was listed after the
    // window was hidden.
    EXPECT_EQ(1, view->model()->rowCount());
    console.setClientModel(nullptr);
    // Taking the client model away also detaches the table, so the view holds no pointer to a
    // model it does not own.
    EXPECT_EQ(nullptr, view->model());
}

// The body returns true or false and leaves its reason in strWhy, which is why it uses REQUIRE and
// not the test macros.
TEST(RPCConsole, CommandsRunAgainstARegtestNodeWithAWallet)
{
    ExpectInOwnProcess([](const std::string& strDataDir, std::string& strWhy) {
        // Created first, so that when a REQUIRE returns early the console and the client are
        // destroyed before the node they work on.
        CNodeHarness node(strDataDir, {});
        REQUIRE(node.Start(), "node did not start: " << node.LastError());
        REQUIRE(CNodeHarness::WaitForImport(), "import did not end");
        std::unique_ptr<ClientModel> client(new ClientModel(nullptr));
        std::unique_ptr<RPCConsole> console(new RPCConsole());
        console->setClientModel(client.get());
        REQUIRE(console->findChild<QLabel*>("networkName")->text() == "regtest",
                console->findChild<QLabel*>("networkName")->text().toStdString());
        REQUIRE(console->findChild<QLabel*>("numberOfBlocks")->text() == "0", "blocks on the information tab");

        struct Case {
            const char* pszLine;
            const char* pszEcho;
            const char* pszClass;
            // Null where the wording of the reply is not compared, only its class.
            const char* pszReply;
        };
        const Case cases[] = {
            {"getblockcount", "getblockcount", "cmd-reply", "0"},
            {"getblockhash 5", "getblockhash 5", "cmd-error", "Block height out of range (code -8)"},
            {"nosuchcommand", "nosuchcommand", "cmd-error", "Method not found (code -32601)"},
            {"getbalance", "getbalance", "cmd-reply", "0.00000000"},
            {"walletpassphrase \"not set\" 10", "walletpassphrase ****** ******", "cmd-error", nullptr},
        };
        // Each line is waited for before the next is typed, so the two new rows are its echo and
        // its reply, in that order.
        for (const Case& c : cases) {
            const std::vector<LogRow> rows = RunLine(*console, c.pszLine);
            // Put together before the checks, so that each of them can show the whole exchange
            // when it does not hold.
            const std::string strCase = std::string(" for ") + c.pszLine + ":\n" + Describe(rows);
            REQUIRE(rows.size() == 2, "rows" << strCase);
            REQUIRE(rows[0].strClass == "cmd-request" && rows[0].strText == c.pszEcho, "echo" << strCase);
            REQUIRE(rows[1].strClass == c.pszClass, "reply class" << strCase);
            // REQUIRE is a do-while block, so it can stand here as the body of an if without
            // braces.
            if (c.pszReply) REQUIRE(rows[1].strText == c.pszReply, "reply" << strCase);
        }

        // A new block shows in the next answer; an object comes back indented over several lines.
        REQUIRE(CNodeHarness::MineBlock(), "block refused");
        // The same command answered 0 in the table above; 1 shows that the reply comes from the
        // node at the time of asking.
        std::vector<LogRow> rows = RunLine(*console, "getblockcount");
        REQUIRE(rows.size() == 2 && rows[1].strText == "1", "after a block:\n" << Describe(rows));
        rows = RunLine(*console, "getwalletinfo");
        REQUIRE(rows.size() == 2 && rows[1].strClass == "cmd-reply" && rows[1].strText.startsWith("{\n") &&
                    rows[1].strText.contains("\"walletversion\""),
                "wallet info:\n" << Describe(rows));
        rows = RunLine(*console, "getnewaddress \"console label\"");
        REQUIRE(rows.size() == 2 && rows[1].strClass == "cmd-reply" && !rows[1].strText.isEmpty(), "new address:\n" << Describe(rows));
        const QString strAddress = rows[1].strText;
        // The label was typed in quotes and contains a blank. Getting it back unchanged shows that
        // it went through as one argument.
        rows = RunLine(*console, "getaccount " + strAddress);
        REQUIRE(rows.size() == 2 && rows[1].strText == "console label", "account:\n" << Describe(rows));
        // The tab learns of the block through its own update and not through the command, so it
        // may follow later.
        REQUIRE(PumpUntil([&]() { return console->findChild<QLabel*>("numberOfBlocks")->text() == "1"; }),
                "information tab did not follow the block");

        // Lines run in the order typed, one reply each.
        const size_t nBefore = LogRows(*console).size();
        // Typed without waiting, so several lines are queued at once. The heights run 0, 1, 0, 1,
        // 0.
        for (int i = 0; i < 5; i++) Type(*console, QString("getblockhash %1").arg(i % 2));
        // Five echoes and five replies make ten rows.
        REQUIRE(PumpUntil([&]() { return LogRows(*console).size() >= nBefore + 10; }, 20000), "five lines not answered");
        rows = LogRows(*console);
        const QString strHash0 = QString::fromStdString(Params().GenesisBlock().GetHash().GetHex());
        int nReplies = 0;
        for (size_t i = nBefore; i < rows.size(); i++) {
            if (rows[i].strClass != "cmd-reply") continue;
            // Replies 0, 2 and 4 must be the genesis hash and replies 1 and 3 must not, so a swap
            // of two neighbours is noticed.
            REQUIRE((nReplies % 2 == 0) == (rows[i].strText == strHash0), "reply " << nReplies << " out of order");
            nReplies++;
        }
        // Rows of another class were skipped above, so a line answered with an error shows up here
        // as a missing reply.
        REQUIRE(nReplies == 5, "replies " << nReplies);

        // The order of the teardown matters: the console lets go of the model and ends its
        // executor thread first, then the model goes, and the node is stopped last, when nothing
        // can call it any more.
        console->setClientModel(nullptr);
        console.reset();
        client.reset();
        node.Stop();
        strWhy = "all commands answered";
        return true;
    });
}

// Checks both places the debug window can have, a window of its own beside the wallet and the main
// window's page without one, and how the main window passes the client model on.
TEST(RPCConsole, MainWindowCommandsOpenTheirTabsAndLendTheModel)
{
    ConsoleTestScope scope;
    // Shared by both main windows below, so it is declared outside their blocks.
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    {
        // The block ends this window before the option for the second one is set.
        NorvaneGUI gui(style.get());
        RPCConsole* console = gui.getRPCConsole();
        ASSERT_NE(nullptr, console);
        // Beside the wallet the debug window is a window of its own.
        EXPECT_EQ(&gui, console->parent());
        // It has the main window as its parent and still is a top-level window, so closing it
        // leaves the main window open.
        EXPECT_TRUE(console->isWindow());
        QTabWidget* tabs = console->findChild<QTabWidget*>("tabWidget");
        const struct {
            const char* pszAction;
            int nTab;
        } cases[] = {{"openInfoAction", 0}, {"openRPCConsoleAction", 1}, {"openNetworkAction", 2}, {"openPeersAction", 3},
                     {"openRepairAction", 4}};
        for (const auto& c : cases) {
            // Hidden again for each action, so that being visible is the work of this action
            // alone.
            console->hide();
            gui.findChild<QAction*>(c.pszAction)->trigger();
            EXPECT_TRUE(console->isVisible()) << c.pszAction;
            EXPECT_EQ(c.nTab, tabs->currentIndex()) << c.pszAction;
        }
        console->hide();
        // Moves away from the peers tab first, so that index 3 below can only come from the click.
        tabs->setCurrentIndex(0);
        gui.findChild<QPushButton*>("labelConnectionsIcon")->click();
        EXPECT_TRUE(console->isVisible());
        EXPECT_EQ(3, tabs->currentIndex());
        console->hide();

        // The window hands its model on, and takes it back at shutdown.
        ClientModel client(nullptr);
        // The model is declared after the window and so destroyed before it. The window therefore
        // has to give it back further down, ahead of the end of the block.
        gui.setClientModel(&client);
        EXPECT_EQ("0 (In: 0 / Out: 0)", console->findChild<QLabel*>("numberOfConnections")->text().toStdString());
        QTableView* view = console->findChild<QTableView*>("peerWidget");
        EXPECT_EQ(client.getPeerTableModel(), view->model());
        gui.setClientModel(nullptr);
        EXPECT_EQ(nullptr, view->model());
    }
    {
        // Without a wallet it is the window's page.
        mapArgs["-disablewallet"] = "1";
        // The option is already set when this window is built; the scope object takes it out of
        // the arguments again at the end of the test.
        NorvaneGUI gui(style.get());
        EXPECT_EQ(gui.getRPCConsole(), gui.centralWidget());
        EXPECT_FALSE(gui.getRPCConsole()->isWindow());
        // Escape does not close the page.
        gui.show();
        // Qt's dialogs answer Escape with reject(), so calling it stands for the key.
        gui.getRPCConsole()->reject();
        // A child counts as visible only when its window is shown, which is why show() is called
        // before.
        EXPECT_TRUE(gui.getRPCConsole()->isVisible());
    }
}

// Counterpart of the earlier peer test: with the node signals connected, a listed peer gets its
// chain-side state, so sync height and ban score have real answers in place of "Fetching...".
TEST(RPCConsole, PeerDetailWithChainSideState)
{
    // Chain-side state for the peers, as the running node keeps it.
    RegisterNodeSignals(GetNodeSignals());
    {
        // The inner block makes sure that model, console and peer are gone before the signals are
        // disconnected.
        ClientModel client(nullptr);
        RPCConsole console;
        // Created after the signals are connected, as its chain-side state depends on them. The
        // ping time is in microseconds: 1500000 is the 1.5 seconds expected below.
        std::unique_ptr<CListedPeer> a(new CListedPeer("a.example:1", false, "/TLX:1.0/", 1500000));
        // 65 seconds ago is shown as one minute and some seconds. Only the "1 m" is compared, so a
        // slow run may take most of another minute without changing the result.
        a->pnode->nLastSend = GetTime() - 65;
        a->pnode->nVersion = 70914;
        console.setClientModel(&client);
        console.showPeers();
        QTableView* view = console.findChild<QTableView*>("peerWidget");
        ASSERT_TRUE(PumpUntil([&]() { return view->model()->rowCount() == 1; }));
        view->selectRow(0);
        EXPECT_EQ("a.example:1", console.findChild<QLabel*>("peerHeading")->text().toStdString());
        EXPECT_EQ("Outbound", console.findChild<QLabel*>("peerDirection")->text().toStdString());
        EXPECT_EQ("70914", console.findChild<QLabel*>("peerVersion")->text().toStdString());
        // The state exists but holds no height yet, which reads differently from a state that
        // could not be fetched.
        EXPECT_EQ("Unknown", console.findChild<QLabel*>("peerSyncHeight")->text().toStdString());
        EXPECT_EQ("0", console.findChild<QLabel*>("peerBanScore")->text().toStdString());
        EXPECT_EQ(GUIUtil::formatPingTime(1.5), console.findChild<QLabel*>("peerPingTime")->text());
        EXPECT_TRUE(console.findChild<QLabel*>("peerLastSend")->text().startsWith("1 m")) <<
            console.findChild<QLabel*>("peerLastSend")->text().toStdString();
        console.setClientModel(nullptr);
        // The peer goes while the signals are still connected, so its chain-side state is taken
        // down along with it.
        a.reset();
    }
    UnregisterNodeSignals(GetNodeSignals());
}
