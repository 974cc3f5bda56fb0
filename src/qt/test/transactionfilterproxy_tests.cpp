// The history filter over a stand-in table that answers the history's roles with fixed values.

#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/test/qtprinters.h"

#include "amount.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QStandardItemModel>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    int type;
    qint64 nTime;
    bool fWatch;
    QString address;
    QString label;
    CAmount amount;
    int status;
};

const qint64 T0 = 1700000000;

// A fixed history: every kind of record, one of them conflicted, one watch-only.
const std::vector<Row>& History()
{
    static const std::vector<Row> rows = {
        {"other", TransactionRecord::Other, T0, false, "", "", 1 * COIN, TransactionStatus::Confirmed},
        {"mined", TransactionRecord::Mined, T0 + 10, false, "", "", 50 * COIN, TransactionStatus::Confirmed},
        {"minted", TransactionRecord::Minted, T0 + 20, false, "", "", 2 * COIN, TransactionStatus::Confirmed},
        {"sent", TransactionRecord::SentToAddress, T0 + 30, false, "TxAbcDEF12", "Shop", -5 * COIN, TransactionStatus::Confirmed},
        {"sentother", TransactionRecord::SentToOther, T0 + 40, false, "", "", -1, TransactionStatus::Confirmed},
        {"received", TransactionRecord::ReceivedWithAddress, T0 + 50, false, "TyQRS", "salary", 499999999, TransactionStatus::Confirmed},
        {"mnreward", TransactionRecord::MasternodeReward, T0 + 60, false, "", "", 3 * COIN, TransactionStatus::Confirmed},
        {"recvother", TransactionRecord::ReceivedFromOther, T0 + 70, true, "Twatch", "", 7 * COIN, TransactionStatus::Confirmed},
        {"self", TransactionRecord::PaymentToYourself, T0 + 80, false, "", "", -COIN / 100, TransactionStatus::Conflicted},
        {"viamix", TransactionRecord::ReceivedViaVeilmix, T0 + 90, false, "", "", COIN, TransactionStatus::Confirmed},
        {"denominate", TransactionRecord::VeilmixDenominate, T0 + 100, false, "", "", 0, TransactionStatus::Confirmed},
        {"collpay", TransactionRecord::VeilmixCollateralPayment, T0 + 110, false, "", "", -COIN / 1000, TransactionStatus::Confirmed},
        {"makecoll", TransactionRecord::VeilmixMakeCollateralInputs, T0 + 120, false, "", "", 0, TransactionStatus::Confirmed},
        {"createdenom", TransactionRecord::VeilmixCreateDenominations, T0 + 130, false, "", "", 0, TransactionStatus::Confirmed},
        {"veiled", TransactionRecord::VeiledSend, T0 + 140, false, "", "", -2 * COIN, TransactionStatus::Confirmed},
    };
    return rows;
}

class TransactionFilterProxyTest : public ::testing::Test
{
protected:
    QStandardItemModel source;
    std::unique_ptr<TransactionFilterProxy> proxy;

    void SetUp() override
    {
        for (const Row& r : History())
            source.appendRow(MakeItems(r));
        proxy.reset(new TransactionFilterProxy());
        proxy->setSourceModel(&source);
    }

    static QList<QStandardItem*> MakeItems(const Row& r)
    {
        QStandardItem* item = new QStandardItem(QString::fromStdString(r.name));
        item->setData(r.type, TransactionTableModel::TypeRole);
        item->setData(QDateTime::fromTime_t((uint)r.nTime), TransactionTableModel::DateRole);
        item->setData(r.fWatch, TransactionTableModel::WatchonlyRole);
        item->setData(r.address, TransactionTableModel::AddressRole);
        item->setData(r.label, TransactionTableModel::LabelRole);
        item->setData(qint64(r.amount), TransactionTableModel::AmountRole);
        item->setData(r.status, TransactionTableModel::StatusRole);
        return {item, new QStandardItem(QString::fromStdString(r.name) + " amount")};
    }

    /** The names of the rows the proxy reports, in its order. */
    std::string Shown() const
    {
        std::string s;
        for (int i = 0; i < proxy->rowCount(); i++) {
            if (!s.empty()) s += " ";
            s += proxy->index(i, 0).data(Qt::DisplayRole).toString().toStdString();
        }
        return s;
    }
};

} // namespace

