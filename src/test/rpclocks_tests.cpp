// Which locks each command of the node's table runs under, and what a call's text arguments cost.

#include "rpcserver.h"

#include "base58.h"
#include "blockcheck.h"
#include "chain_harness.h"
#include "core_io.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "rpc_call.h"
#include "rpcmasternode-budget.h"
#include "rpcmasternode.h"
#include "rpcmining.h"
#include "rpcveilmix.h"
#include "rpcwallet.h"
#include "sync.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;
using rpctest::P;

namespace {

CCriticalSection csLocksTestWallet;
// Made and freed by the suite: a key freed after the process's secure allocator would be freed twice.
std::unique_ptr<CBasicKeyStore> pkeystoreLocksTest;
/** Reads of the wallet by a call whose dispatch did not take the wallet's lock for it. */
std::atomic<int> nWalletReadsUnlocked(0);
std::atomic<int> nWalletReads(0);

void NoteWalletRead()
{
    nWalletReads++;
    if (!RPCDispatchHoldsWalletLock())
        nWalletReadsUnlocked++;
}

CCriticalSection* LocksTestWalletLock()
{
    return &csLocksTestWallet;
}

CKeyStore* LocksTestKeyStore()
{
    NoteWalletRead();
    return pkeystoreLocksTest.get();
}

void LocksTestWalletStatus(CRPCWalletStatus& status)
{
    NoteWalletRead();
    status.fWallet = true;
}

void LocksTestEnsureUnlocked()
{
    NoteWalletRead();
}

/**
 * The node's whole command table on a short regtest chain, with a stand-in wallet: its lock, a
 * key store holding one key and a status, each of whose reads notes whether the call reading it
 * holds the wallet's lock through its row.
 */
class RPCLocksTest : public ::testing::Test
{
protected:
    static std::unique_ptr<CChainHarness> node;
    static std::unique_ptr<CKey> pkey;

    CCriticalSection* (*pfnLockSaved)() = nullptr;
    CKeyStore* (*pfnKeyStoreSaved)() = nullptr;
    void (*pfnStatusSaved)(CRPCWalletStatus&) = nullptr;
    void (*pfnEnsureSaved)() = nullptr;

    static void SetUpTestSuite()
    {
        node.reset(new CChainHarness());
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(node->MineBlock());
        pkey.reset(new CKey());
        pkey->MakeNewKey(true);
        pkeystoreLocksTest.reset(new CBasicKeyStore());
        pkeystoreLocksTest->AddKey(*pkey);
        RegisterMiningRPCCommands(tableRPC);
        RegisterMasternodeRPCCommands(tableRPC);
        RegisterWalletRPCCommands(tableRPC);
        RegisterBudgetRPCCommands(tableRPC);
        RegisterVeilmixRPCCommands(tableRPC);
    }

    static void TearDownTestSuite()
    {
        node.reset();
        pkeystoreLocksTest.reset();
        pkey.reset();
    }

    void SetUp() override
    {
        pfnLockSaved = pfnRPCWalletLock;
        pfnKeyStoreSaved = pfnRPCWalletKeyStore;
        pfnStatusSaved = pfnRPCWalletStatus;
        pfnEnsureSaved = pfnRPCEnsureWalletIsUnlocked;
        pfnRPCWalletLock = &LocksTestWalletLock;
        pfnRPCWalletKeyStore = &LocksTestKeyStore;
        pfnRPCWalletStatus = &LocksTestWalletStatus;
        pfnRPCEnsureWalletIsUnlocked = &LocksTestEnsureUnlocked;
    }

    void TearDown() override
    {
        pfnRPCWalletLock = pfnLockSaved;
        pfnRPCWalletKeyStore = pfnKeyStoreSaved;
        pfnRPCWalletStatus = pfnStatusSaved;
        pfnRPCEnsureWalletIsUnlocked = pfnEnsureSaved;
    }

    static std::string TipHash()
    {
        LOCK(cs_main);
        return chainActive.Tip()->GetBlockHash().GetHex();
    }

    /** A transaction paying the key, as hex: what signrawtransaction reads the key store for. */
    static std::string TxHex()
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(0x1234), 0)));
        tx.vout.push_back(CTxOut(COIN, GetScriptForDestination(pkey->GetPubKey().GetID())));
        return EncodeHexTx(CTransaction(tx));
    }
};

