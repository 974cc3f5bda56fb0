/*
 * Checks how block values, masternode payees and payment votes are judged, and how the vote store
 * is written to disk and read back. The tests work on process-wide objects (chainActive,
 * masternodeSync, masternodePayments, mnodeman, the spork map), so each fixture sets up what it
 * needs and puts the shared state back in TearDown. Most tests place a fake tip one below the
 * height under test, store a tally for that height directly, then call the filling or checking
 * function. The vote format test needs no fixture and compares against bytes built by hand. The
 * file tests point the data directory at a temporary folder and damage the cache file in several
 * ways.
 */
#include "masternode-payments.h"

#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-sync.h"
#include "primitives/block.h"
#include "base58.h"
#include "hash.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

// The payee and block-value rules on the main network while no payment votes are known.
class masternode_payments_tests : public ::testing::Test
{
protected:
    // chainActive is given a pointer to this member, so the tip has to be cleared before the
    // fixture is destroyed.
    CBlockIndex indexTip;
    uint256 hashTip = uint256(0x3131);

    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        masternodeSync.Reset();
        // The index refers to hashTip by pointer. BlockOnTip uses the same value as parent hash,
        // which is what ties a test block to this tip.
        indexTip.phashBlock = &hashTip;
    }

    void TearDown() override
    {
        {
            LOCK(cs_main);
            chainActive.SetTip(nullptr);
        }
        masternodeSync.Reset();
        masternodePayments.Clear();
        mnodeman.Clear();
        SetSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, -1);
        {
            LOCK(cs_mapSporks);
            mapSporksActive.clear();
        }
        // Later tests in the same process expect the unit test network, whichever one a test
        // switched to.
        SelectParams(CBaseChainParams::UNITTEST);
    }

    /** The tip at nHeight (the next block is nHeight + 1). Caller holds cs_main. */
    void SetTipHeight(int nHeight)
    {
        // Set before SetTip, because the chain files an index under its height.
        indexTip.nHeight = nHeight;
        chainActive.SetTip(&indexTip);
    }

    /** Stores a spork value as if an accepted message had set it (-1 is off). */
    static void SetSpork(int nID, int64_t nValue)
    {
        LOCK(cs_mapSporks);
        mapSporksActive[nID] = CSporkMessage(nID, nValue, 1);
    }

    // Pays to the hash of a new random key, so two calls give two different payees.
    static CScript NewPayee()
    {
        CKey key;
        key.MakeNewKey(true);
        return GetScriptForDestination(key.GetPubKey().GetID());
    }

    // Replaces the whole tally of nHeight. The votes behind it are not recorded in
    // mapMasternodePayeeVotes, so tests that need those add them themselves.
    static void SetTally(int nHeight, const std::vector<std::pair<CScript, int>>& vPayees)
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        CMasternodeBlockPayees payees(nHeight);
        for (const auto& payee : vPayees)
            payees.AddPayee(payee.first, payee.second);
        masternodePayments.mapMasternodeBlocks[nHeight] = payees;
    }

    // The block has no transactions. Its parent is the tip, so its height is worked out as the
    // tip's plus one.
    CBlock BlockOnTip() const
    {
        CBlock block;
        block.hashPrevBlock = hashTip;
        return block;
    }
};

