// The block explorer's pages of an in-process chain, its search and its history of queries.

#include "qt/blockexplorer.h"
#include "qt/guimessagebox.h"
#include "qt/test/walletmodel_fixture.h"

#include "chainparams.h"
#include "core_io.h"
#include "primitives/transaction.h"
#include "txmempool.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

/** Local time is UTC while the test runs, so that the pages' times are fixed. */
class ScopedUtc
{
public:
    // The old value is copied into strSaved before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes. tzset makes the C library's local time
    // functions pick up the new zone.
    ScopedUtc()
    {
        const char* psz = std::getenv("TZ");
        // Remembers whether TZ existed at all, since an unset TZ and an empty one mean different
        // things to the C library.
        fHad = psz != nullptr;
        if (fHad) strSaved = psz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ScopedUtc()
    {
        // A variable that was absent is removed again rather than set to an empty string. The
        // second tzset is needed because the environment alone does not change the zone already
        // loaded.
        if (fHad)
            setenv("TZ", strSaved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool fHad = false;
    std::string strSaved;
};

// Fixture for the explorer tests: a chain from the base class, a fixed time zone and a recorder in
// place of the message boxes. A test drives a window through the static helpers and then compares
// page text, history and recorded boxes.
class BlockExplorerTest : public WalletModelChainTest
{
protected:
    // Lives as long as the fixture object, so UTC holds through SetUp, the test body and TearDown.
    ScopedUtc utc;
    GUIMessageBox::Answerer answererSaved;
    // Message boxes asked for during the test, in order. The answerer installed in SetUp fills it,
    // so a box never stops the test to wait for a click.
    std::vector<GUIMessageBox::Request> vBoxes;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        // The lambda captures this, so it must not stay installed after the fixture is gone.
        // setAnswerer hands back the previous answerer, which TearDown puts back.
        answererSaved = GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& r) {
            vBoxes.push_back(r);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        // Restored before the base class tears down, so that nothing raised from there on is
        // written to vBoxes.
        GUIMessageBox::setAnswerer(answererSaved);
        WalletModelChainTest::TearDown();
    }

    static std::string Hex(const uint256& hash) { return hash.GetHex(); }

    // Takes cs_main for the lookup only. Callers that already hold it may still call this, because
    // the lock is recursive. A height outside the active chain gives a null index.
    static CBlockIndex* AtHeight(int nHeight)
    {
        LOCK(cs_main);
        return chainActive[nHeight];
    }

    static std::string Page(BlockExplorer& explorer)
    {
        // The widgets are looked up by object name, so "content" and "searchBox" are part of what
        // the tests rely on: if one is renamed, findChild returns null and the dereference
        // crashes.
        return explorer.findChild<QLabel*>("content")->text().toStdString();
    }
    static std::string SearchText(BlockExplorer& explorer)
    {
        return explorer.findChild<QLineEdit*>("searchBox")->text().toStdString();
    }
    // Types a query and presses Return. The key goes to the window itself and not to the line
    // edit, so it is the window's own key handling that runs the query. The click is synchronous,
    // and the page can be read right after.
    static void Search(BlockExplorer& explorer, const QString& text)
    {
        explorer.findChild<QLineEdit*>("searchBox")->setText(text);
        QTest::keyClick(&explorer, Qt::Key_Return);
    }
};

} // namespace

TEST_F(BlockExplorerTest, GenesisBlockPage)
{
    std::string page;
    {
        LOCK(cs_main);
        page = BlockToString(AtHeight(0));
    }
    // The links to the neighbours are simply the height minus and plus one, which gives -1 here;
    // FirstShowSearchAndHistory follows that link. The coinbase's 50 coins appear in its own row
    // but not in Value Out. Difficulty follows from Bits: 504365040 is 0x1e0ffff0, so 0xffff /
    // 0x0ffff0 = 0.0625, divided by 256 once for the exponent 0x1e above 0x1d, is 0.00024, printed
    // as 0.0002.
    const std::string expected =
        "<h2><a class=\"nav\" href=-1>◄&nbsp;</a>Block 0<a class=\"nav\" href=1>&nbsp;►</a></h2>"
        "<table>"
        "<tr><td class=\"d0\">Height</td><td class=\"d1\">0</td></tr>"
        "<tr><td class=\"d0\">Size</td><td class=\"d1\">310</td></tr>"
        "<tr><td class=\"d0\">Number of Transactions</td><td class=\"d1\">1</td></tr>"
        "<tr><td class=\"d0\">Value Out</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Fees</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Generated</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Timestamp</td><td class=\"d1\">2018-04-26 18:09:31</td></tr>"
        "<tr><td class=\"d0\">Difficulty</td><td class=\"d1\">0.0002</td></tr>"
        "<tr><td class=\"d0\">Bits</td><td class=\"d1\">504365040</td></tr>"
        "<tr><td class=\"d0\">Nonce</td><td class=\"d1\">352383</td></tr>"
        "<tr><td class=\"d0\">Version</td><td class=\"d1\">1</td></tr>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\"><pre>00000934c4bb51a7ed915fdc233f5dad2299cb619e50b5c0dec76cbb7a11f686</pre></td></tr>"
        "<tr><td class=\"d0\">Merkle Root</td><td class=\"d1\"><pre>62186bcfc99949832c37590adddfa2c57722737909c407f443afc31dd3fe418d</pre></td></tr>"
        "</table></br><h2>Transactions</h2>"
        "<table>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\">From</td><td class=\"d2\">Amount</td><td class=\"d3\">To</td><td class=\"d4\">Amount</td></tr>"
        "<tr><td class=\"d0\"><a href=\"62186bcfc99949832c37590adddfa2c57722737909c407f443afc31dd3fe418d\">62186bcfc99949832c37590adddfa2c57722737909c407f443afc31dd3fe418d</a></td>"
        "<td class=\"d1\">coinbase</td><td class=\"d2\"><span>50.00000000 tTLX</span></td>"
        "<td class=\"d3\"><a href=\"mTMyAWQN5b8QT3tgUnxmbWbPut3E3HXCBi\">mTMyAWQN5b8QT3tgUnxmbWbPut3E3HXCBi</a></td>"
        "<td class=\"d4\"><span>50.00000000 tTLX</span></td></tr>"
        "</table>";
    EXPECT_EQ(expected, page);
    // A null index gives an empty page text instead of a crash.
    EXPECT_EQ("", BlockToString(nullptr));
}

// The harness pays its coinbases to a bare OP_TRUE, a script that pays no address: the block
// page names it "Non-standard script", the transaction page shows the script itself.
TEST_F(BlockExplorerTest, CoinbaseAndNonStandardScriptPages)
{
    std::string strBlock, strTx;
    {
        LOCK(cs_main);
        CBlockIndex* pindex = AtHeight(1);
        strBlock = BlockToString(pindex);
        CBlock block;
        // The index entry holds no transactions, so the block is read back from disk to get at its
        // coinbase. The ASSERT on the size below protects the access to vtx[0].
        ASSERT_TRUE(ReadBlockFromDisk(block, pindex));
        ASSERT_EQ(1u, block.vtx.size());
        // The block's hash is passed along with the transaction; it is what lets the page fill "In
        // Block" and "Timestamp".
        strTx = TxToString(pindex->GetBlockHash(), block.vtx[0]);
    }
    // Serves both as the transaction's id and as the block's merkle root: with a single
    // transaction the tree has one leaf, and the root is that leaf.
    const std::string strCoinbase = "0cfb2c7508563af055501a76e5cdfa797bfb7bd73b2f8bdc3c25eb4cbaf0b78b";
    // The size adds up from the parts: 80 bytes of header, 1 byte for the transaction count and
    // the 63 bytes of the coinbase make 144. Bits 545259519 is 0x207fffff, a target so easy that
    // the difficulty, about 0.0000000005, prints as 0.0000 with four decimals.
    const std::string expectedBlock =
        "<h2><a class=\"nav\" href=0>◄&nbsp;</a>Block 1<a class=\"nav\" href=2>&nbsp;►</a></h2>"
        "<table>"
        "<tr><td class=\"d0\">Height</td><td class=\"d1\">1</td></tr>"
        "<tr><td class=\"d0\">Size</td><td class=\"d1\">144</td></tr>"
        "<tr><td class=\"d0\">Number of Transactions</td><td class=\"d1\">1</td></tr>"
        "<tr><td class=\"d0\">Value Out</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Fees</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Generated</td><td class=\"d1\"><span>0.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Timestamp</td><td class=\"d1\">2018-04-26 18:10:31</td></tr>"
        "<tr><td class=\"d0\">Difficulty</td><td class=\"d1\">0.0000</td></tr>"
        "<tr><td class=\"d0\">Bits</td><td class=\"d1\">545259519</td></tr>"
        "<tr><td class=\"d0\">Nonce</td><td class=\"d1\">3</td></tr>"
        "<tr><td class=\"d0\">Version</td><td class=\"d1\">5</td></tr>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\"><pre>16828f208c53c4333411027cb0f193b11d96bfa349dfdec1a16480462b4aa6bf</pre></td></tr>"
        "<tr><td class=\"d0\">Merkle Root</td><td class=\"d1\"><pre>" + strCoinbase + "</pre></td></tr>"
        "</table></br><h2>Transactions</h2>"
        "<table>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\">From</td><td class=\"d2\">Amount</td><td class=\"d3\">To</td><td class=\"d4\">Amount</td></tr>"
        "<tr><td class=\"d0\"><a href=\"" + strCoinbase + "\">" + strCoinbase + "</a></td>"
        "<td class=\"d1\">coinbase</td><td class=\"d2\"><span>1.00000000 tTLX</span></td>"
        "<td class=\"d3\">Non-standard script</td><td class=\"d4\"><span>1.00000000 tTLX</span></td></tr>"
        "</table>";
    EXPECT_EQ(expectedBlock, strBlock);

    // A coinbase spends no earlier output, so the Input and Fees cells hold a dash, while its row
    // in the inputs table carries the value of what it pays out. The timestamp is that of the
    // block. OP_TRUE is written as 1 when a script is printed.
    const std::string expectedTx =
        "<h2>Transaction&nbsp;<span>" + strCoinbase + "</span></h2>"
        "<table>"
        "<tr><td class=\"d0\">In Block</td><td class=\"d1\"><a href=\"1\">1</a></td></tr>"
        "<tr><td class=\"d0\">Size</td><td class=\"d1\">63</td></tr>"
        "<tr><td class=\"d0\">Input</td><td class=\"d1\">-</td></tr>"
        "<tr><td class=\"d0\">Output</td><td class=\"d1\"><span>1.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Fees</td><td class=\"d1\">-</td></tr>"
        "<tr><td class=\"d0\">Timestamp</td><td class=\"d1\">2018-04-26 18:10:31</td></tr>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\"><pre>" + strCoinbase + "</pre></td></tr>"
        "</table></br><h3>Inputs</h3>"
        "<table>"
        "<tr><td class=\"d0\">#</td><td class=\"d1\">Taken from</td><td class=\"d2\">Address</td><td class=\"d3\">Amount</td></tr>"
        "<tr><td class=\"d0\">0</td><td class=\"d1\">coinbase</td><td class=\"d2\">-</td><td class=\"d3\"><span>1.00000000 tTLX</span></td></tr>"
        "</table></br><h3>Outputs</h3>"
        "<table>"
        "<tr><td class=\"d0\">#</td><td class=\"d1\">Redeemed in</td><td class=\"d2\">Address</td><td class=\"d3\">Amount</td></tr>"
        "<tr><td class=\"d0\">0</td><td class=\"d1\">unknown</td><td class=\"d2\"><pre>1</pre></td><td class=\"d3\"><span>1.00000000 tTLX</span></td></tr>"
        "</table>";
    EXPECT_EQ(expectedTx, strTx);
}

// A pool transaction has no block: "In Block" and "Timestamp" stay empty. Its inputs are found
// and priced; an input whose output cannot be found turns the input total and the fees unknown.
TEST_F(BlockExplorerTest, PoolTransactionPage)
{
    // Output 0 of this transaction pays one coin to addrMine; it is the output that the pool
    // transaction below spends.
    const CTransaction fund = Fund({COIN});
    const std::string strMine = addrMine.ToString();

    // One output for each way of showing a script: an address, and two scripts without one. The
    // outputs add up to 0.5 + 0.25 + 0.125 = 0.875 coins, which leaves 0.125 of the one coin spent
    // as the fee.
    CMutableTransaction mtx;
    mtx.vin.push_back(CTxIn(COutPoint(fund.GetHash(), 0)));
    mtx.vout.push_back(CTxOut(COIN / 2, GetScriptForDestination(addrMine.Get())));
    mtx.vout.push_back(CTxOut(COIN / 4, CScript() << OP_2 << OP_DROP));
    mtx.vout.push_back(CTxOut(COIN / 8, CScript() << OP_TRUE));
    const CTransaction tx(mtx);
    {
        // addUnchecked puts the entry in without validating it, which is why the input can do
        // without a signature. cs_main is taken before mempool.cs, the order the node uses
        // everywhere, to rule out a deadlock.
        LOCK2(cs_main, mempool.cs);
        ASSERT_TRUE(mempool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, COIN / 8, GetTime(), 0, chainActive.Height())));
    }
    const std::string strTx = tx.GetHash().GetHex();
    const std::string strFund = fund.GetHash().GetHex();
    // Ids, address and size are taken from the objects just built instead of being written as
    // literals, so the expected page does not depend on a particular key.
    const std::string strSize = std::to_string(::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION));
    const std::string expected =
        "<h2>Transaction&nbsp;<span>" + strTx + "</span></h2>"
        "<table>"
        "<tr><td class=\"d0\">In Block</td><td class=\"d1\"></td></tr>"
        "<tr><td class=\"d0\">Size</td><td class=\"d1\">" + strSize + "</td></tr>"
        "<tr><td class=\"d0\">Input</td><td class=\"d1\"><span>1.00000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Output</td><td class=\"d1\"><span>0.87500000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Fees</td><td class=\"d1\"><span>0.12500000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">Timestamp</td><td class=\"d1\"></td></tr>"
        "<tr><td class=\"d0\">Hash</td><td class=\"d1\"><pre>" + strTx + "</pre></td></tr>"
        "</table></br><h3>Inputs</h3>"
        "<table>"
        "<tr><td class=\"d0\">#</td><td class=\"d1\">Taken from</td><td class=\"d2\">Address</td><td class=\"d3\">Amount</td></tr>"
        "<tr><td class=\"d0\">0</td><td class=\"d1\"><span><a href=\"" + strFund + "\">" + strFund + "</a>:0</span></td>"
        "<td class=\"d2\"><a href=\"" + strMine + "\">" + strMine + "</a></td><td class=\"d3\"><span>1.00000000 tTLX</span></td></tr>"
        "</table></br><h3>Outputs</h3>"
        "<table>"
        "<tr><td class=\"d0\">#</td><td class=\"d1\">Redeemed in</td><td class=\"d2\">Address</td><td class=\"d3\">Amount</td></tr>"
        "<tr><td class=\"d0\">0</td><td class=\"d1\">unknown</td><td class=\"d2\"><a href=\"" + strMine + "\">" + strMine + "</a></td><td class=\"d3\"><span>0.50000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">1</td><td class=\"d1\">unknown</td><td class=\"d2\"><pre>2 DROP</pre></td><td class=\"d3\"><span>0.25000000 tTLX</span></td></tr>"
        "<tr><td class=\"d0\">2</td><td class=\"d1\">unknown</td><td class=\"d2\"><pre>1</pre></td><td class=\"d3\"><span>0.12500000 tTLX</span></td></tr>"
        "</table>";
    {
        LOCK(cs_main);
        // The null block hash tells TxToString that the transaction is in no block.
        EXPECT_EQ(expected, TxToString(uint256(), tx));
    }

    // Found by its id from the search box, framed.
    BlockExplorer explorer;
    // Showing the window first matters: the first show opens the tip's page, and the search then
    // has to replace it.
    explorer.show();
    Search(explorer, QString::fromStdString(strTx));
    EXPECT_EQ(ExplorerPageFrame(expected), Page(explorer));

    // A second input spending an output nobody knows.
    CMutableTransaction mtxMissing(mtx);
    // Copied from the pool transaction, so input 0 can still be priced and only input 1 is
    // missing. This one never enters the pool; TxToString is handed it directly.
    mtxMissing.vin.push_back(CTxIn(COutPoint(uint256(std::string(64, '7')), 3)));
    const CTransaction txMissing(mtxMissing);
    std::string page;
    {
        LOCK(cs_main);
        page = TxToString(uint256(), txMissing);
    }
    const std::string strUnknown = "7777777777777777777777777777777777777777777777777777777777777777";
    // Only the fragments that the missing input changes are looked for. A total with one unpriced
    // part is not shown as a partial sum: Input reads unknown although input 0 is worth one coin,
    // and the fees, which depend on it, do too.
    EXPECT_NE(std::string::npos, page.find("<tr><td class=\"d0\">Input</td><td class=\"d1\"><span>unknown</span></td></tr>"));
    EXPECT_NE(std::string::npos, page.find("<tr><td class=\"d0\">Fees</td><td class=\"d1\"><span>unknown</span></td></tr>"));
    // The row of the missing input still links to the transaction it names, with the output number
    // 3 behind the colon; just the address and the amount are unknown.
    EXPECT_NE(std::string::npos, page.find("<tr><td class=\"d0\">1</td><td class=\"d1\"><span><a href=\"" + strUnknown + "\">" +
                                           strUnknown + "</a>:3</span></td><td class=\"d2\">unknown</td>"
                                           "<td class=\"d3\"><span>unknown</span></td></tr>"));
}

