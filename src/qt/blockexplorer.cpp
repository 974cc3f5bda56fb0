/*
 * Shows blocks, transactions and addresses as HTML pages in one label, with a search box and back
 * and forward buttons. Free functions turn chain data into page fragments, ExplorerPageFrame wraps
 * them with the style sheet, and setContent puts the result on screen. Links in a page carry plain
 * heights, hashes or addresses, and a click hands them to goTo just like typed text, so switchTo
 * is the one place that interprets a query. goTo records successful queries in m_History, while
 * back and forward replay entries without recording. Pages are built while switchTo or showEvent
 * holds cs_main.
 */
#include "qt/blockexplorer.h"

#include "qt/guimessagebox.h"
#include "qt/norvaneunits.h"

#include "base58.h"
#include "blockcheck.h"
#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "core_io.h"
#include "main.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdio>

// The text serves as both target and label, and the target comes back through linkActivated as a
// query for goTo. It is inserted as it is, so it must hold no markup; the callers here pass hex
// hashes, addresses and heights.
std::string makeHRef(const std::string& s)
{
    return "<a href=\"" + s + "\">" + s + "</a>";
}

// cells must hold at least n entries. The class name carries the column number, d0 for the first,
// which lets the style sheet set the first column apart through td.d0.
std::string makeHTMLTableRow(const std::string* cells, int n)
{
    std::string result = "<tr>";
    for (int i = 0; i < n; i++)
        result += "<td class=\"d" + std::to_string(i) + "\">" + cells[i] + "</td>";
    result += "</tr>";
    return result;
}

// cells is one flat array, row after row. With two columns, row 3 starts at cells[6], so the array
// needs rows * columns entries.
std::string makeHTMLTable(const std::string* cells, int rows, int columns)
{
    std::string result = "<table>";
    for (int r = 0; r < rows; r++)
        result += makeHTMLTableRow(cells + r * columns, columns);
    result += "</table>";
    return result;
}

// t counts seconds since the Unix epoch; the text is in the local time zone of the machine, so two
// users can see different times for one block.
std::string TimeToString(uint64_t t)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch((qint64)t, Qt::LocalTime);
    return when.toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

// A negative value without a sign stands for an amount that could not be found, such as the -1 of
// an empty CTxOut, and is shown as "unknown". With withSign a negative value is printed as a real
// difference, a positive one gets a "+", and zero gets neither sign.
std::string ValueToString(CAmount value, bool withSign)
{
    if (value < 0 && !withSign) return "<span>" + _("unknown") + "</span>";
    QString text = NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, value, false, NorvaneUnits::SEPARATORS_STANDARD);
    if (withSign && value > 0) text = "+" + text;
    return "<span>" + text.toStdString() + "</span>";
}

// An empty script is what getPrevOut yields for an output it cannot find, hence "unknown". A
// script that names one destination becomes its address, as a link or, with emphasize, as
// highlighted text without a link. longForm matters just for the remaining scripts, which are then
// written out in full.
std::string ScriptToString(const CScript& script, bool longForm, bool emphasize)
{
    if (script.empty()) return "unknown";

    CTxDestination dest;
    CNorvaneAddress address;
    if (ExtractDestination(script, dest) && address.Set(dest)) {
        if (emphasize) return "<span class=\"addr\">" + address.ToString() + "</span>";
        return makeHRef(address.ToString());
    }
    return longForm ? "<pre>" + FormatScript(script) + "</pre>" : _("Non-standard script");
}

// Failure shows in the value returned, not in an error: an empty CTxOut has value -1 and an empty
// script, which ValueToString and ScriptToString turn into "unknown". The index is compared with
// vout.size() first, as prevout.n may not exist in the transaction found.
CTxOut getPrevOut(const COutPoint& prevout)
{
    CTransaction tx;
    uint256 hashBlock;
    if (GetTransaction(prevout.hash, tx, hashBlock, true) && prevout.n < tx.vout.size()) return tx.vout[prevout.n];
    return CTxOut();
}

