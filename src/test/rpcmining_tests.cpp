#include "test/chain_harness.h"
#include "test/rpc_call.h"

#include "chain.h"
#include "core_io.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "miner.h"
#include "net.h"
#include "rpcmining.h"
#include "rpcserver.h"
#include "streams.h"
#include "txmempool.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"
#include "blockstore.h"
#include "pow.h"
#include "version.h"
#include "wallet.h"
#include "walletdb_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

std::string BlockHex(const CBlock& block)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

/** A regtest node with the stand-in wallet loaded and the mining rows in the table. */
class RPCMiningTest : public ::testing::Test
{
protected:
    CChainHarness node;
    // Coinbase keys come from the wallet's key pool, which lives in its file.
    MockWalletDBEnv walletdbEnv;
    CWallet wallet{"wallet.dat"};
    CWallet* pwalletSaved = nullptr;
    std::map<std::string, std::string> mapArgsSaved;
    CNode* pnode = nullptr;

    void SetUp() override
    {
        RegisterMiningRPCCommands(tableRPC);
        pwalletSaved = pwalletMain;
        pwalletMain = &wallet;
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "2";
    }

    void TearDown() override
    {
        DropPeer();
        rpctest::ClearMempool();
        ResetBlockTemplateCache();
        ResetGenerateOptions();
        pwalletMain = pwalletSaved;
        mapArgs = mapArgsSaved;
        SetMockTime(0);
    }

    /** A listed peer without a connection: the template commands want at least one. */
    void AddPeer()
    {
        pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.2", 18444)), "", false);
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }

    void DropPeer()
    {
        if (pnode == nullptr)
            return;
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        }
        delete pnode;
        pnode = nullptr;
    }

    /** Coinbases of the harness pay OP_TRUE; spends the coinbase at nHeight with an OP_TRUE output. */
    CTransaction SpendCoinbase(int nHeight, CAmount nFee)
    {
        CBlock block;
        {
            LOCK(cs_main);
            EXPECT_TRUE(ReadBlockFromDisk(block, chainActive[nHeight]));
        }
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(block.vtx[0].GetHash(), 0)));
        tx.vout.push_back(CTxOut(block.vtx[0].vout[0].nValue - nFee, CScript() << OP_TRUE));
        return CTransaction(tx);
    }

    void AddToPool(const CTransaction& tx, CAmount nFee)
    {
        LOCK(cs_main);
        mempool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, nFee, GetTime(), 0, chainActive.Height()));
    }
};

} // namespace