TEST_F(BlockExplorerTest, BuildersAndFormatters)
{
    EXPECT_EQ("<a href=\"x\">x</a>", makeHRef("x"));
    const std::string cells[] = {"a", "b", "c", "d"};
    // The count decides how many cells are read, so c and d are left out. Each cell's class is d
    // and its column number, which the style sheet uses to mark the first column.
    EXPECT_EQ("<tr><td class=\"d0\">a</td><td class=\"d1\">b</td></tr>", makeHTMLTableRow(cells, 2));
    // The cells form one flat array read row by row: with two columns, row 1 starts at index 1 * 2
    // = 2, which is c.
    EXPECT_EQ("<table><tr><td class=\"d0\">a</td><td class=\"d1\">b</td></tr><tr><td class=\"d0\">c</td><td class=\"d1\">d</td></tr></table>",
              makeHTMLTable(cells, 2, 2));
    // Holds because ScopedUtc is in force; in a zone one hour ahead the same instant would read
    // 01:00:00.
    EXPECT_EQ("1970-01-01 00:00:00", TimeToString(0));

    // Amounts count hundred-millionths of a coin, so 5 is 0.00000005. An unsigned -1 stands for an
    // amount that is not known. With fSign a positive value gets a plus, but zero gets no sign.
    // The thin space between thousands appears from five whole digits on: 1234 stays together and
    // 12345 becomes 12 345.
    const struct {
        CAmount nValue;
        bool fSign;
        const char* psz;
    } values[] = {
        {-1, false, "<span>unknown</span>"},
        {5, true, "<span>+0.00000005 tTLX</span>"},
        {0, true, "<span>0.00000000 tTLX</span>"},
        {-COIN, true, "<span>-1.00000000 tTLX</span>"},
        {1234 * COIN, false, "<span>1234.00000000 tTLX</span>"},
        {12345 * COIN, false, "<span>12\u2009345.00000000 tTLX</span>"},
    };
    // Printing the amount on failure tells which row of the table did not match.
    for (const auto& v : values)
        EXPECT_EQ(v.psz, ValueToString(v.nValue, v.fSign)) << v.nValue;

    const std::string strMine = addrMine.ToString();
    const CScript scriptMine = GetScriptForDestination(addrMine.Get());
    // An empty script counts as unknown, unlike a script that is there but pays no address. The
    // second argument asks for the long form, which prints such a script in place of the phrase
    // "Non-standard script"; with the third set as well, an address becomes highlighted text
    // instead of a link.
    EXPECT_EQ("unknown", ScriptToString(CScript()));
    EXPECT_EQ(makeHRef(strMine), ScriptToString(scriptMine));
    EXPECT_EQ("<span class=\"addr\">" + strMine + "</span>", ScriptToString(scriptMine, true, true));
    EXPECT_EQ("Non-standard script", ScriptToString(CScript() << OP_TRUE));
    EXPECT_EQ("<pre>1</pre>", ScriptToString(CScript() << OP_TRUE, true));

    // An output that cannot be found comes back with the value -1, the very value that
    // ValueToString turns into "unknown". That holds both for a transaction nobody knows and,
    // below, for an output number past the end of a known one.
    EXPECT_EQ(-1, getPrevOut(COutPoint(uint256(std::string(64, '7')), 0)).nValue);
    const CTransaction fund = Fund({COIN});
    EXPECT_EQ(COIN, getPrevOut(COutPoint(fund.GetHash(), 0)).nValue);
    EXPECT_EQ(-1, getPrevOut(COutPoint(fund.GetHash(), 99)).nValue);

    EXPECT_EQ("<h1>Transactions to/from&nbsp;<span>" + strMine + "</span></h1><table><tr><td class=\"d0\">Date</td>"
              "<td class=\"d1\">Hash</td><td class=\"d2\">From</td><td class=\"d3\">Amount</td><td class=\"d4\">To</td>"
              "<td class=\"d5\">Amount</td><td class=\"d6\">Delta</td><td class=\"d7\">Balance</td></tr></table>",
              AddressToString(addrMine));

    // The style sheet is compared here in full. The other tests build their expected pages by
    // calling ExplorerPageFrame themselves, so a change of style shows up in this check alone.
    EXPECT_EQ("<html><head><style type=\"text/css\">"
              "body {font-size:12px; background-color: #C8E5E2; color:#444;}\n"
              " a, span { font-family: monospace; }\n"
              " span.addr {color:#13BE5D; font-weight: bold;}\n"
              " table tr td {padding: 3px; border: none; background-color: #A1CDC8;}\n"
              " td.d0 {font-weight: bold; color:#f8f8f8;}\n"
              " h2, h3 { white-space:nowrap; color:#1B7884;}\n"
              " a { text-decoration:none; }\n"
              " a.nav {color:green;}\n"
              "</style></head><body>X</body></html>",
              ExplorerPageFrame("X"));
}