/** Entries joined by "<br/>". */
static std::string JoinLines(const std::vector<std::string>& entries)
{
    std::string result;
    for (size_t i = 0; i < entries.size(); i++) {
        if (i) result += "<br/>";
        result += entries[i];
    }
    return result;
}

// Needs cs_main held by the caller, as showEvent and switchTo do. Height and difficulty come from
// the index entry, while the other header fields and the transactions come from the block read
// from disk. A null pBlock gives an empty page.
std::string BlockToString(CBlockIndex* pBlock)
{
    if (!pBlock) return "";

    CBlock block;
    // A block that cannot be read shows as one without transactions.
    ReadBlockFromDisk(block, pBlock);

    CAmount nFees = 0;
    CAmount nValueOut = 0;
    const std::string header[5] = {_("Hash"), _("From"), _("Amount"), _("To"), _("Amount")};
    std::string txContent = "<table>" + makeHTMLTableRow(header, 5);

    for (const CTransaction& tx : block.vtx) {
        // Each source or target is pushed together with its amount, so after JoinLines the entries
        // of neighbouring cells stand on the same line.
        std::vector<std::string> vFrom, vFromAmount, vTo, vToAmount;
        const CAmount nOut = tx.GetValueOut();
        CAmount nIn = 0;
        for (const CTxIn& in : tx.vin) {
            if (tx.IsCoinBase()) {
                vFrom.push_back("coinbase");
                // A coinbase input has no previous output to look up, so the total of the outputs
                // is shown as its amount.
                vFromAmount.push_back(ValueToString(nOut));
            } else {
                const CTxOut prev = getPrevOut(in.prevout);
                vFrom.push_back(ScriptToString(prev.scriptPubKey));
                vFromAmount.push_back(ValueToString(prev.nValue));
                nIn += prev.nValue;
            }
        }
        for (const CTxOut& out : tx.vout) {
            vTo.push_back(ScriptToString(out.scriptPubKey));
            vToAmount.push_back(ValueToString(out.nValue));
        }
        // Coinbase transactions stay out of both sums: they create coins and so have no fee of
        // their own. For any other transaction the fee is what the inputs hold beyond the outputs;
        // inputs of 50 and outputs of 49 add 1 to nFees.
        if (!tx.IsCoinBase()) {
            if (nIn < 0) {
                // A negative nIn, as when the source of a lone input is not found, makes the fee
                // total strongly negative, so that ValueToString shows it as "unknown" and not as
                // a false number.
                nFees = -Params().MaxMoneyOut();
            } else {
                nFees += nIn - nOut;
                nValueOut += nOut;
            }
        }
        const std::string row[5] = {makeHRef(tx.GetHash().GetHex()), JoinLines(vFrom), JoinLines(vFromAmount),
                                    JoinLines(vTo), JoinLines(vToAmount)};
        txContent += makeHTMLTableRow(row, 5);
    }
    txContent += "</table>";

    const int nHeight = pBlock->nHeight;
    // GetBlockValue is asked with the height of the block below. Block 0 has none and takes the
    // other branch, so the function is not called with -1.
    const CAmount nGenerated = nHeight == 0 ? nValueOut : GetBlockValue(nHeight - 1);

    char buf[64];
    // buf is reused for three numbers, so each result is copied into its own string before the
    // next snprintf overwrites it.
    std::snprintf(buf, sizeof(buf), "%.4f", GetDifficulty(pBlock));
    const std::string strDifficulty = buf;
    std::snprintf(buf, sizeof(buf), "%u", (unsigned int)block.nBits);
    const std::string strBits = buf;
    std::snprintf(buf, sizeof(buf), "%u", (unsigned int)block.nNonce);
    const std::string strNonce = buf;

    const std::string details[] = {
        _("Height"), std::to_string(nHeight),
        _("Size"), std::to_string(::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION)),
        _("Number of Transactions"), std::to_string(block.vtx.size()),
        _("Value Out"), ValueToString(nValueOut),
        _("Fees"), ValueToString(nFees),
        _("Generated"), ValueToString(nGenerated),
        _("Timestamp"), TimeToString(block.nTime),
        _("Difficulty"), strDifficulty,
        _("Bits"), strBits,
        _("Nonce"), strNonce,
        _("Version"), std::to_string(block.nVersion),
        _("Hash"), "<pre>" + block.GetHash().GetHex() + "</pre>",
        _("Merkle Root"), "<pre>" + block.hashMerkleRoot.GetHex() + "</pre>",
    };

    std::string content;
    // The arrows link to bare neighbouring heights, 99 and 101 on the page of block 100. At the
    // tip the next height is out of range, so switchTo finds no block by that height.
    content += "<h2><a class=\"nav\" href=" + std::to_string(nHeight - 1) + ">◄&nbsp;</a>";
    content += _("Block") + " " + std::to_string(nHeight);
    content += "<a class=\"nav\" href=" + std::to_string(nHeight + 1) + ">&nbsp;►</a></h2>";
    // details holds 13 label and value pairs. The row count is written by hand and has to change
    // with the array, or rows go missing or the table reads past its end.
    content += makeHTMLTable(details, 13, 2);
    content += "</br>";
    content += "<h2>" + _("Transactions") + "</h2>";
    content += txContent;
    return content;
}

