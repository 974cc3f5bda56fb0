#include "validationinterface.h"

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "uint256.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Counts every operation the hub calls on it.
class CRecordingListener : public CValidationInterface
{
public:
    std::map<std::string, int> mapCalls;
    bool fUpdatedResult = false;
    const CBlockIndex* pindexLastTip = nullptr;
    const CTransaction* ptxLast = nullptr;
    const CBlock* pblockLast = nullptr;
    uint256 hashLast;

    int Calls(const std::string& name) const
    {
        auto it = mapCalls.find(name);
        return it == mapCalls.end() ? 0 : it->second;
    }
    int TotalCalls() const
    {
        int n = 0;
        for (const auto& item : mapCalls)
            n += item.second;
        return n;
    }

    void UpdatedBlockTip(const CBlockIndex* pindexNew) override
    {
        mapCalls["UpdatedBlockTip"]++;
        pindexLastTip = pindexNew;
    }
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock) override
    {
        mapCalls["SyncTransaction"]++;
        ptxLast = &tx;
        pblockLast = pblock;
    }
    void NotifyTransactionLock(const CTransaction& tx) override
    {
        mapCalls["NotifyTransactionLock"]++;
        ptxLast = &tx;
    }
    void SetBestChain(const CBlockLocator&) override { mapCalls["SetBestChain"]++; }
    bool UpdatedTransaction(const uint256& hash) override
    {
        mapCalls["UpdatedTransaction"]++;
        hashLast = hash;
        return fUpdatedResult;
    }
    void Inventory(const uint256& hash) override
    {
        mapCalls["Inventory"]++;
        hashLast = hash;
    }
    void ResendWalletTransactions() override { mapCalls["ResendWalletTransactions"]++; }
    void BlockChecked(const CBlock&, const CValidationState&) override { mapCalls["BlockChecked"]++; }
};

// Leaves the process-wide hub empty after each test, whatever the test left connected.
class validationinterface_tests : public ::testing::Test
{
protected:
    void SetUp() override { UnregisterAllValidationInterfaces(); }
    void TearDown() override { UnregisterAllValidationInterfaces(); }

    // Raises each of the eight signals once; returns how many were raised.
    static int RaiseAll(const CTransaction& tx, const uint256& hash, const CBlockIndex* pindex)
    {
        static const CBlock block;
        static const CBlockLocator locator;
        CValidationState state;
        CMainSignals& signals = GetMainSignals();
        signals.SyncTransaction(tx, nullptr);
        signals.SetBestChain(locator);
        signals.BlockChecked(block, state);
        signals.UpdatedTransaction(hash);
        signals.Inventory(hash);
        signals.Broadcast();
        signals.UpdatedBlockTip(pindex);
        signals.NotifyTransactionLock(tx);
        return 8;
    }
};

const char* const SIGNALLED_OPERATIONS[] = {"SyncTransaction", "UpdatedTransaction", "SetBestChain",
                                             "Inventory", "ResendWalletTransactions", "BlockChecked",
                                             "UpdatedBlockTip", "NotifyTransactionLock"};

} // namespace

TEST_F(validationinterface_tests, UnregisteredListenersHearNothing)
{
    // Raising with nobody listening is harmless, and a listener that left hears nothing more.
    CTransaction tx;
    RaiseAll(tx, uint256(), nullptr);
    SyncWithWallets(tx, nullptr);
    UnregisterValidationInterface(nullptr);
    CRecordingListener a;
    RegisterValidationInterface(&a);
    UnregisterValidationInterface(&a);
    RaiseAll(tx, uint256(), nullptr);
    SyncWithWallets(tx, nullptr);
    EXPECT_EQ(a.TotalCalls(), 0);
}

TEST_F(validationinterface_tests, EachListenerHearsEachSignalOnce)
{
    CRecordingListener a, b;
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&b);
    CTransaction tx;
    uint256 hash = uint256(0x1234);
    const CBlockIndex* pindex = reinterpret_cast<const CBlockIndex*>(&hash);
    int nRaised = RaiseAll(tx, hash, pindex);
    for (CRecordingListener* p : {&a, &b}) {
        for (const char* name : SIGNALLED_OPERATIONS)
            EXPECT_EQ(p->Calls(name), 1) << name;
        EXPECT_EQ(p->TotalCalls(), nRaised);
        EXPECT_EQ(p->ptxLast, &tx);
        EXPECT_EQ(p->hashLast, hash);
        EXPECT_EQ(p->pindexLastTip, pindex);
    }
}

