// The history of payment requests: its stored form in the wallet, loading it back after the
// wallet was closed and opened again, and the table the receive page shows.

#include "qt/recentrequeststablemodel.h"
#include "qt/recentrequestrecord.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/test/walletmodel_fixture.h"

#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

// Works on a wallet file that can be closed and loaded again, with helpers that read and write
// stored requests without going through the table. ReopenWallet() replaces the wallet object, so a
// model made earlier must be destroyed before it is called.
class RecentRequestsTest : public WalletModelChainTest
{
protected:
    /** Closes the wallet file and opens it again, as a restart of the program does. */
    void ReopenWallet()
    {
        // Unregistered before the delete, so that no notification can reach a freed wallet. The
        // database is then flushed before a new object opens the same file.
        UnregisterValidationInterface(wallet);
        delete wallet;
        bitdb.Flush(false);
        wallet = new CWallet("wallet.dat");
        bool fFirstRun = false;
        // A failed ASSERT returns from this function only: the new wallet would stay unregistered
        // and the calling test would go on.
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        RegisterValidationInterface(wallet);
    }

    std::unique_ptr<WalletModel> Model(OptionsModel* options = nullptr)
    {
        std::unique_ptr<WalletModel> model(new WalletModel(wallet, options));
        // The tests drive the model by hand, so its timer must not act in between.
        model->findChild<QTimer*>()->stop();
        return model;
    }

    // Reads the wallet directly, which lets a test compare what is stored with what the table
    // shows. A missing key gives "(none)", so it stays distinct from a stored empty value.
    std::string Stored(const CNorvaneAddress& addr, const std::string& strKey)
    {
        LOCK(wallet->cs_wallet);
        std::string strValue;
        return wallet->GetDestData(addr.Get(), strKey, &strValue) ? strValue : std::string("(none)");
    }

    QString Address() const { return QString::fromStdString(addrMine.ToString()); }

    // Makes the stored bytes of a request without a model. Label and amount follow from the id, so
    // id 6 gives "label 6" and 6 coins, and a loaded entry can be matched to its record.
    static std::string Record(int64_t nId, const std::string& strAddress, const std::string& strPaymentRequest = "")
    {
        CRecentRequestRecord record;
        record.nId = nId;
        record.nDate = 1700000000;
        record.strAddress = strAddress;
        record.strLabel = "label " + std::to_string(nId);
        record.nAmount = nId * COIN;
        record.strPaymentRequest = strPaymentRequest;
        return EncodeRecentRequestRecord(record);
    }
};

/** An unsigned request for one output, serialized. */
std::string UnsignedRequest(const CNorvaneAddress& addr, CAmount nAmount)
{
    payments::PaymentDetails details;
    details.set_network("regtest");
    details.set_time(1500000000);
    payments::Output* out = details.add_outputs();
    const CScript script = GetScriptForDestination(addr.Get());
    out->set_script(std::string(script.begin(), script.end()));
    out->set_amount(nAmount);
    payments::PaymentRequest request;
    std::string strDetails;
    details.SerializeToString(&strDetails);
    // The outer message carries the details as a plain byte field, so they have to be complete and
    // serialized before they are put in. No signature or certificate is set.
    request.set_serialized_payment_details(strDetails);
    std::string strRequest;
    request.SerializeToString(&strRequest);
    return strRequest;
}

TEST(RecentRequestRecord, StoredFormKnownBytes)
{
    CRecentRequestRecord record;
    // The values make the byte order visible: integers have a fixed width with the lowest byte
    // first, so 0x5f5e1000 becomes 00105e5f and 0x0102 becomes 0201 followed by six zero bytes.
    // Short texts carry one length byte in front, so "ab" is 026162 and an empty text is 00.
    record.nId = 12;
    record.nDate = 0x5f5e1000;
    record.strAddress = "ab";
    record.strLabel = "";
    record.nAmount = 0x0102;
    record.strMessage = "\xc3\xa9";
    record.strPaymentRequest = "";
    record.strAuthenticatedMerchant = "m";
    const std::string strExpected = "01000000"           // entry version
                                    "0c00000000000000"   // id
                                    "00105e5f"           // date
                                    "01000000"           // recipient version
                                    "026162"             // address
                                    "00"                 // label
                                    "0201000000000000"   // amount
                                    "02c3a9"             // message, UTF-8
                                    "00"                 // payment request
                                    "016d";              // merchant
    EXPECT_EQ(HexStr(EncodeRecentRequestRecord(record)), strExpected);

    CRecentRequestRecord back;
    std::string strError;
    ASSERT_TRUE(DecodeRecentRequestRecord(EncodeRecentRequestRecord(record), back, strError));
    EXPECT_EQ(back.nId, 12);
    EXPECT_EQ(back.strMessage, "\xc3\xa9");
    EXPECT_EQ(back.strAuthenticatedMerchant, "m");

    // Every cut short form is refused, never thrown.
    const std::string strFull = EncodeRecentRequestRecord(record);
    // The full form has 38 bytes, so this tries every prefix from the empty string to 37 bytes.
    // The cuts fall inside numbers, inside texts and exactly between fields.
    for (size_t n = 0; n < strFull.size(); n++)
        EXPECT_FALSE(DecodeRecentRequestRecord(strFull.substr(0, n), back, strError)) << n;
}