// Reads mapBlockIndex without taking a lock itself; switchTo, which calls it, holds cs_main.
// blockHash names the block that contains tx.
std::string TxToString(const uint256& blockHash, const CTransaction& tx)
{
    const CAmount nOut = tx.GetValueOut();
    CAmount nIn = 0;
    const bool fCoinBase = tx.IsCoinBase();

    const std::string inHeader[4] = {"#", _("Taken from"), _("Address"), _("Amount")};
    std::string inputs = "<table>" + makeHTMLTableRow(inHeader, 4);
    if (fCoinBase) {
        const std::string row[4] = {"0", "coinbase", "-", ValueToString(nOut)};
        inputs += makeHTMLTableRow(row, 4);
    } else {
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            const COutPoint& prevout = tx.vin[i].prevout;
            const CTxOut prev = getPrevOut(prevout);
            // One source that cannot be found makes the whole input sum unknown. The large
            // negative start keeps nIn below zero even when known inputs are added afterwards, so
            // both Input and Fees come out as "unknown".
            if (prev.nValue < 0)
                nIn = -Params().MaxMoneyOut();
            else
                nIn += prev.nValue;
            const std::string row[4] = {std::to_string(i),
                                        "<span>" + makeHRef(prevout.hash.GetHex()) + ":" + std::to_string(prevout.n) + "</span>",
                                        ScriptToString(prev.scriptPubKey, true), ValueToString(prev.nValue)};
            inputs += makeHTMLTableRow(row, 4);
        }
    }
    inputs += "</table>";

    const std::string outHeader[4] = {"#", _("Redeemed in"), _("Address"), _("Amount")};
    std::string outputs = "<table>" + makeHTMLTableRow(outHeader, 4);
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& out = tx.vout[i];
        const std::string row[4] = {std::to_string(i), _("unknown"), ScriptToString(out.scriptPubKey, true),
                                    ValueToString(out.nValue)};
        outputs += makeHTMLTableRow(row, 4);
    }
    outputs += "</table>";

    std::string strBlock, strTime;
    const auto mi = mapBlockIndex.find(blockHash);
    // A transaction without a known block, one still waiting in the memory pool for example,
    // leaves the block and timestamp cells empty.
    if (mi != mapBlockIndex.end() && mi->second) {
        strBlock = makeHRef(std::to_string(mi->second->nHeight));
        strTime = TimeToString(mi->second->GetBlockTime());
    }

    const std::string details[] = {
        _("In Block"), strBlock,
        _("Size"), std::to_string(::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION)),
        _("Input"), fCoinBase ? "-" : ValueToString(nIn),
        _("Output"), ValueToString(nOut),
        _("Fees"), fCoinBase ? "-" : ValueToString(nIn - nOut),
        _("Timestamp"), strTime,
        _("Hash"), "<pre>" + tx.GetHash().GetHex() + "</pre>",
    };

    std::string content;
    content += "<h2>" + _("Transaction") + "&nbsp;<span>" + tx.GetHash().GetHex() + "</span></h2>";
    // The 7 is the number of label and value pairs in details and has to follow changes to that
    // array.
    content += makeHTMLTable(details, 7, 2);
    content += "</br>";
    content += "<h3>" + _("Inputs") + "</h3>";
    content += inputs;
    content += "</br>";
    content += "<h3>" + _("Outputs") + "</h3>";
    content += outputs;
    return content;
}