TEST_F(TransactionFilterProxyTest, FilterTable)
{
    const QDateTime tFirst = QDateTime::fromTime_t((uint)T0);
    const QDateTime tSent = QDateTime::fromTime_t((uint)(T0 + 30));
    const QDateTime tMnReward = QDateTime::fromTime_t((uint)(T0 + 60));

    struct Case {
        const char* what;
        std::function<void(TransactionFilterProxy&)> set;
        std::string expected;
    };
    const std::string common = "other mined minted sent sentother received mnreward self makecoll";
    const std::string all = "other mined minted sent sentother received mnreward recvother self viamix denominate collpay makecoll createdenom veiled";
    const std::vector<Case> cases = {
        {"initial: most common types", [](TransactionFilterProxy&) {}, common},
        {"all types", [](TransactionFilterProxy& p) { p.setTypeFilter(TransactionFilterProxy::ALL_TYPES); }, all},
        {"received with", [](TransactionFilterProxy& p) { p.setTypeFilter(160); }, "received recvother"},
        {"sent to", [](TransactionFilterProxy& p) { p.setTypeFilter(24); }, "sent sentother"},
        {"veiled", [](TransactionFilterProxy& p) { p.setTypeFilter(16384); }, "veiled"},
        {"no types", [](TransactionFilterProxy& p) { p.setTypeFilter(0); }, ""},
        {"inactive hidden", [](TransactionFilterProxy& p) { p.setShowInactive(false); },
         "other mined minted sent sentother received mnreward makecoll"},
        {"watch-only only",
         [](TransactionFilterProxy& p) {
             p.setTypeFilter(TransactionFilterProxy::ALL_TYPES);
             p.setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_Yes);
         },
         "recvother"},
        {"no watch-only",
         [](TransactionFilterProxy& p) {
             p.setTypeFilter(TransactionFilterProxy::ALL_TYPES);
             p.setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_No);
         },
         "other mined minted sent sentother received mnreward self viamix denominate collpay makecoll createdenom veiled"},
        {"both date bounds inclusive", [&](TransactionFilterProxy& p) { p.setDateRange(tSent, tMnReward); }, "sent sentother received mnreward"},
        {"a range of one instant", [&](TransactionFilterProxy& p) { p.setDateRange(tFirst, tFirst); }, "other"},
        {"a range ending before it starts", [&](TransactionFilterProxy& p) { p.setDateRange(tMnReward, tSent); }, ""},
        {"search: lower case, inside the address", [](TransactionFilterProxy& p) { p.setAddressPrefix("cdef"); }, "sent"},
        {"search: the label only", [](TransactionFilterProxy& p) { p.setAddressPrefix("SALA"); }, "received"},
        {"search: no match", [](TransactionFilterProxy& p) { p.setAddressPrefix("zzz"); }, ""},
        {"minimum 5 TLX: -5 passes, 4.99999999 does not", [](TransactionFilterProxy& p) { p.setMinAmount(5 * COIN); }, "mined sent"},
        {"minimum 1 quib: zero amounts go", [](TransactionFilterProxy& p) { p.setMinAmount(1); },
         "other mined minted sent sentother received mnreward self"},
        {"negative minimum", [](TransactionFilterProxy& p) { p.setMinAmount(-COIN); }, common},
        {"limit above the accepted rows", [](TransactionFilterProxy& p) { p.setTypeFilter(24); p.setLimit(5); }, "sent sentother"},
        {"limit below the accepted rows", [](TransactionFilterProxy& p) { p.setLimit(5); }, "other mined minted sent sentother"},
        {"limit 0", [](TransactionFilterProxy& p) { p.setLimit(0); }, ""},
    };
    for (const Case& c : cases) {
        proxy.reset(new TransactionFilterProxy());
        proxy->setSourceModel(&source);
        c.set(*proxy);
        EXPECT_EQ(Shown(), c.expected) << c.what;
    }
}

TEST_F(TransactionFilterProxyTest, WatchOnlyFilterOnAHistoryWithoutWatchOnlyRows)
{
    source.removeRow(7);
    proxy->setTypeFilter(TransactionFilterProxy::ALL_TYPES);
    proxy->setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_Yes);
    EXPECT_EQ(proxy->rowCount(), 0);
}

TEST_F(TransactionFilterProxyTest, LimitAppliesAtTheNextCountAndSortsFirst)
{
    proxy->setTypeFilter(TransactionFilterProxy::ALL_TYPES);
    proxy->setSortRole(TransactionTableModel::DateRole);
    proxy->sort(0, Qt::DescendingOrder);
    proxy->setLimit(3);
    // The newest three.
    EXPECT_EQ(Shown(), "veiled createdenom makecoll");
    proxy->setLimit(-1);
    EXPECT_EQ(proxy->rowCount(), (int)History().size());
}

TEST_F(TransactionFilterProxyTest, ConsistentModelWhileFiltersAndSourceChange)
{
    QAbstractItemModelTester tester(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy->setDynamicSortFilter(true);
    proxy->sort(0, Qt::AscendingOrder);
    proxy->setTypeFilter(TransactionFilterProxy::ALL_TYPES);
    proxy->setAddressPrefix("t");
    proxy->setMinAmount(COIN);
    proxy->setDateRange(QDateTime::fromTime_t((uint)(T0 + 20)), TransactionFilterProxy::MAX_DATE);
    proxy->setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter_No);
    proxy->setShowInactive(false);
    source.appendRow(MakeItems({"late", TransactionRecord::SentToAddress, T0 + 500, false, "Tlate", "", -9 * COIN, TransactionStatus::Confirmed}));
    source.removeRow(3);
    // "minted" turns into a type the common mask hides.
    source.item(2)->setData(TransactionRecord::ReceivedFromOther, TransactionTableModel::TypeRole);
    proxy->setAddressPrefix(QString());
    proxy->setTypeFilter(TransactionFilterProxy::COMMON_TYPES);
    // Dated before the range: other, mined. Below the minimum: the mixing rows. Conflicted: self.
    EXPECT_EQ(Shown(), "late mnreward received");
}

TEST(TransactionFilterProxyDates, FixedBounds)
{
    EXPECT_EQ(TransactionFilterProxy::MIN_DATE.toTime_t(), 0u);
    EXPECT_EQ(TransactionFilterProxy::MAX_DATE.toTime_t(), 4294967295u);
}