TEST_F(BlockExplorerTest, FirstShowSearchAndHistory)
{
    // The steps below open heights 0 to 3 as well as the tip, so the fixture's chain must reach at
    // least height 3.
    const int nTip = chainActive.Height();
    const QString strTip = QString::number(nTip);
    // Builds the expected page anew at each call, from the same builder that GenesisBlockPage and
    // its neighbour check against literal text. What is tested here is which page is shown.
    auto blockPage = [](int nHeight) {
        LOCK(cs_main);
        return ExplorerPageFrame(BlockToString(AtHeight(nHeight)));
    };

    BlockExplorer explorer;
    EXPECT_EQ("BlockExplorer", explorer.objectName().toStdString());
    EXPECT_EQ("Blockchain Explorer", explorer.windowTitle().toStdString());
    QPushButton* back = explorer.findChild<QPushButton*>("back");
    QPushButton* forward = explorer.findChild<QPushButton*>("forward");
    QPushButton* search = explorer.findChild<QPushButton*>("pushSearch");
    ASSERT_TRUE(back && forward && search);

    // The first show opens the tip and warns once that without -txindex not all is shown.
    explorer.show();
    EXPECT_EQ(blockPage(nTip), Page(explorer));
    EXPECT_EQ(strTip.toStdString(), SearchText(explorer));
    // The opening page counts as the first query, so that Back can return to it. With a single
    // entry there is nothing to go to on either side, and both buttons are off.
    EXPECT_EQ(QStringList{strTip}, explorer.history());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    // An ASSERT, because the checks that follow index vBoxes[0].
    ASSERT_EQ(1u, vBoxes.size());
    EXPECT_EQ("TLX Core Blockchain Explorer", vBoxes[0].strTitle.toStdString());
    EXPECT_EQ("Not all transactions will be shown. To view all transactions you need to set txindex=1 in the "
              "configuration file (tolva.conf).",
              vBoxes[0].strText.toStdString());
    EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Ok), vBoxes[0].buttons);
    // Hiding and showing the same window again must not repeat the warning, so the count stays at
    // one.
    explorer.hide();
    explorer.show();
    EXPECT_EQ(1u, vBoxes.size());

    // Each step: how it is made, then the height shown, the history and the buttons.
    enum Step { SEARCH_RETURN, SEARCH_ENTER, SEARCH_BUTTON, LINK, BACK, FORWARD };
    // The steps run in order on one window, so each row builds on the state left by the rows
    // before it. For example, two steps forward from index 0 reach index 2 of tip, 0, 1, 2;
    // opening 3 there drops the 2 and appends, giving tip, 0, 1, 3 at index 3. Opening 0 again
    // later adds a second 0, since the history keeps repeats. A link to a height outside the chain
    // changes nothing.
    const struct {
        Step step;
        QString text;
        int nShown;
        QStringList history;
        int nIndex;
        bool fBack, fForward;
    } steps[] = {
        {SEARCH_RETURN, "0", 0, {strTip, "0"}, 1, true, false},
        {SEARCH_ENTER, "1", 1, {strTip, "0", "1"}, 2, true, false},
        {SEARCH_BUTTON, "2", 2, {strTip, "0", "1", "2"}, 3, true, false},
        {BACK, QString(), 1, {strTip, "0", "1", "2"}, 2, true, true},
        {BACK, QString(), 0, {strTip, "0", "1", "2"}, 1, true, true},
        {BACK, QString(), nTip, {strTip, "0", "1", "2"}, 0, false, true},
        // A disabled button does nothing.
        {BACK, QString(), nTip, {strTip, "0", "1", "2"}, 0, false, true},
        {FORWARD, QString(), 0, {strTip, "0", "1", "2"}, 1, true, true},
        {FORWARD, QString(), 1, {strTip, "0", "1", "2"}, 2, true, true},
        // A new query from the middle drops what lay ahead.
        {LINK, "3", 3, {strTip, "0", "1", "3"}, 3, true, false},
        {FORWARD, QString(), 3, {strTip, "0", "1", "3"}, 3, true, false},
        // The genesis block's link to the block before it, and the tip's to the block after it.
        {LINK, "0", 0, {strTip, "0", "1", "3", "0"}, 4, true, false},
        {LINK, "-1", 0, {strTip, "0", "1", "3", "0"}, 4, true, false},
        {SEARCH_RETURN, strTip, nTip, {strTip, "0", "1", "3", "0", strTip}, 5, true, false},
        {LINK, QString::number(nTip + 1), nTip, {strTip, "0", "1", "3", "0", strTip}, 5, true, false},
    };
    QLabel* content = explorer.findChild<QLabel*>("content");
    int n = 0;
    for (const auto& s : steps) {
        const QString& text = s.text;
        switch (s.step) {
        case SEARCH_RETURN: Search(explorer, text); break;
        case SEARCH_ENTER:
            explorer.findChild<QLineEdit*>("searchBox")->setText(text);
            // The keypad's Enter is a different key code from Return in Qt, so it needs a step of
            // its own.
            QTest::keyClick(&explorer, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case SEARCH_BUTTON:
            explorer.findChild<QLineEdit*>("searchBox")->setText(text);
            QTest::mouseClick(search, Qt::LeftButton);
            break;
        // Stands in for a click on a link in the page. The signal is emitted on the window's own
        // thread, so its slots have run by the time the checks below start.
        case LINK: Q_EMIT content->linkActivated(text); break;
        case BACK: QTest::mouseClick(back, Qt::LeftButton); break;
        case FORWARD: QTest::mouseClick(forward, Qt::LeftButton); break;
        }
        // The step number in each message points to the row of the table that failed.
        EXPECT_EQ(blockPage(s.nShown), Page(explorer)) << "step " << n;
        EXPECT_EQ(s.history, explorer.history()) << "step " << n;
        EXPECT_EQ(s.nIndex, explorer.historyIndex()) << "step " << n;
        // The box follows the current history entry after every step. After a link that leads
        // nowhere it still shows the entry that stayed current, for example 0 after the link to
        // -1.
        EXPECT_EQ(s.history[s.nIndex].toStdString(), SearchText(explorer)) << "step " << n;
        EXPECT_EQ(s.fBack, back->isEnabled()) << "step " << n;
        EXPECT_EQ(s.fForward, forward->isEnabled()) << "step " << n;
        n++;
    }
}