std::string AddressToString(const CNorvaneAddress& address)
{
    const std::string header[8] = {_("Date"), _("Hash"), _("From"), _("Amount"), _("To"), _("Amount"), _("Delta"), _("Balance")};
    std::string content = "<h1>" + _("Transactions to/from") + "&nbsp;<span>" + address.ToString() + "</span></h1>";
    content += "<table>" + makeHTMLTableRow(header, 8) + "</table>";
    return content;
}

// The class names in the style sheet have to match those the page functions write: addr from
// ScriptToString, nav from the arrows in BlockToString and d0 from makeHTMLTableRow.
std::string ExplorerPageFrame(const std::string& content)
{
    static const char* const STYLE_SHEET =
        "body {font-size:12px; background-color: #C8E5E2; color:#444;}\n"
        " a, span { font-family: monospace; }\n"
        " span.addr {color:#13BE5D; font-weight: bold;}\n"
        " table tr td {padding: 3px; border: none; background-color: #A1CDC8;}\n"
        " td.d0 {font-weight: bold; color:#f8f8f8;}\n"
        " h2, h3 { white-space:nowrap; color:#1B7884;}\n"
        " a { text-decoration:none; }\n"
        " a.nav {color:green;}\n";
    return std::string("<html><head><style type=\"text/css\">") + STYLE_SHEET + "</style></head>" + "<body>" + content +
           "</body></html>";
}

// Holds plain pointers to widgets that the window owns through Qt's parent tree, so deleting this
// struct does not delete them.
struct BlockExplorer::Ui {
    QWidget* centralwidget;
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
    QPushButton* back;
    QPushButton* forward;
    QLineEdit* searchBox;
    QPushButton* pushSearch;
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QHBoxLayout* horizontalLayout_2;
    QLabel* content;
    QMenuBar* menubar;
    QStatusBar* statusbar;