TEST_F(validationinterface_tests, SyncWithWalletsRaisesSyncTransaction)
{
    CRecordingListener a;
    RegisterValidationInterface(&a);
    CTransaction tx;
    CBlock block;
    for (const CBlock* pblock : {static_cast<const CBlock*>(nullptr), static_cast<const CBlock*>(&block)}) {
        a.mapCalls.clear();
        SyncWithWallets(tx, pblock);
        EXPECT_EQ(a.Calls("SyncTransaction"), 1);
        EXPECT_EQ(a.TotalCalls(), 1);
        EXPECT_EQ(a.ptxLast, &tx);
        EXPECT_EQ(a.pblockLast, pblock);
    }
}

TEST_F(validationinterface_tests, ListenersAreCalledInRegistrationOrder)
{
    std::string strOrder;
    class COrdered : public CValidationInterface
    {
        std::string& strOut;
        char c;

    public:
        COrdered(std::string& strOutIn, char cIn) : strOut(strOutIn), c(cIn) {}
        void Inventory(const uint256&) override { strOut += c; }
    };
    COrdered x(strOrder, 'x'), y(strOrder, 'y'), z(strOrder, 'z');
    RegisterValidationInterface(&y);
    RegisterValidationInterface(&x);
    RegisterValidationInterface(&z);
    GetMainSignals().Inventory(uint256());
    EXPECT_EQ(strOrder, "yxz");
}

TEST_F(validationinterface_tests, UpdatedTransactionResultIsIgnored)
{
    for (bool fResult : {false, true}) {
        CRecordingListener a, b;
        a.fUpdatedResult = fResult;
        RegisterValidationInterface(&a);
        RegisterValidationInterface(&b);
        GetMainSignals().UpdatedTransaction(uint256(7));
        EXPECT_EQ(a.Calls("UpdatedTransaction"), 1);
        EXPECT_EQ(b.Calls("UpdatedTransaction"), 1);
        UnregisterAllValidationInterfaces();
    }
}

TEST_F(validationinterface_tests, TwiceRegisteredHearsTwiceAndOneUnregisterRemovesBoth)
{
    CRecordingListener a, b;
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&b);
    CTransaction tx;
    int nRaised = RaiseAll(tx, uint256(), nullptr);
    for (const char* name : SIGNALLED_OPERATIONS)
        EXPECT_EQ(a.Calls(name), 2) << name;
    EXPECT_EQ(b.TotalCalls(), nRaised);

    UnregisterValidationInterface(&a);
    a.mapCalls.clear();
    b.mapCalls.clear();
    RaiseAll(tx, uint256(), nullptr);
    EXPECT_EQ(a.TotalCalls(), 0);
    EXPECT_EQ(b.TotalCalls(), nRaised);

    // Unknown listeners are ignored.
    UnregisterValidationInterface(&a);
    b.mapCalls.clear();
    RaiseAll(tx, uint256(), nullptr);
    EXPECT_EQ(b.TotalCalls(), nRaised);
}

TEST_F(validationinterface_tests, UnregisterAllSilencesEveryoneUntilRegisteredAgain)
{
    CRecordingListener a, b;
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&b);
    UnregisterAllValidationInterfaces();
    CTransaction tx;
    RaiseAll(tx, uint256(), nullptr);
    EXPECT_EQ(a.TotalCalls(), 0);
    EXPECT_EQ(b.TotalCalls(), 0);

    RegisterValidationInterface(&b);
    int nRaised = RaiseAll(tx, uint256(), nullptr);
    EXPECT_EQ(a.TotalCalls(), 0);
    EXPECT_EQ(b.TotalCalls(), nRaised);
}

TEST_F(validationinterface_tests, DefaultOperationsDoNothing)
{
    class CSilent : public CValidationInterface
    {
    };
    CSilent silent;
    RegisterValidationInterface(&silent);
    CTransaction tx;
    RaiseAll(tx, uint256(), nullptr);
    EXPECT_FALSE(static_cast<CValidationInterface&>(silent).UpdatedTransaction(uint256()));
}