TEST_F(RPCMiningTest, SetGenerateMinesOnDemandOnRegtest)
{
    const Array hashes = Call("setgenerate", P(true, 3)).get_array();
    ASSERT_EQ(hashes.size(), 3u);
    {
        LOCK(cs_main);
        ASSERT_EQ(chainActive.Height(), 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(hashes[i].get_str(), chainActive[i + 1]->GetBlockHash().GetHex());
    }
    // No count: one block.
    EXPECT_EQ(Call("setgenerate", P(true)).get_array().size(), 1u);
    EXPECT_EQ(node.Tip()->nHeight, 4);
    // The options do not change on this network while it mines on demand.
    EXPECT_FALSE(Call("getgenerate").get_bool());

    // Switching off answers null; a limit of 0 switches off too.
    EXPECT_EQ(Call("setgenerate", P(false)).type(), null_type);
    EXPECT_FALSE(Call("getgenerate").get_bool());
    EXPECT_EQ(Call("setgenerate", P(true, 0)).type(), null_type);
    EXPECT_FALSE(Call("getgenerate").get_bool());
    EXPECT_EQ(find_value(Call("getmininginfo").get_obj(), "genproclimit").get_int(), 0);
    EXPECT_EQ(node.Tip()->nHeight, 4);
    EXPECT_EQ(Call("gethashespersec").get_int(), 0);

    pwalletMain = nullptr;
    EXPECT_EQ(CallError("setgenerate", P(true, 1)), std::make_pair(-32601, std::string("Method not found (disabled)")));
}

TEST_F(RPCMiningTest, GetGenerateReadsTheOptionUntilSet)
{
    mapArgs["-gen"] = "1";
    EXPECT_TRUE(Call("getgenerate").get_bool());
    mapArgs["-gen"] = "0";
    EXPECT_FALSE(Call("getgenerate").get_bool());
}

TEST_F(RPCMiningTest, MiningInfoAndNetworkHashRate)
{
    EXPECT_EQ(Call("getnetworkhashps").get_int64(), 0); // only the genesis block
    Call("setgenerate", P(true, 5));
    const Object info = Call("getmininginfo").get_obj();
    EXPECT_EQ(rpctest::Names(info),
              (std::vector<std::string>{"blocks", "currentblocksize", "currentblocktx", "difficulty", "errors",
                                        "genproclimit", "networkhashps", "pooledtx", "testnet", "chain", "generate",
                                        "hashespersec"}));
    EXPECT_EQ(find_value(info, "blocks").get_int(), 5);
    EXPECT_EQ(find_value(info, "chain").get_str(), "regtest");
    EXPECT_FALSE(find_value(info, "testnet").get_bool());
    EXPECT_EQ(find_value(info, "genproclimit").get_int(), -1);
    EXPECT_EQ(Call("getnetworkhashps", P(120, 0)).get_int64(), 0);
    // The work of the span over its time span.
    int64_t nExpected;
    {
        LOCK(cs_main);
        CBlockIndex* pindex1 = chainActive[1];
        CBlockIndex* pindex5 = chainActive[5];
        int64_t nMin = pindex5->GetBlockTime(), nMax = nMin;
        for (CBlockIndex* p = pindex5; p != nullptr && p->nHeight >= 1; p = p->pprev) {
            nMin = std::min(nMin, p->GetBlockTime());
            nMax = std::max(nMax, p->GetBlockTime());
        }
        nExpected = nMax == nMin ? 0 : (int64_t)((pindex5->nChainWork - pindex1->nChainWork).getdouble() / (nMax - nMin));
    }
    EXPECT_EQ(Call("getnetworkhashps", P(4)).get_int64(), nExpected);
}

TEST_F(RPCMiningTest, FeeEstimatesWithoutData)
{
    EXPECT_EQ(Call("estimatefee", P(1)).get_real(), -1.0);
    EXPECT_EQ(Call("estimatefee", P(0)).get_real(), -1.0);
    EXPECT_EQ(Call("estimatefee", P(-5)).get_real(), -1.0);
    EXPECT_EQ(Call("estimatepriority", P(2)).get_real(), -1.0);
    EXPECT_EQ(CallError("estimatefee", P("2")).first, -3);
    EXPECT_EQ(CallError("estimatepriority", P(1.5)).first, -3);
}

TEST_F(RPCMiningTest, TemplateFieldsAndCache)
{
    EXPECT_EQ(CallError("getblocktemplate"), std::make_pair(-9, std::string("TLX is not connected!")));
    AddPeer();
    for (int i = 0; i < Params().CoinbaseMaturity() + 2; i++)
        ASSERT_TRUE(node.MineBlock());

    const Object tmpl = Call("getblocktemplate").get_obj();
    EXPECT_EQ(rpctest::Names(tmpl),
              (std::vector<std::string>{"capabilities", "version", "previousblockhash", "transactions", "coinbaseaux",
                                        "coinbasevalue", "longpollid", "target", "mintime", "mutable", "noncerange",
                                        "sigoplimit", "sizelimit", "curtime", "bits", "height", "votes", "payee",
                                        "payee_amount", "masternode_payments", "enforce_masternode_payments"}));
    const CBlockIndex* pindexTip = node.Tip();
    EXPECT_EQ(find_value(tmpl, "previousblockhash").get_str(), pindexTip->GetBlockHash().GetHex());
    EXPECT_EQ(find_value(tmpl, "height").get_int(), pindexTip->nHeight + 1);
    EXPECT_EQ(write_string(find_value(tmpl, "capabilities")), "[\"proposal\"]");
    EXPECT_EQ(write_string(find_value(tmpl, "mutable")), "[\"time\",\"transactions\",\"prevblock\"]");
    EXPECT_EQ(find_value(tmpl, "noncerange").get_str(), "00000000ffffffff");
    EXPECT_EQ(find_value(tmpl, "sigoplimit").get_int(), 20000);
    EXPECT_EQ(find_value(tmpl, "sizelimit").get_int(), 1000000);
    EXPECT_EQ(find_value(tmpl, "payee").get_str(), "");
    EXPECT_EQ(find_value(tmpl, "payee_amount").get_str(), "");
    EXPECT_EQ(find_value(find_value(tmpl, "coinbaseaux").get_obj(), "flags").get_str(), "");
    EXPECT_EQ(find_value(tmpl, "votes").get_array().size(), 0u);
    EXPECT_EQ(find_value(tmpl, "mintime").get_int64(), pindexTip->GetMedianTimePast() + 1);
    EXPECT_EQ(find_value(tmpl, "longpollid").get_str(),
              pindexTip->GetBlockHash().GetHex() + std::to_string(mempool.GetTransactionsUpdated()));
    EXPECT_EQ(find_value(tmpl, "bits").get_str().size(), 8u);
    EXPECT_TRUE(find_value(tmpl, "transactions").get_array().empty());

    // A pool change within five seconds of the last build is not offered yet.
    SetMockTime(GetTime());
    const CTransaction tx = SpendCoinbase(1, 10000);
    AddToPool(tx, 10000);
    EXPECT_TRUE(find_value(Call("getblocktemplate", P(Object())).get_obj(), "transactions").get_array().empty());
    SetMockTime(GetTime() + 6);
    const Array txs = find_value(Call("getblocktemplate").get_obj(), "transactions").get_array();
    ASSERT_EQ(txs.size(), 1u);
    EXPECT_EQ(rpctest::Names(txs[0].get_obj()), (std::vector<std::string>{"data", "hash", "depends", "fee", "sigops"}));
    EXPECT_EQ(find_value(txs[0].get_obj(), "hash").get_str(), tx.GetHash().GetHex());
    EXPECT_EQ(find_value(txs[0].get_obj(), "fee").get_int64(), 10000);

    Object badMode;
    badMode.push_back(Pair("mode", "other"));
    EXPECT_EQ(CallError("getblocktemplate", P(badMode)), std::make_pair(-8, std::string("Invalid mode")));
    Object intMode;
    intMode.push_back(Pair("mode", 1));
    EXPECT_EQ(CallError("getblocktemplate", P(intMode)).first, -8);
}

TEST_F(RPCMiningTest, PrioritisedTransactionLeadsTheTemplate)
{
    AddPeer();
    for (int i = 0; i < Params().CoinbaseMaturity() + 3; i++)
        ASSERT_TRUE(node.MineBlock());
    const CTransaction txHigh = SpendCoinbase(1, 20000);
    const CTransaction txLow = SpendCoinbase(2, 10000);
    AddToPool(txHigh, 20000);
    AddToPool(txLow, 10000);
    auto order = [&]() {
        ResetBlockTemplateCache();
        std::vector<std::string> v;
        const Value tmpl = Call("getblocktemplate");
        for (const Value& entry : find_value(tmpl.get_obj(), "transactions").get_array())
            v.push_back(find_value(entry.get_obj(), "hash").get_str());
        return v;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{txHigh.GetHash().GetHex(), txLow.GetHash().GetHex()}));
    EXPECT_TRUE(Call("prioritisetransaction", P(txLow.GetHash().GetHex(), 1e12, 0)).get_bool());
    EXPECT_EQ(order(), (std::vector<std::string>{txLow.GetHash().GetHex(), txHigh.GetHash().GetHex()}));
    // Deltas for a transaction the pool does not hold are still accepted.
    EXPECT_TRUE(Call("prioritisetransaction", P(uint256(5).GetHex(), 0, 1000)).get_bool());
    EXPECT_EQ(CallError("prioritisetransaction", P("xyz", 0, 1)).first, -1);
}