TEST_F(masternode_payments_tests, block_value_while_not_synced_follows_the_budget_cycle)
{
    LOCK(cs_main);
    // The cycle is 43200 blocks long, and while not synced its first 100 heights take more than
    // the expected value. 43299 is 99 blocks into a cycle and passes one unit over, 43300 is 100
    // in and fails, and 86399 is the last height before the next cycle.
    const CAmount nExpected = 10 * COIN;
    const struct {
        int nHeight; // of the block checked
        CAmount nMinted;
        bool fValid;
    } cases[] = {
        {43200, nExpected + 1, true},    {43299, nExpected + 1, true}, {43300, nExpected + 1, false},
        {43300, nExpected, true},        {86400, 1000 * COIN, true},   {86399, nExpected + 1, false},
    };
    for (const auto& c : cases) {
        // The function is given no height, so the tip is placed one below the height wanted.
        indexTip.nHeight = c.nHeight - 1;
        chainActive.SetTip(&indexTip);
        EXPECT_EQ(c.fValid, IsBlockValueValid(BlockOnTip(), nExpected, c.nMinted)) << c.nHeight << " " << c.nMinted;
    }

    // A parent outside the block index counts as height 0, the start of a cycle.
    CBlock orphan;
    orphan.hashPrevBlock = uint256(0x4444);
    EXPECT_TRUE(IsBlockValueValid(orphan, nExpected, nExpected * 5));

    // Once synced only the expected value passes (no superblocks are known).
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    // chainActive still points at indexTip, so changing the height in place is enough. The next
    // block is 43200, where one unit too many was accepted before syncing.
    indexTip.nHeight = 43199;
    EXPECT_FALSE(IsBlockValueValid(BlockOnTip(), nExpected, nExpected + 1));
    EXPECT_TRUE(IsBlockValueValid(BlockOnTip(), nExpected, nExpected));

    // Without a tip nothing is refused.
    chainActive.SetTip(nullptr);
    // The node still counts as synced here, so it is the missing tip that lets 1000 coins pass
    // against an expected value of 0.
    EXPECT_TRUE(IsBlockValueValid(BlockOnTip(), 0, 1000 * COIN));
}

TEST_F(masternode_payments_tests, payee_and_filling_without_votes)
{
    LOCK(cs_main);
    // Not synced: accepted without a look, also a block without transactions.
    EXPECT_TRUE(IsBlockPayeeValid(CBlock(), 5000));
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    EXPECT_TRUE(IsBlockPayeeValid(CBlock(), 5000));

    // No tally and no masternode: the reward transaction is left as it was.
    indexTip.nHeight = 5000;
    chainActive.SetTip(&indexTip);
    CMutableTransaction tx;
    tx.vout.resize(2);
    tx.vout[1].nValue = 7 * COIN;
    // The last argument selects the coin stake form. An unchanged amount in vout[1] also shows
    // that nothing was deducted for a payment that was not added.
    FillBlockPayee(tx, 0, true);
    ASSERT_EQ(2u, tx.vout.size());
    EXPECT_EQ(7 * COIN, tx.vout[1].nValue);

    // The developer address decodes on the main network only.
    EXPECT_FALSE(GetDeveloperScript().empty());
    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_TRUE(GetDeveloperScript().empty());
}


// Logging is switched to the console so that the capture of standard output sees it. Calls must
// not be nested, since the test library allows one capture of a stream at a time, and the flag is
// left false afterwards whatever it was before.
std::string CaptureLog(const std::function<void()>& f)
{
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    f();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    return strLog;
}

std::string AddressOf(const CScript& script)
{
    CTxDestination dest;
    // EXPECT is used because ASSERT returns without a value and so cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(ExtractDestination(script, dest));
    return CNorvaneAddress(dest).ToString();
}