    void setupUi(QMainWindow* window)
    {
        window->setObjectName("BlockExplorer");
        window->resize(800, 600);
        window->setWindowTitle(BlockExplorer::tr("Blockchain Explorer"));

        centralwidget = new QWidget(window);
        centralwidget->setObjectName("centralwidget");
        verticalLayout = new QVBoxLayout(centralwidget);
        verticalLayout->setObjectName("verticalLayout");

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName("horizontalLayout");
        horizontalLayout->setSizeConstraint(QLayout::SetMinimumSize);
        back = new QPushButton(centralwidget);
        back->setObjectName("back");
        back->setIcon(QIcon(":/icons/back"));
        back->setFlat(false);
        horizontalLayout->addWidget(back);
        forward = new QPushButton(centralwidget);
        forward->setObjectName("forward");
        forward->setIcon(QIcon(":/icons/forward"));
        horizontalLayout->addWidget(forward);
        searchBox = new QLineEdit(centralwidget);
        searchBox->setObjectName("searchBox");
        searchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        searchBox->setPlaceholderText(BlockExplorer::tr("Address / Block / Transaction"));
        horizontalLayout->addWidget(searchBox);
        pushSearch = new QPushButton(BlockExplorer::tr("Search"), centralwidget);
        pushSearch->setObjectName("pushSearch");
        pushSearch->setAutoDefault(false);
        pushSearch->setDefault(false);
        pushSearch->setFlat(false);
        horizontalLayout->addWidget(pushSearch);
        verticalLayout->addLayout(horizontalLayout);

        scrollArea = new QScrollArea(centralwidget);
        scrollArea->setObjectName("scrollArea");
        scrollArea->setWidgetResizable(true);
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
        scrollAreaWidgetContents->setGeometry(QRect(0, 0, 779, 497));
        horizontalLayout_2 = new QHBoxLayout(scrollAreaWidgetContents);
        horizontalLayout_2->setObjectName("horizontalLayout_2");
        content = new QLabel(BlockExplorer::tr("TextLabel"), scrollAreaWidgetContents);
        content->setObjectName("content");
        content->setTextFormat(Qt::RichText);
        content->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        // Opening external links is off by default in QLabel, so a click on a link emits
        // linkActivated and stays inside the explorer. Selectable text lets the user copy hashes.
        content->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
        horizontalLayout_2->addWidget(content);
        // The scroll area takes ownership of the contents widget here, which was made without a
        // parent. Its layout is set up beforehand, as Qt requires for the widget to be sized
        // properly.
        scrollArea->setWidget(scrollAreaWidgetContents);
        verticalLayout->addWidget(scrollArea);
        window->setCentralWidget(centralwidget);

        menubar = new QMenuBar(window);
        menubar->setObjectName("menubar");
        menubar->setGeometry(QRect(0, 0, 799, 24));
        window->setMenuBar(menubar);
        statusbar = new QStatusBar(window);
        statusbar->setObjectName("statusbar");
        window->setStatusBar(statusbar);
    }
};

BlockExplorer::BlockExplorer(QWidget* parent) : QMainWindow(parent), ui(new Ui)
{
    ui->setupUi(this);
    connect(ui->pushSearch, &QPushButton::released, this, &BlockExplorer::onSearch);
    connect(ui->content, &QLabel::linkActivated, this, &BlockExplorer::goTo);
    connect(ui->back, &QPushButton::released, this, &BlockExplorer::back);
    connect(ui->forward, &QPushButton::released, this, &BlockExplorer::forward);
}

BlockExplorer::~BlockExplorer() = default;

// Walks back from the tip one block at a time, so the cost grows with the distance: from tip 100
// to height 98 takes two steps. A height above the tip gives the tip's hash, and a negative one
// runs past the first block and gives an empty string. switchTo therefore checks the range before
// it calls.
std::string BlockExplorer::getexplorerBlockHash(int64_t height)
{
    LOCK(cs_main);
    const CBlockIndex* pindex = chainActive.Tip();
    while (pindex && pindex->nHeight > height)
        pindex = pindex->pprev;
    return pindex ? pindex->GetBlockHash().GetHex() : std::string();
}

void BlockExplorer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Key_Enter is the key on the numeric pad and Key_Return the main one. A line edit passes both
    // on to its parents, so pressing either in the search box starts the search.
    case Qt::Key_Enter:
    case Qt::Key_Return:
        onSearch();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

// The first showing opens the tip block and makes its height the first history entry; later
// showings keep the page the user left. With no tip yet, page and history stay as they are.
void BlockExplorer::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_NeverShown) return;
    m_NeverShown = false;

    QString text;
    {
        // The lock ends with this block, so cs_main is not held while the warning box below waits
        // for the user.
        LOCK(cs_main);
        CBlockIndex* pTip = chainActive.Tip();
        if (pTip) {
            setBlock(pTip);
            text = QString::number(pTip->nHeight);
        }
    }
    if (!text.isEmpty()) {
        ui->searchBox->setText(text);
        m_History.push_back(text);
        m_HistoryIndex = 0;
    }
    updateNavButtons();

    if (!GetBoolArg("-txindex", false)) {
        const QString strWarning = tr("Not all transactions will be shown. To view all transactions you need to set "
                                      "txindex=1 in the configuration file (tolva.conf).");
        GUIMessageBox::exec({QMessageBox::Warning, "TLX Core Blockchain Explorer", strWarning, QMessageBox::Ok, this});
    }
}