TEST_F(RPCMiningTest, LongPollWakesOnANewTip)
{
    AddPeer();
    StartDummyRPCThread();
    Call("setgenerate", P(true, 1));
    const std::string strLongPollId = find_value(Call("getblocktemplate").get_obj(), "longpollid").get_str();
    Object request;
    request.push_back(Pair("longpollid", strLongPollId));
    std::future<Value> poll = std::async(std::launch::async, [&]() { return Call("getblocktemplate", P(request)); });
    // Still waiting: the tip has not moved.
    EXPECT_EQ(poll.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    Call("setgenerate", P(true, 1));
    ASSERT_EQ(poll.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(find_value(poll.get().get_obj(), "previousblockhash").get_str(), node.Tip()->GetBlockHash().GetHex());

    // A watched tip that is no longer the tip returns at once.
    request.clear();
    request.push_back(Pair("longpollid", strLongPollId));
    EXPECT_EQ(find_value(Call("getblocktemplate", P(request)).get_obj(), "height").get_int(), node.Tip()->nHeight + 1);
    // Too short an identifier is a generic error.
    request.clear();
    request.push_back(Pair("longpollid", "abc"));
    EXPECT_EQ(CallError("getblocktemplate", P(request)).first, -1);
    StopRPCThreads();
}

TEST_F(RPCMiningTest, ProposalsAndSubmissions)
{
    Object proposal;
    proposal.push_back(Pair("mode", "proposal"));
    EXPECT_EQ(CallError("getblocktemplate", P(proposal)),
              std::make_pair(-3, std::string("Missing data String key for proposal")));
    proposal.push_back(Pair("data", "zz"));
    EXPECT_EQ(CallError("getblocktemplate", P(proposal)), std::make_pair(-22, std::string("Block decode failed")));
    EXPECT_EQ(CallError("submitblock", P("zz")), std::make_pair(-22, std::string("Block decode failed")));

    auto propose = [&](const CBlock& block) {
        Object o;
        o.push_back(Pair("mode", "proposal"));
        o.push_back(Pair("data", BlockHex(block)));
        return Call("getblocktemplate", P(o));
    };

    ASSERT_TRUE(node.MineBlock());
    const CBlockIndex* pindexParent = node.Tip()->pprev;
    const CBlock blockNext = node.CreateBlock();
    // Checked, not stored.
    EXPECT_EQ(propose(blockNext).type(), null_type);
    EXPECT_EQ(node.Tip()->nHeight, 1);
    EXPECT_EQ(propose(node.CreateBlock({}, pindexParent)).get_str(), "inconclusive-not-best-prevblk");
    CBlock blockBad = blockNext;
    {
        CMutableTransaction coinbase(blockBad.vtx[0]);
        coinbase.vout.clear();
        blockBad.vtx[0] = CTransaction(coinbase);
    }
    blockBad.hashMerkleRoot = blockBad.BuildMerkleTree();
    const Value badAnswer = propose(blockBad);
    ASSERT_EQ(badAnswer.type(), str_type);
    EXPECT_FALSE(badAnswer.get_str().empty());

    // Submitted: accepted, then known.
    EXPECT_EQ(Call("submitblock", P(BlockHex(blockNext))).type(), null_type);
    EXPECT_EQ(node.Tip()->GetBlockHash(), blockNext.GetHash());
    EXPECT_EQ(Call("submitblock", P(BlockHex(blockNext))).get_str(), "duplicate");
    EXPECT_EQ(propose(blockNext).get_str(), "duplicate");

    // A block spending an output that does not exist is refused when connected, and known as
    // invalid afterwards.
    CMutableTransaction txMissing;
    txMissing.vin.push_back(CTxIn(COutPoint(uint256(9), 0)));
    txMissing.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    const CBlock blockGreedy = node.CreateBlock({txMissing});
    const Value greedyAnswer = Call("submitblock", P(BlockHex(blockGreedy)));
    ASSERT_EQ(greedyAnswer.type(), str_type);
    EXPECT_NE(greedyAnswer.get_str(), "duplicate");
    EXPECT_EQ(node.Tip()->GetBlockHash(), blockNext.GetHash());
    EXPECT_EQ(Call("submitblock", P(BlockHex(blockGreedy))).get_str(), "duplicate-invalid");
    EXPECT_EQ(propose(blockGreedy).get_str(), "duplicate-invalid");

    // A block on a side chain is stored without being connected.
    EXPECT_EQ(Call("submitblock", P(BlockHex(node.CreateBlock({}, pindexParent)))).get_str(), "inconclusive");

    // Only its header known: processed all the same, and stored beside the chain.
    const CBlock blockSide = node.CreateBlock({}, pindexParent);
    {
        LOCK(cs_main);
        CValidationState state;
        CBlockIndex* pindex = nullptr;
        ASSERT_TRUE(AcceptBlockHeader(blockSide, state, &pindex));
    }
    EXPECT_EQ(Call("submitblock", P(BlockHex(blockSide))).get_str(), "duplicate-inconclusive");
    // Stored but never connected: its scripts were not checked.
    EXPECT_EQ(propose(blockSide).get_str(), "duplicate-inconclusive");

    // A refused block never answers null, whatever the state says.
    CBlock blockOrphan = node.CreateBlock();
    blockOrphan.hashPrevBlock = uint256(12345);
    blockOrphan.hashMerkleRoot = blockOrphan.BuildMerkleTree();
    const Value orphanAnswer = Call("submitblock", P(BlockHex(blockOrphan)));
    ASSERT_EQ(orphanAnswer.type(), str_type);
    EXPECT_FALSE(orphanAnswer.get_str().empty());
    EXPECT_EQ(node.Tip()->GetBlockHash(), blockNext.GetHash());
}

TEST_F(RPCMiningTest, IntegerArgumentsAreCutTo32Bits)
{
    // 2^32 + 1 blocks ahead reads as 1; 2^32 as 0, which counts as 1 block.
    EXPECT_EQ(Call("setgenerate", P(true, (int64_t)4294967297LL)).get_array().size(), 1u);
    EXPECT_EQ(Call("estimatefee", P((int64_t)4294967296LL)).get_real(), -1.0);
    EXPECT_EQ(Call("getnetworkhashps", P((int64_t)4294967296LL, (int64_t)-1)).get_int64(), 0);
}