TEST_F(masternode_payments_tests, filled_payments_have_exact_amounts)
{
    LOCK(cs_main);
    const CScript payee = NewPayee();
    const CScript scriptDev = GetDeveloperScript();
    ASSERT_FALSE(scriptDev.empty());
    // Block value, masternode share (binary64, one quib short at 30 coins) and developer share.
    const struct {
        // At 30 coins the share is 2099999999, not 2100000000: binary64 holds 0.7 slightly too
        // low, and the product falls just under the whole number before it is cut off. At 1 and 50
        // coins rounding hides this. Exact integer arithmetic would change the third row, and with
        // it the amounts paid.
        int nHeight;
        CAmount nValue, nMasternode, nDeveloper;
    } cases[] = {
        {5000, 100000000, 70000000, 5000000},
        {20000, 5000000000, 3500000000, 250000000},
        {110000, 3000000000, 2099999999, 150000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nHeight);
        // Guards the table: the shares below make sense only if the block value at this height is
        // the listed one.
        ASSERT_EQ(c.nValue, GetBlockValue(c.nHeight));
        SetTipHeight(c.nHeight - 1);
        // One vote is enough for filling, which takes the leading payee. The threshold of 6 votes
        // belongs to checking a block, see tally_payee_test.
        SetTally(c.nHeight, {{payee, 1}});

        // A work coinbase that came with five outputs leaves with three; the fees stay the miner's.
        CMutableTransaction txWork;
        txWork.vout.resize(5);
        txWork.vout[0].scriptPubKey = CScript() << OP_TRUE;
        FillBlockPayee(txWork, 7777, false);
        ASSERT_EQ(3u, txWork.vout.size());
        EXPECT_EQ(CScript() << OP_TRUE, txWork.vout[0].scriptPubKey);
        // For the first row this is 100000000 - 70000000 - 5000000 + 7777 = 25007777. The fees are
        // not shared with the masternode or the developer.
        EXPECT_EQ(c.nValue - c.nMasternode - c.nDeveloper + 7777, txWork.vout[0].nValue);
        EXPECT_EQ(payee, txWork.vout[1].scriptPubKey);
        EXPECT_EQ(c.nMasternode, txWork.vout[1].nValue);
        EXPECT_EQ(scriptDev, txWork.vout[2].scriptPubKey);
        EXPECT_EQ(c.nDeveloper, txWork.vout[2].nValue);

        // A coin stake of marker, stake and split stake: both payments come out of the split.
        CMutableTransaction txStake;
        // An empty first output is what marks a transaction as a coin stake, so filling must leave
        // it alone.
        txStake.vout.push_back(CTxOut(0, CScript()));
        txStake.vout.push_back(CTxOut(600 * COIN, CScript() << OP_TRUE));
        txStake.vout.push_back(CTxOut(700 * COIN, CScript() << OP_TRUE));
        // The fees passed here show up in no output, unlike in the work coinbase above.
        FillBlockPayee(txStake, 7777, true);
        ASSERT_EQ(5u, txStake.vout.size());
        EXPECT_TRUE(txStake.vout[0].IsEmpty());
        EXPECT_EQ(600 * COIN, txStake.vout[1].nValue);
        // For the first row, 70000000000 - 75000000 = 69925000000. The other stake output keeps
        // its full 600 coins.
        EXPECT_EQ(700 * COIN - c.nMasternode - c.nDeveloper, txStake.vout[2].nValue);
        EXPECT_EQ(payee, txStake.vout[3].scriptPubKey);
        EXPECT_EQ(c.nMasternode, txStake.vout[3].nValue);
        EXPECT_EQ(scriptDev, txStake.vout[4].scriptPubKey);
        EXPECT_EQ(c.nDeveloper, txStake.vout[4].nValue);
    }

    // A coin stake without outputs gets none.
    CMutableTransaction txEmpty;
    // The tip and the tally of the last row are still in place, so a payee is known. It is the
    // empty output list that keeps payments from being added.
    FillBlockPayee(txEmpty, 0, true);
    EXPECT_TRUE(txEmpty.vout.empty());

    // On the test network the developer output is there, with an empty script.
    SelectParams(CBaseChainParams::TESTNET);
    // The next block is 5000, whose tally from the first row is still stored. That gives the
    // second of the three outputs.
    SetTipHeight(4999);
    CMutableTransaction txWork;
    txWork.vout.resize(1);
    FillBlockPayee(txWork, 0, false);
    ASSERT_EQ(3u, txWork.vout.size());
    EXPECT_TRUE(txWork.vout[2].scriptPubKey.empty());
    EXPECT_EQ(5000000, txWork.vout[2].nValue);
}