std::unique_ptr<CChainHarness> RPCLocksTest::node;
std::unique_ptr<CKey> RPCLocksTest::pkey;

/** Runs a call on a thread of its own; its future is ready once it answered (result or error). */
std::shared_future<bool> CallOnThread(const std::string& strMethod, const Array& params)
{
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> future = promise->get_future().share();
    std::thread([promise, strMethod, params] {
        bool fAnswered = true;
        try {
            tableRPC.execute(strMethod, params);
        } catch (const Object&) {
        } catch (...) {
            fAnswered = false;
        }
        promise->set_value(fAnswered);
    }).detach();
    return future;
}

} // namespace

TEST_F(RPCLocksTest, EveryRowThatReadsTheWalletTakesItsLock)
{
    const std::string strAddress = CNorvaneAddress(pkey->GetPubKey().GetID()).ToString();
    // Arguments that carry a call to its reads of the wallet: an address of the wallet's key, a
    // transaction it can sign, a block hash.
    const std::vector<Array> vParamSets = {
        Array(), P(strAddress), P(TxHex()), P(TipHash()), P(1, Array{strAddress}),
    };
    for (const std::string& strName : tableRPC.listCommands()) {
        SCOPED_TRACE(strName);
        const CRPCCommand* pcmd = tableRPC[strName];
        ASSERT_NE(pcmd, nullptr);
        if (pcmd->fWalletOnly) {
            // Every wallet row reads the wallet; none may run without its lock.
            EXPECT_FALSE(pcmd->fLockFree);
            EXPECT_TRUE(pcmd->fWalletLock);
            continue;
        }
        // Lock-free rows (stop among them) take what they need themselves; the others are run.
        if (pcmd->fLockFree)
            continue;
        const int nReadsBefore = nWalletReads;
        for (const Array& params : vParamSets) {
            nWalletReadsUnlocked = 0;
            try {
                tableRPC.execute(strName, params);
            } catch (const Object&) {
            }
            EXPECT_EQ(nWalletReadsUnlocked, 0) << "read the wallet without its lock; params " << params.size();
        }
        // A row that keeps the wallet's lock reads the wallet (so the table takes no lock it need
        // not); the block template reads the wallet's key pool itself, not through the hooks.
        if (pcmd->fWalletLock && strName != "getblocktemplate")
            EXPECT_GT(nWalletReads, nReadsBefore) << "takes the wallet's lock but never read the wallet";
    }
}