TEST_F(BlockExplorerTest, SearchKinds)
{
    const CTransaction fund = Fund({COIN});
    CBlockIndex* pindex2 = AtHeight(2);
    std::string pageBlock2, pageFund, pageAddress;
    uint256 hashFundBlock;
    {
        LOCK(cs_main);
        pageBlock2 = ExplorerPageFrame(BlockToString(pindex2));
        CTransaction tx;
        // The last argument allows the slow lookup, which finds a confirmed transaction by reading
        // its block when there is no transaction index. It also yields the hash of that block,
        // which the transaction's page needs.
        ASSERT_TRUE(GetTransaction(fund.GetHash(), tx, hashFundBlock, true));
        pageFund = ExplorerPageFrame(TxToString(hashFundBlock, fund));
        pageAddress = ExplorerPageFrame(AddressToString(addrMine));
    }
    // Shows that the funding transaction was mined into the newest block, and so that the page
    // above was built for a confirmed transaction.
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), hashFundBlock);
    EXPECT_EQ(pindex2->GetBlockHash().GetHex(), BlockExplorer::getexplorerBlockHash(2));

    BlockExplorer explorer;
    explorer.show();
    // One query for each kind other than a height: a block hash, a transaction id and an address.
    // The first two are both 64 hex digits, so only a lookup can tell them apart.
    const struct {
        QString text;
        std::string page;
    } found[] = {
        {QString::fromStdString(pindex2->GetBlockHash().GetHex()), pageBlock2},
        {QString::fromStdString(fund.GetHash().GetHex()), pageFund},
        {QString::fromStdString(addrMine.ToString()), pageAddress},
    };
    for (const auto& f : found) {
        Search(explorer, f.text);
        EXPECT_EQ(f.page, Page(explorer)) << f.text.toStdString();
        // The history stores the query as typed, not the height or the page it led to.
        EXPECT_EQ(f.text, explorer.history().last());
    }

    // Text that is no height, block, transaction or address leaves the window as it was.
    const std::string pageBefore = Page(explorer);
    const QStringList historyBefore = explorer.history();
    // Near misses of each kind: the heights just outside either end of the chain, a well-formed
    // hash that belongs to nothing, and an address cut short. "12abc" must be refused as a whole
    // and not be read as height 12 from its leading digits.
    const QString unknown[] = {
        "-1",
        QString::number(chainActive.Height() + 1),
        "",
        "zzz",
        QString(64, '7'),
        QString::fromStdString(addrMine.ToString()).left(20),
        "0x",
        "12abc",
    };
    for (const QString& text : unknown) {
        explorer.findChild<QLineEdit*>("searchBox")->setText(text);
        QTest::keyClick(&explorer, Qt::Key_Return);
        EXPECT_EQ(pageBefore, Page(explorer)) << text.toStdString();
        EXPECT_EQ(historyBefore, explorer.history()) << text.toStdString();
        // The box keeps what was typed; only a query found replaces it.
        EXPECT_EQ(text.toStdString(), SearchText(explorer));
    }
}

TEST_F(BlockExplorerTest, NoWarningWithTxIndex)
{
    // Set before the window is shown, because the first show is the moment when the warning would
    // be raised.
    mapArgs["-txindex"] = "1";
    BlockExplorer explorer;
    explorer.show();
    // The recorder is installed in this test too, so a box asked for would have been caught here.
    EXPECT_TRUE(vBoxes.empty());
}