TEST_F(masternode_payments_tests, tally_payee_test)
{
    const int nHeight = 5001; // block value 1 TLX, required 0.7 TLX
    const CAmount nRequired = 70000000;
    // The order matters below: the tally keeps payees in the order of their first vote, and ties
    // are settled by it.
    const CScript payeeA = NewPayee(), payeeB = NewPayee(), payeeC = NewPayee();
    auto Paying = [](const std::vector<CTxOut>& vout) {
        CMutableTransaction tx;
        tx.vout = vout;
        return CTransaction(tx);
    };

    // Fewer than 6 votes for every payee: nothing is required.
    {
        CMasternodeBlockPayees payees(nHeight);
        // Seven votes in total, but no single payee reaches 6. The threshold applies per payee and
        // not to the sum.
        payees.AddPayee(payeeA, 5);
        payees.AddPayee(payeeB, 2);
        EXPECT_TRUE(payees.IsTransactionValid(Paying({})));
    }

    // A with 7 votes, B with 6 (added in two steps), C with 3.
    CMasternodeBlockPayees payees(nHeight);
    payees.AddPayee(payeeA, 7);
    payees.AddPayee(payeeB, 4);
    payees.AddPayee(payeeC, 3);
    // B already has an entry, so its count grows from 4 to 6 and no fourth entry appears. It stays
    // at index 1.
    payees.AddPayee(payeeB, 2);
    ASSERT_EQ(3u, payees.vecPayments.size());
    EXPECT_EQ(6, payees.vecPayments[1].nVoteCount);

    // It is enough to pay one payee of 6 or more votes at least the required amount, so B passes
    // although A leads. An output that pays too little does not spoil a later one that pays in
    // full.
    const struct {
        const char* pszCase;
        std::vector<CTxOut> vout;
        bool fValid;
    } cases[] = {
        {"B paid in full", {CTxOut(nRequired, payeeB)}, true},
        {"A paid more", {CTxOut(nRequired + 1, payeeA)}, true},
        {"A paid one quib short", {CTxOut(nRequired - 1, payeeA)}, false},
        {"only C, of 3 votes", {CTxOut(nRequired, payeeC)}, false},
        {"nobody", {}, false},
        {"A short, then A in full", {CTxOut(1, payeeA), CTxOut(nRequired, payeeA)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        EXPECT_EQ(c.fValid, payees.IsTransactionValid(Paying(c.vout)));
    }

    // The refusal names the drift of A and both payees of 6 or more votes, joined by a bare comma.
    const std::string strLog = CaptureLog([&] { payees.IsTransactionValid(Paying({CTxOut(nRequired - 1, payeeA)})); });
    EXPECT_NE(std::string::npos, strLog.find("Masternode payment is out of drift range. Paid=0.69999999 Min=0.70"));
    EXPECT_NE(std::string::npos, strLog.find("Missing required payment of 0.70 to " + AddressOf(payeeA) + "," +
                                             AddressOf(payeeB) + "\n"));

    // The leading payee; on a tie the one voted for first.
    CScript payee;
    EXPECT_TRUE(payees.GetPayee(payee));
    EXPECT_EQ(payeeA, payee);
    // B now has 7 votes as well, level with A.
    payees.AddPayee(payeeB, 1);
    EXPECT_TRUE(payees.GetPayee(payee));
    EXPECT_EQ(payeeA, payee);
    EXPECT_FALSE(CMasternodeBlockPayees(nHeight).GetPayee(payee));

    // Payees below the threshold are listed too, in order of first vote, and here the separator is
    // a comma and a space.
    EXPECT_EQ(AddressOf(payeeA) + ":7, " + AddressOf(payeeB) + ":7, " + AddressOf(payeeC) + ":3",
              payees.GetRequiredPaymentsString());
    EXPECT_EQ("Unknown", CMasternodeBlockPayees(nHeight).GetRequiredPaymentsString());
    EXPECT_EQ("Unknown", masternodePayments.GetRequiredPaymentsString(nHeight));
    EXPECT_EQ("Unknown", GetRequiredPaymentsString(nHeight));
}

TEST_F(masternode_payments_tests, wrong_payee_is_refused_only_while_enforced)
{
    LOCK(cs_main);
    const CScript payee = NewPayee();
    const CScript other = NewPayee();
    // The height decides where the payment is looked for: in the first transaction at 3000, in the
    // second at 5001.
    const int nWork = 3000, nStake = 5001;
    // 6 votes are the fewest that make a payee required; with 5 every block would pass.
    SetTally(nWork, {{payee, 6}});
    SetTally(nStake, {{payee, 6}});

    // Each inner list becomes the outputs of one transaction, so {{}, {x}} is a coinbase without
    // outputs followed by a coin stake paying x.
    auto Block = [](const std::vector<std::vector<CTxOut>>& vtx) {
        CBlock block;
        for (const auto& vout : vtx) {
            CMutableTransaction tx;
            tx.vout = vout;
            block.vtx.push_back(CTransaction(tx));
        }
        return block;
    };
    const CAmount nStakeRequired = 70000000;
    const struct {
        const char* pszCase;
        int nHeight;
        CBlock block;
        bool fValid;
    } cases[] = {
        {"work block paying the payee", nWork, Block({{CTxOut(0, payee)}}), true},
        {"work block paying another", nWork, Block({{CTxOut(0, other)}}), false},
        {"stake block paying the payee", nStake, Block({{}, {CTxOut(nStakeRequired, payee)}}), true},
        {"stake block paying the payee in its coinbase", nStake, Block({{CTxOut(nStakeRequired, payee)}}), false},
        {"block without transactions", nStake, CBlock(), false},
    };

    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    for (bool fEnforced : {false, true}) {
        // A value of 0 switches enforcement on.
        SetSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, fEnforced ? 0 : -1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pszCase) + (fEnforced ? ", enforced" : ", not enforced"));
            std::string strLog;
            bool fResult = false;
            strLog = CaptureLog([&] { fResult = IsBlockPayeeValid(c.block, c.nHeight); });
            // Without enforcement a wrong payee is still detected and logged, but the block is
            // accepted.
            EXPECT_EQ(c.fValid || !fEnforced, fResult);
            if (!c.fValid) {
                EXPECT_NE(std::string::npos, strLog.find("Invalid mn payment detected"));
                EXPECT_EQ(!fEnforced, strLog.find("Masternode payment enforcement is disabled, accepting block") !=
                                          std::string::npos);
            }
        }
    }

    // Not synced: no payee is looked at, enforced or not.
    masternodeSync.Reset();
    // Enforcement is still on from the last pass of the loop, and this block was refused there.
    EXPECT_TRUE(IsBlockPayeeValid(cases[1].block, nWork));
}