TEST_F(RPCLocksTest, ChainCallsAnswerWhileAnotherThreadHoldsTheWalletLock)
{
    const std::string strTip = TipHash();
    int nHeight = 0;
    {
        LOCK(cs_main);
        nHeight = chainActive.Height();
    }
    std::promise<void> promiseHeld;
    std::promise<void> promiseRelease;
    std::thread holder([&] {
        LOCK(csLocksTestWallet);
        promiseHeld.set_value();
        promiseRelease.get_future().wait();
    });
    promiseHeld.get_future().wait();

    const struct {
        const char* pszMethod;
        Array params;
    } vCalls[] = {
        {"getblockcount", Array()},
        {"getbestblockhash", Array()},
        {"getblockhash", P(1)},
        {"getblock", P(strTip)},
        {"getblockheader", P(strTip)},
        {"getdifficulty", Array()},
        {"getblockchaininfo", Array()},
        {"getrawmempool", Array()},
        {"getconnectioncount", Array()},
        {"getpeerinfo", Array()},
        {"decodescript", P("51")},
        {"decoderawtransaction", P(TxHex())},
        {"getmininginfo", Array()},
    };
    for (const auto& call : vCalls) {
        SCOPED_TRACE(call.pszMethod);
        std::shared_future<bool> future = CallOnThread(call.pszMethod, call.params);
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "waited for the wallet's lock";
        EXPECT_TRUE(future.get());
    }
    EXPECT_EQ(tableRPC.execute("getblockcount", Array()), Value(nHeight));

    // A call that reads the wallet waits for its lock, and answers once it is free.
    std::shared_future<bool> futureWallet = CallOnThread("validateaddress", P(CNorvaneAddress(pkey->GetPubKey().GetID()).ToString()));
    EXPECT_EQ(futureWallet.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    promiseRelease.set_value();
    holder.join();
    ASSERT_EQ(futureWallet.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(futureWallet.get());
}

TEST_F(RPCLocksTest, ChainHeightWithoutTheLockFollowsTheTip)
{
    CChain chain;
    EXPECT_EQ(chain.HeightNoLock(), -1);
    CBlockIndex* pindexTip = nullptr;
    {
        LOCK(cs_main);
        pindexTip = chainActive.Tip();
        EXPECT_EQ(chainActive.HeightNoLock(), chainActive.Height());
    }
    const CBlockIndex* vTips[] = {pindexTip, pindexTip->pprev, pindexTip, nullptr, pindexTip->pprev->pprev};
    for (const CBlockIndex* pindex : vTips) {
        chain.SetTip(const_cast<CBlockIndex*>(pindex));
        EXPECT_EQ(chain.HeightNoLock(), chain.Height());
        const CChain copy(chain);
        EXPECT_EQ(copy.HeightNoLock(), chain.Height());
    }
}

namespace {

/** A text of n characters of c. */
std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

} // namespace

TEST_F(RPCLocksTest, TextArgumentsLongerThanAnyValidOneAreRefusedBeforeDecoding)
{
    // 4 MiB: decoded as it stands, a Base58 text this long takes hours; a hex one would be
    // copied, shown back in the error and parsed.
    const size_t nLong = 4 << 20;
    const std::string strBase58 = Repeat('z', nLong);
    const std::string strOnes = Repeat('1', nLong);
    const std::string strHex = Repeat('a', nLong);
    const std::string strAddress = CNorvaneAddress(pkey->GetPubKey().GetID()).ToString();
    const struct {
        const char* pszMethod;
        Array params;
        int nCode; // 0: answered with a result
        const char* pszMessagePart;
    } vCases[] = {
        {"validateaddress", P(strBase58), 0, ""},
        {"validateaddress", P(strOnes), 0, ""},
        {"verifymessage", P(strBase58, "c2ln", "message"), -3, "Invalid address"},
        {"createmultisig", P(1, Array{strBase58}), -1, "Invalid public key"},
        {"decoderawtransaction", P(strHex), -22, "TX decode failed"},
        {"sendrawtransaction", P(strHex), -22, "TX decode failed"},
        {"signrawtransaction", P(strHex), -8, "longer than any valid one"},
        {"decodescript", P(strHex), -8, "longer than any valid one"},
        {"getblock", P(strHex), -5, "Block not found"},
        {"getrawtransaction", P(strHex), -8, "longer than any valid one"},
        {"gettxout", P(strHex, 0), 0, ""},
        {"submitblock", P(strHex), -22, "Block decode failed"},
        {"createrawtransaction", P(Array{Object{Pair("txid", strHex), Pair("vout", 0)}}, Object{Pair(strAddress, 1.0)}), -8,
         "longer than any valid one"},
        {"createrawtransaction", P(Array(), Object{Pair(strBase58, 1.0)}), -5, "Invalid TLX address"},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(std::string(c.pszMethod) + " " + std::to_string(&c - vCases));
        auto promise = std::make_shared<std::promise<std::pair<int, std::string>>>();
        std::future<std::pair<int, std::string>> future = promise->get_future();
        const std::string strMethod = c.pszMethod;
        const Array params = c.params;
        std::thread([promise, strMethod, params] { promise->set_value(rpctest::CallError(strMethod, params)); }).detach();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "still decoding";
        const std::pair<int, std::string> error = future.get();
        EXPECT_EQ(error.first, c.nCode) << error.second.substr(0, 200);
        EXPECT_NE(error.second.find(c.pszMessagePart), std::string::npos) << error.second.substr(0, 200);
    }

    // The keys and encrypted keys of the wallet's commands are read through the same decoders.
    CNorvaneSecret secret;
    EXPECT_FALSE(secret.SetString(strBase58));
    EXPECT_FALSE(secret.SetString(strOnes));
    std::vector<unsigned char> vch;
    EXPECT_FALSE(DecodeBase58Check(strBase58, vch, MAX_BASE58_DATA_SIZE));
}