TEST_F(RecentRequestsTest, RequestsSurviveARestart)
{
    const std::string strRequest = UnsignedRequest(addrMine, 3 * COIN);
    {
        // The inner scope destroys this model before ReopenWallet() deletes the wallet it was
        // given.
        std::unique_ptr<WalletModel> model = Model();
        RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
        // Watches the model's signals and structure while rows are added. In Warning mode it logs
        // broken model rules but does not fail the test.
        QAbstractItemModelTester tester(rr, QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(rr->rowCount(), 0);

        SendCoinsRecipient first(Address(), "rent", 5 * COIN, "for March");
        rr->addNewRequest(first);
        SendCoinsRecipient second(Address(), "", 0, "");
        // The length is passed along because serialized bytes may contain zeros, where a plain C
        // string would end.
        ASSERT_TRUE(second.paymentRequest.parse(QByteArray(strRequest.data(), (int)strRequest.size())));
        // Set by hand, as the unsigned request has nothing to derive a merchant from; only storing
        // and loading the name is checked here.
        second.authenticatedMerchant = "shop.example";
        rr->addNewRequest(second);
        // An address that gives no destination is not stored and not shown; its id stays used.
        rr->addNewRequest(SendCoinsRecipient("not an address", "x", COIN, ""));

        ASSERT_EQ(rr->rowCount(), 2);
        EXPECT_EQ(rr->entry(0).id, 2);
        EXPECT_EQ(rr->entry(1).id, 1);
        // The id 3 is used up in this model only. Nothing is stored under it, so after the restart
        // the same number is given out again.
        EXPECT_EQ(rr->largestId(), 3);
        EXPECT_NE(Stored(addrMine, "rr1"), "(none)");
        EXPECT_NE(Stored(addrMine, "rr2"), "(none)");
        EXPECT_EQ(Stored(addrMine, "rr3"), "(none)");
    }

    ReopenWallet();

    std::unique_ptr<WalletModel> model = Model();
    RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
    ASSERT_EQ(rr->rowCount(), 2);
    // The columns shown are 0 to 3; column 4 sorts by id. This keeps the row checks below
    // independent of the order in which the wallet returns its data.
    rr->sort(4, Qt::AscendingOrder);
    // This entry and the next are held by reference and read before another request is added,
    // because an insertion can move the entries.
    const RecentRequestEntry& e1 = rr->entry(0);
    EXPECT_EQ(e1.id, 1);
    EXPECT_EQ(e1.nVersion, 1);
    EXPECT_EQ(e1.recipient.address, Address());
    EXPECT_EQ(e1.recipient.label, "rent");
    EXPECT_EQ(e1.recipient.amount, 5 * COIN);
    EXPECT_EQ(e1.recipient.message, "for March");
    EXPECT_FALSE(e1.recipient.paymentRequest.IsInitialized());
    // Whole seconds come back.
    EXPECT_EQ(e1.date.time().msec(), 0);
    // The hour of slack keeps a slow run from failing, while a date in the wrong unit would still
    // be far outside it.
    EXPECT_LE(std::llabs(e1.date.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch()), 3600);

    const RecentRequestEntry& e2 = rr->entry(1);
    EXPECT_EQ(e2.id, 2);
    EXPECT_EQ(e2.recipient.authenticatedMerchant, "shop.example");
    ASSERT_TRUE(e2.recipient.paymentRequest.IsInitialized());
    // Comparing the serialized bytes covers the whole request, not just selected fields.
    std::string strBack;
    e2.recipient.paymentRequest.SerializeToString(&strBack);
    EXPECT_EQ(strBack, strRequest);

    // After the restart the next id is one above the largest stored one.
    rr->addNewRequest(SendCoinsRecipient(Address(), "next", 0, ""));
    EXPECT_EQ(rr->entry(0).id, 3);
    EXPECT_NE(Stored(addrMine, "rr3"), "(none)");
}

TEST_F(RecentRequestsTest, LoadingTakesRrKeysAndSkipsWhatCannotBeRead)
{
    // A second address shows that requests are gathered from more than one destination.
    const CNorvaneAddress addrOther = OutsideAddress();
    const std::string strMine = addrMine.ToString();
    const std::string strRecord3 = Record(3, strMine);
    {
        // The lock's scope ends before ReopenWallet(), which deletes the wallet and its mutex; a
        // mutex must not be destroyed while held.
        LOCK(wallet->cs_wallet);
        // The id is taken from the record, not from the key: "rr4" holds a record with id 0 and is
        // skipped, not loaded as 4.
        struct {
            CNorvaneAddress addr;
            std::string strKey;
            std::string strValue;
        } vData[] = {
            {addrMine, "rr3", strRecord3},
            {addrOther, "rr7", Record(7, addrOther.ToString())},
            {addrMine, "rr", Record(20, strMine)},                             // exactly "rr": not a request
            {addrMine, "rx9", Record(9, strMine)},                             // another kind of datum
            {addrMine, "rr4", Record(0, strMine)},                             // id 0: skipped
            {addrMine, "rr5", strRecord3.substr(0, strRecord3.size() - 3)},    // cut short: skipped
            {addrMine, "rr6", Record(6, strMine, "not a payment request")},    // request dropped, entry kept
        };
        for (const auto& d : vData)
            ASSERT_TRUE(wallet->AddDestData(d.addr.Get(), d.strKey, d.strValue));
    }
    ReopenWallet();

    std::unique_ptr<WalletModel> model = Model();
    RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
    rr->sort(4, Qt::AscendingOrder);
    // Of the six data written, those with ids 3, 6 and 7 remain.
    ASSERT_EQ(rr->rowCount(), 3);
    EXPECT_EQ(rr->entry(0).id, 3);
    EXPECT_EQ(rr->entry(1).id, 6);
    EXPECT_FALSE(rr->entry(1).recipient.paymentRequest.IsInitialized());
    EXPECT_EQ(rr->entry(1).recipient.label, "label 6");
    EXPECT_EQ(rr->entry(2).id, 7);

    rr->addNewRequest(SendCoinsRecipient(Address(), "", 0, ""));
    // One above the largest id loaded, 7. Had the data under "rx9" or "rr" been counted, the next
    // id would have been 10 or 21.
    EXPECT_EQ(rr->entry(0).id, 8);
    EXPECT_NE(Stored(addrMine, "rr8"), "(none)");
}

TEST_F(RecentRequestsTest, RemovingErasesAndTheTableFollowsTheWallet)
{
    std::unique_ptr<WalletModel> model = Model();
    RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
    for (int i = 0; i < 4; i++)
        rr->addNewRequest(SendCoinsRecipient(Address(), QString("r%1").arg(i + 1), 0, ""));
    // Rows: ids 4, 3, 2, 1.

    struct {
        int row;
        int count;
    } vRefused[] = {{0, 0}, {-1, 1}, {3, 2}, {0, 5}};
    // With four rows these are an empty range, a negative start, 3 + 2 = 5 rows reaching past the
    // end, and five rows from the top. Each is refused as a whole; the rows that do exist are not
    // removed.
    for (const auto& c : vRefused) {
        EXPECT_FALSE(rr->removeRows(c.row, c.count)) << c.row << " " << c.count;
        EXPECT_EQ(rr->rowCount(), 4);
    }
    // The refused calls must leave the wallet alone too, not just the table.
    for (int id = 1; id <= 4; id++)
        EXPECT_NE(Stored(addrMine, "rr" + std::to_string(id)), "(none)");

    // Two adjacent rows: both data erased, both rows gone.
    EXPECT_TRUE(rr->removeRows(1, 2));
    // Rows 1 and 2 held the ids 3 and 2, so 4 and 1 stay.
    ASSERT_EQ(rr->rowCount(), 2);
    EXPECT_EQ(rr->entry(0).id, 4);
    EXPECT_EQ(rr->entry(1).id, 1);
    EXPECT_EQ(Stored(addrMine, "rr3"), "(none)");
    EXPECT_EQ(Stored(addrMine, "rr2"), "(none)");

    // The second erase fails: the first row, already erased, leaves the table too.
    {
        LOCK(wallet->cs_wallet);
        // Takes the datum of row 1 away without telling the model, so that the model's own erase
        // finds nothing there.
        ASSERT_TRUE(wallet->EraseDestData(addrMine.Get(), "rr1"));
    }
    // Row 0, id 4, is erased first, then row 1, id 1, fails. The result is false, yet id 4 must
    // leave the table, or it would show a request the wallet no longer has.
    EXPECT_FALSE(rr->removeRows(0, 2));
    ASSERT_EQ(rr->rowCount(), 1);
    EXPECT_EQ(rr->entry(0).id, 1);
    EXPECT_EQ(Stored(addrMine, "rr4"), "(none)");
}

TEST_F(RecentRequestsTest, ColumnsPlaceholdersSortingAndUnit)
{
    // Declared before the model and so destroyed after it, since the model is given its address.
    OptionsModel options;
    options.setDisplayUnit(NorvaneUnits::UNIT_TLX);
    std::unique_ptr<WalletModel> model = Model(&options);
    RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
    QAbstractItemModelTester tester(rr, QAbstractItemModelTester::FailureReportingMode::Warning);

    rr->addNewRequest(SendCoinsRecipient(Address(), "", 0, ""));
    rr->addNewRequest(SendCoinsRecipient(Address(), "b", 123456 * COIN, "m"));
    rr->addNewRequest(SendCoinsRecipient(Address(), "a", 2 * COIN, ""));

    EXPECT_EQ(rr->columnCount(), 4);
    EXPECT_EQ(rr->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Date");
    EXPECT_EQ(rr->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Amount (" + NorvaneUnits::name(NorvaneUnits::UNIT_TLX) + ")");
    EXPECT_FALSE(rr->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());

    // Puts the amounts in the order 123456, 2 and 0 coins. The cell checks below count on it: row
    // 0 is the large amount, row 2 the request with every field empty.
    rr->sort(RecentRequestsTableModel::Amount, Qt::DescendingOrder);
    EXPECT_EQ(rr->entry(0).recipient.amount, 123456 * COIN);
    EXPECT_EQ(rr->entry(2).recipient.amount, 0);

    auto Cell = [&](int row, int col, int role) { return rr->data(rr->index(row, col), role); };
    // The empty row.
    EXPECT_EQ(Cell(2, 1, Qt::DisplayRole).toString(), "(no label)");
    // The edit role gives the bare value where the display role fills in a placeholder, so copied
    // text never contains "(no label)".
    EXPECT_EQ(Cell(2, 1, Qt::EditRole).toString(), "");
    EXPECT_EQ(Cell(2, 2, Qt::DisplayRole).toString(), "(no message)");
    EXPECT_EQ(Cell(2, 2, Qt::EditRole).toString(), "");
    EXPECT_EQ(Cell(2, 3, Qt::DisplayRole).toString(), "(no amount)");
    EXPECT_EQ(Cell(2, 3, Qt::EditRole).toString(), NorvaneUnits::format(NorvaneUnits::UNIT_TLX, 0, false, NorvaneUnits::SEPARATORS_NONE));
    // The large amount: separators shown, none when copied.
    EXPECT_EQ(Cell(0, 3, Qt::DisplayRole).toString(), NorvaneUnits::format(NorvaneUnits::UNIT_TLX, 123456 * COIN));
    EXPECT_EQ(Cell(0, 3, Qt::EditRole).toString(), "123456.00000000");
    // 130 is Qt::AlignRight (2) plus Qt::AlignVCenter (128); the message column sets no alignment
    // of its own.
    EXPECT_EQ(Cell(0, 3, Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_FALSE(Cell(0, 2, Qt::TextAlignmentRole).isValid());
    // There are only three rows, so row 7 has no valid index, and the answer must be an empty
    // QVariant.
    EXPECT_FALSE(Cell(7, 0, Qt::DisplayRole).isValid());
    EXPECT_EQ(Cell(0, 0, Qt::DisplayRole).toString(), GUIUtil::dateTimeStr(rr->entry(0).date));
    EXPECT_EQ(rr->flags(rr->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    rr->sort(RecentRequestsTableModel::Label, Qt::AscendingOrder);
    EXPECT_EQ(rr->entry(0).recipient.label, "");
    EXPECT_EQ(rr->entry(1).recipient.label, "a");

    // The spy stores signal arguments as QVariants, which needs the type registered before the spy
    // is made.
    qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    QSignalSpy spyHeader(rr, &QAbstractItemModel::headerDataChanged);
    options.setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    // A new unit changes the title of the amount column, so one signal is expected, with column 3
    // as both first and last section.
    ASSERT_EQ(spyHeader.count(), 1);
    EXPECT_EQ(spyHeader.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    EXPECT_EQ(spyHeader.at(0).at(1).toInt(), 3);
    EXPECT_EQ(spyHeader.at(0).at(2).toInt(), 3);
    EXPECT_EQ(rr->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Amount (" + NorvaneUnits::name(NorvaneUnits::UNIT_MILLI) + ")");
    // Sorting by label moved the large amount away from row 0, so it is brought back first. In the
    // smaller unit 123456 becomes 123456000, and the decimals shrink from eight to five.
    rr->sort(RecentRequestsTableModel::Amount, Qt::DescendingOrder);
    EXPECT_EQ(Cell(0, 3, Qt::EditRole).toString(), "123456000.00000");
}

} // namespace