TEST_F(masternode_payments_tests, old_votes_and_tallies_are_cleaned_by_the_list_size)
{
    LOCK(cs_main);
    const int nTip = 10000;
    SetTipHeight(nTip);
    const CScript payee = NewPayee();
    // The outpoint index n keeps votes for one height apart: the hash used as key covers outpoint,
    // height and payee, so the same n and height would overwrite the earlier vote.
    auto AddVote = [&](int nHeight, uint32_t n) {
        CMasternodePaymentWinner winner(CTxIn(COutPoint(uint256(std::string("77")), n)));
        winner.nHeight = nHeight;
        winner.payee = payee;
        LOCK2(masternodePayments.cs_mapMasternodePayeeVotes, masternodePayments.cs_mapMasternodeBlocks);
        masternodePayments.mapMasternodePayeeVotes[winner.GetHash()] = winner;
        // The subscript creates a default tally when there is none, so its height has to be filled
        // in.
        masternodePayments.mapMasternodeBlocks[nHeight].nHeight = nHeight;
        masternodePayments.mapMasternodeBlocks[nHeight].AddPayee(payee, 1);
    };
    auto Kept = [](int nHeight) {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        // Uses count because a subscript would create the entry it is asked about.
        return masternodePayments.mapMasternodeBlocks.count(nHeight) > 0;
    };

    // An empty store returns the start values of the search for a minimum and a maximum, not an
    // error.
    EXPECT_EQ(2147483647, masternodePayments.GetOldestBlock());
    EXPECT_EQ(0, masternodePayments.GetNewestBlock());

    // Few masternodes: the limit is 1000 blocks. The whole tally goes with its first old vote.
    for (int nBelow : {1001, 1000, 999})
        for (uint32_t n = 0; n < 2; n++)
            AddVote(nTip - nBelow, n);
    EXPECT_EQ(nTip - 1001, masternodePayments.GetOldestBlock());
    EXPECT_EQ(nTip - 999, masternodePayments.GetNewestBlock());
    masternodePayments.CleanPaymentList();
    EXPECT_FALSE(Kept(nTip - 1001));
    EXPECT_TRUE(Kept(nTip - 1000));
    EXPECT_EQ("Votes: 4, Blocks: 2", masternodePayments.ToString());

    // Heights from a file or a peer can lie anywhere: the distance to the tip does not wrap around.
    AddVote(std::numeric_limits<int>::min(), 0);
    masternodePayments.CleanPaymentList();
    EXPECT_FALSE(Kept(std::numeric_limits<int>::min()));
    EXPECT_EQ("Votes: 4, Blocks: 2", masternodePayments.ToString());

    // 2000 masternodes listed (enabled or not): the limit is 2500.
    for (uint32_t i = 0; i < 2000; i++) {
        CMasternode mn;
        // Entries are put straight into the list, each with its own outpoint.
        mn.vin = CTxIn(COutPoint(uint256(std::string("88")), i));
        {
            LOCK(mnodeman.cs);
            mnodeman.vEntries.push_back(mn);
        }
    }
    // Heights 7499 and 7500 would both be too old under the limit of 1000. With 2000 entries the
    // limit is a quarter above their number, so a distance of 2500 is kept.
    AddVote(nTip - 2501, 0);
    AddVote(nTip - 2500, 0);
    masternodePayments.CleanPaymentList();
    EXPECT_FALSE(Kept(nTip - 2501));
    EXPECT_TRUE(Kept(nTip - 2500));
    EXPECT_TRUE(Kept(nTip - 1000));
}

