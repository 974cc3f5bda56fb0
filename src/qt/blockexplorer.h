#ifndef TOLVA_QT_BLOCKEXPLORER_H
#define TOLVA_QT_BLOCKEXPLORER_H

#include "amount.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class CBlockIndex;
class CNorvaneAddress;
class CScript;
class CTransaction;
class CTxOut;
class COutPoint;
class uint256;

QT_BEGIN_NAMESPACE
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
QT_END_NAMESPACE

/** "<a href=\"s\">s</a>". */
std::string makeHRef(const std::string& s);
/** One row of n cells, the cell in column i of class "d<i>". */
std::string makeHTMLTableRow(const std::string* cells, int n);
/** A table of rows x columns cells, row by row. */
std::string makeHTMLTable(const std::string* cells, int rows, int columns);
/** Seconds since 1970 in local time, "yyyy-MM-dd hh:mm:ss". */
std::string TimeToString(uint64_t t);
/** An amount in whole TLX inside a span; a negative one without a sign is "unknown". */
std::string ValueToString(CAmount value, bool withSign = false);
/** The single address a script pays, its script text (long form) or "Non-standard script". */
std::string ScriptToString(const CScript& script, bool longForm = false, bool emphasize = false);
/** The output an input spends; the null output (value -1) when it cannot be found. */
CTxOut getPrevOut(const COutPoint& prevout);

/** The page of a block; empty without one. The caller holds cs_main. */
std::string BlockToString(CBlockIndex* pBlock);
/** The page of a transaction in the block of hash blockHash (zero for the pool). Under cs_main. */
std::string TxToString(const uint256& blockHash, const CTransaction& tx);
/** The page of an address. */
std::string AddressToString(const CNorvaneAddress& address);

/** The style sheet and frame around every page. */
std::string ExplorerPageFrame(const std::string& content);

/**
 * Browses the node's own chain: a search box for a height, a block hash, a transaction id or
 * an address, the page found, and back and forward through the queries visited. Every read of
 * the chain is made under cs_main. GUI thread only.
 */
class BlockExplorer : public QMainWindow
{
    Q_OBJECT

public:
    explicit BlockExplorer(QWidget* parent = nullptr);
    ~BlockExplorer() override;

    /** The hash (hex) of the active-chain block at a height from 0 to the tip's. */
    static std::string getexplorerBlockHash(int64_t height);

    /** The queries visited, oldest first, and the position of the one shown. */
    const QStringList& history() const { return m_History; }
    int historyIndex() const { return m_HistoryIndex; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void onSearch();
    void goTo(const QString& query);
    void back();
    void forward();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    bool m_NeverShown = true;
    int m_HistoryIndex = 0;
    QStringList m_History;

    void setBlock(CBlockIndex* block);
    void setContent(const std::string& content);
    bool switchTo(const QString& query);
    void updateNavButtons();
};

#endif // TOLVA_QT_BLOCKEXPLORER_H