void BlockExplorer::onSearch()
{
    goTo(ui->searchBox->text());
}

// A query that finds nothing returns before anything is changed, so page, search box and history
// stay in step.
void BlockExplorer::goTo(const QString& query)
{
    if (!switchTo(query)) return;
    ui->searchBox->setText(query);
    // Drops the entries ahead of the current one, as a web browser does. With history 100, 99, 98
    // and the index back at 0, going to 50 leaves 100, 50 and the index at 1.
    while (m_HistoryIndex + 1 < m_History.size())
        m_History.pop_back();
    m_History.push_back(query);
    m_HistoryIndex = m_History.size() - 1;
    updateNavButtons();
}

// Calls switchTo and not goTo, which would cut off the entries that forward needs and append a new
// one. The range test makes a call at the start of the history do nothing.
void BlockExplorer::back()
{
    const int nIndex = m_HistoryIndex - 1;
    if (nIndex < 0 || nIndex >= m_History.size()) return;
    m_HistoryIndex = nIndex;
    ui->searchBox->setText(m_History[nIndex]);
    switchTo(m_History[nIndex]);
    updateNavButtons();
}

void BlockExplorer::forward()
{
    const int nIndex = m_HistoryIndex + 1;
    if (nIndex < 0 || nIndex >= m_History.size()) return;
    m_HistoryIndex = nIndex;
    ui->searchBox->setText(m_History[nIndex]);
    switchTo(m_History[nIndex]);
    updateNavButtons();
}

// Has to run after each change of m_History or m_HistoryIndex. With a single entry at index 0 both
// buttons are disabled.
void BlockExplorer::updateNavButtons()
{
    ui->back->setEnabled(m_HistoryIndex > 0);
    ui->forward->setEnabled(m_HistoryIndex + 1 < m_History.size());
}

void BlockExplorer::setBlock(CBlockIndex* block)
{
    setContent(BlockToString(block));
}

void BlockExplorer::setContent(const std::string& content)
{
    ui->content->setText(QString::fromStdString(ExplorerPageFrame(content)));
}

// Tries the query as a height, a block hash, a transaction hash and an address, in that order, and
// shows the first match. It leaves the search box and history to its callers. getexplorerBlockHash
// locks cs_main again, so this relies on the lock being recursive.
bool BlockExplorer::switchTo(const QString& query)
{
    LOCK(cs_main);

    bool fIsInt = false;
    // toInt fails for text that does not fit an int, so a hash made up of 64 decimal digits is not
    // taken for a height and goes on to the hash lookups.
    const int64_t nHeight = query.toInt(&fIsInt);
    if (fIsInt && nHeight >= 0 && chainActive.Tip() && nHeight <= chainActive.Tip()->nHeight) {
        uint256 hashHeight;
        hashHeight.SetHex(getexplorerBlockHash(nHeight));
        const auto mi = mapBlockIndex.find(hashHeight);
        if (mi != mapBlockIndex.end()) {
            setBlock(mi->second);
            return true;
        }
    }

    const std::string strQuery = query.toUtf8().constData();
    uint256 hash;
    // SetHex reports no error for text that is not hex; such a query just gives a value that the
    // lookups are not expected to find, and an address gets through to the last test this way.
    hash.SetHex(strQuery);
    const auto mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end()) {
        setBlock(mi->second);
        return true;
    }

    CTransaction tx;
    uint256 hashBlock;
    // The same hash value is tried for transactions after no block matched it. hashBlock receives
    // the containing block, which TxToString needs for height and time.
    if (GetTransaction(hash, tx, hashBlock, true)) {
        setContent(TxToString(hashBlock, tx));
        return true;
    }

    const CNorvaneAddress address(strQuery);
    if (address.IsValid()) {
        const std::string content = AddressToString(address);
        if (!content.empty()) {
            setContent(content);
            return true;
        }
    }
    return false;
}