TEST(masternode_payment_vote_tests, hash_and_signed_text_known_answers)
{
    std::vector<unsigned char> vchHash(32);
    // The bytes run from a0 to bf without a repeat, and the index below has four different bytes
    // too, so a reversed or shifted field changes the result.
    for (size_t i = 0; i < vchHash.size(); i++)
        vchHash[i] = (unsigned char)(0xa0 + i);
    CMasternodePaymentWinner winner(CTxIn(COutPoint(uint256(vchHash), 0x01020304), CScript() << OP_TRUE, 7));
    winner.nHeight = 0x00012345;
    winner.payee = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x11) << OP_EQUALVERIFY
                             << OP_CHECKSIG;
    winner.vchSig = {1, 2, 3};

    // payee (compact size, bytes), height, outpoint hash, index, all little-endian.
    std::vector<unsigned char> vch;
    // The script is 25 bytes long: two opcodes, a length byte, 20 bytes of hash and two more
    // opcodes. Sizes under 253 take a single byte.
    vch.push_back(25);
    vch.insert(vch.end(), winner.payee.begin(), winner.payee.end());
    for (unsigned char b : {0x45, 0x23, 0x01, 0x00})
        vch.push_back(b);
    vch.insert(vch.end(), vchHash.begin(), vchHash.end());
    for (unsigned char b : {0x04, 0x03, 0x02, 0x01})
        vch.push_back(b);
    EXPECT_EQ(Hash(vch.begin(), vch.end()), winner.GetHash());

    // Neither signature, input script nor sequence are covered.
    CMasternodePaymentWinner resigned = winner;
    // Two votes that differ just in these fields get the same hash and so share one place in the
    // vote map.
    resigned.vchSig = {9};
    resigned.vin.scriptSig = CScript();
    resigned.vin.nSequence = 0xffffffff;
    EXPECT_EQ(winner.GetHash(), resigned.GetHash());

    // 0x01020304 is 16909060 and 0x12345 is 74565. Index, height and script follow each other
    // without a separator. Signer and checker must build the same text to the byte, so adding a
    // space would make existing signatures fail.
    EXPECT_EQ(uint256(vchHash).ToString() + "-16909060" + "74565" + "OP_DUP OP_HASH160 " + std::string(40, '1') +
                  " OP_EQUALVERIFY OP_CHECKSIG",
              winner.GetSignatureMessage());

    // The "mnw" form: the input, the height, the payee, the signature.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << winner;
    std::vector<unsigned char> vchWire(vchHash);
    // Outpoint index, script length 1, OP_TRUE (0x51), sequence 7, then the height. The input
    // comes first here, while the hash starts with the payee.
    for (unsigned char b : {0x04, 0x03, 0x02, 0x01, 0x01, 0x51, 0x07, 0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00})
        vchWire.push_back(b);
    vchWire.push_back(25);
    vchWire.insert(vchWire.end(), winner.payee.begin(), winner.payee.end());
    for (unsigned char b : {0x03, 0x01, 0x02, 0x03})
        vchWire.push_back(b);
    EXPECT_EQ(HexStr(vchWire), HexStr(ss.begin(), ss.end()));

    // A default vote: a null input, height 0, no payee, no signature.
    const CMasternodePaymentWinner empty;
    EXPECT_TRUE(empty.vin.prevout.IsNull());
    EXPECT_EQ(0xffffffffu, empty.vin.nSequence);
    EXPECT_EQ(0, empty.nHeight);
    EXPECT_TRUE(empty.payee.empty() && empty.vchSig.empty());
}

// ---- The cache file ----

namespace fs = boost::filesystem;

class masternode_payment_file_tests : public ::testing::Test
{
protected:
    fs::path pathDir;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The random part of the name keeps test runs at the same time out of each other's files.
        pathDir = fs::temp_directory_path() / fs::unique_path("tolva_mnpay_%%%%-%%%%");
        fs::create_directories(pathDir);
        mapArgs["-datadir"] = pathDir.string();
        // GetDataDir remembers its path, so the cache is dropped after -datadir is set. TearDown
        // does the same after erasing the argument.
        ClearDatadirCache();
    }
    void TearDown() override
    {
        masternodePayments.Clear();
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::system::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(pathDir, ec);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    fs::path File() const { return GetDataDir() / "mnpayments.dat"; }

    std::string ReadAll() const
    {
        std::ifstream f(File().string(), std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void WriteAll(const std::string& str) const
    {
        std::ofstream f(File().string(), std::ios::binary | std::ios::trunc);
        f.write(str.data(), str.size());
    }

    /** Two votes for two heights and their tallies, in masternodePayments. */
    static void FillStore()
    {
        for (int i = 0; i < 2; i++) {
            CMasternodePaymentWinner winner(CTxIn(COutPoint(uint256(std::string("abcd")), i)));
            winner.nHeight = 500 + i;
            winner.payee = CScript() << OP_TRUE << i;
            winner.vchSig.assign(65, (unsigned char)i);
            LOCK2(masternodePayments.cs_mapMasternodePayeeVotes, masternodePayments.cs_mapMasternodeBlocks);
            masternodePayments.mapMasternodePayeeVotes[winner.GetHash()] = winner;
            // Starts from a new tally so that calling FillStore again gives the same store. Adding
            // to the old one would turn 3 votes into 6, and the dumps in the loop below would no
            // longer match the first file.
            masternodePayments.mapMasternodeBlocks[winner.nHeight] = CMasternodeBlockPayees(winner.nHeight);
            masternodePayments.mapMasternodeBlocks[winner.nHeight].AddPayee(winner.payee, 3 + i);
        }
    }

    // Serializes the store alone, without the magic text, network bytes and checksum around it in
    // the file.
    static std::string StoreBytes(const CMasternodePayments& store)
    {
        CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
        ss << store;
        return std::string(ss.begin(), ss.end());
    }
};

TEST_F(masternode_payment_file_tests, written_store_reads_back_and_shutdown_replaces_only_its_own_files)
{
    // Nothing there yet: the dump creates the file.
    FillStore();
    DumpMasternodePayments();
    const std::string strFile = ReadAll();

    // Layout: magic text, network message start, the store, SHA256d of all before.
    const std::string strMagic = "MasternodePayments";
    ASSERT_GT(strFile.size(), 1 + strMagic.size() + 4 + 32);
    EXPECT_EQ(std::string(1, (char)strMagic.size()) + strMagic, strFile.substr(0, 1 + strMagic.size()));
    EXPECT_EQ(std::string((const char*)Params().MessageStart(), 4), strFile.substr(1 + strMagic.size(), 4));
    // The store starts at offset 23 (1 + 18 + 4) and ends 32 bytes before the end of the file,
    // which leaves the file size less 55.
    EXPECT_EQ(StoreBytes(masternodePayments), strFile.substr(1 + strMagic.size() + 4, strFile.size() - 32 - 5 - strMagic.size()));
    const uint256 hash = Hash(strFile.begin(), strFile.end() - 32);
    EXPECT_EQ(std::string((const char*)hash.begin(), 32), strFile.substr(strFile.size() - 32));

    // Read back (a dry run: no chain to clean against) the store is the same.
    CMasternodePayments store;
    EXPECT_EQ(CACHE_READ_OK, CMasternodePaymentDB().Read(store, true));
    EXPECT_EQ(StoreBytes(masternodePayments), StoreBytes(store));
    EXPECT_EQ("Votes: 2, Blocks: 2", store.ToString());

    // What the dump does with a file that reads badly: replace the node's own damaged data,
    // keep a file of another kind or network.
    std::string strOtherMagic = strFile;
    // Offset 0 holds the length of the text, so offset 1 is its first letter.
    strOtherMagic[1] = 'm';
    {
        // The checksum is made to match again. Otherwise the read would stop at the checksum and
        // never report the magic text.
        const uint256 h = Hash(strOtherMagic.begin(), strOtherMagic.end() - 32);
        strOtherMagic.replace(strOtherMagic.size() - 32, 32, std::string((const char*)h.begin(), 32));
    }
    std::string strOtherNet = strFile;
    strOtherNet[1 + strMagic.size()] ^= 0x01;
    {
        const uint256 h = Hash(strOtherNet.begin(), strOtherNet.end() - 32);
        strOtherNet.replace(strOtherNet.size() - 32, 32, std::string((const char*)h.begin(), 32));
    }
    // The prefix fe announces a four byte size, here 4294967295, far beyond what deserialization
    // allows. The checksum added below is valid, so the failure comes from decoding the store.
    std::string strBadObject = strFile.substr(0, 1 + strMagic.size() + 4) + std::string("\xfe\xff\xff\xff\xff", 5);
    {
        const uint256 h = Hash(strBadObject.begin(), strBadObject.end());
        strBadObject += std::string((const char*)h.begin(), 32);
    }
    std::string strFlipped = strFile;
    // The checksum is left as it was, so it no longer matches.
    strFlipped[strFlipped.size() / 2] ^= 0x40;
    const struct {
        const char* pszCase;
        std::string strContent;
        int nResult;
        bool fReplaced;
    } cases[] = {
        {"torn to a few bytes", strFile.substr(0, 10), CACHE_READ_HASH_ERROR, true},
        {"a flipped byte", strFlipped, CACHE_READ_BAD_CHECKSUM, true},
        {"another magic text", strOtherMagic, CACHE_READ_BAD_MAGIC, true},
        {"another network", strOtherNet, CACHE_READ_BAD_NETWORK, true},
        {"an object that does not decode", strBadObject, CACHE_READ_BAD_FORMAT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        WriteAll(c.strContent);
        CMasternodePayments temp;
        FillStore();
        {
            LOCK(temp.cs_mapMasternodeBlocks);
            // A marker that shows whether a failed read touched the store it was given.
            temp.mapMasternodeBlocks[1] = CMasternodeBlockPayees(1);
        }
        EXPECT_EQ(c.nResult, CMasternodePaymentDB().Read(temp, true));
        // Only an object that fails to decode empties the store it was read into.
        EXPECT_EQ(c.nResult == CACHE_READ_BAD_FORMAT ? "Votes: 0, Blocks: 0" : "Votes: 0, Blocks: 1", temp.ToString());
        // The global store holds the same two votes and tallies as for the first dump, so a
        // rewritten file must equal strFile byte for byte.
        DumpMasternodePayments();
        EXPECT_EQ(c.fReplaced ? strFile : c.strContent, ReadAll());
        // Another kind's or network's file is kept under another name.
        const fs::path pathAside = File().string() + ".bad";
        const bool fForeign = c.nResult == CACHE_READ_BAD_MAGIC || c.nResult == CACHE_READ_BAD_NETWORK;
        EXPECT_EQ(fs::exists(pathAside), fForeign);
        if (fs::exists(pathAside)) {
            std::ifstream f(pathAside.string(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), c.strContent);
            f.close();
            // Removed so that the next case does not find the file set aside by this one.
            fs::remove(pathAside);
        }
    }
    fs::remove(File());
    CMasternodePayments temp;
    EXPECT_EQ(CACHE_READ_FILE_MISSING, CMasternodePaymentDB().Read(temp, true));
}

} // namespace
