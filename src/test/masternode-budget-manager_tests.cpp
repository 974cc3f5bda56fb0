// The budget manager on a harness chain: fee transactions mined on the regression-test network,
// the budget rules evaluated with the test network's parameters (the only network whose total
// budget is not 0), the allotment, the superblock payee rules and the automatic vote.

#include "masternode-budget.h"

#include "activemasternode.h"
#include "base58.h"
#include "blockcheck.h"
#include "cachefile.h"
#include "hash.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "rpcmasternode-budget.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "veilmix.h"
#include "masternode_fixture.h"
#include "msg_peer.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Builds a pay-to-public-key-hash script whose 20 hash bytes are all c. No key is known for it,
// which is fine because such outputs serve as payees or change and are not spent here. Different
// values of c give payees that a failed comparison can tell apart, such as 0xa1, 0xb1 and 0xc1 in
// the superblock test.
CScript KeyHashScript(unsigned char c)
{
    return CScript() << OP_DUP << OP_HASH160 << Bytes(20, c) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// The output by which a fee transaction names the object it pays for: OP_RETURN followed by the 32
// hash bytes in one push. The fee check searches the outputs for this script, so the byte order
// must stay that of ToByteVector.
CScript Commitment(const uint256& hash)
{
    return CScript() << OP_RETURN << ToByteVector(hash);
}

// Joins two networks in one process. Blocks are mined with the regression-test parameters, while
// most tests select the test network so that the budget rules see a total above 0. The budget, the
// masternode list and the sync stage are globals, so each test starts from whatever the fixtures
// put there.
class budget_manager_tests : public CMasternodeChainFixture
{
protected:
    // Unspent outputs of one premine transaction. FeeTx takes them from the back and removes them,
    // so a test can make at most 30 fee transactions.
    std::vector<COutPoint> vCoins;
    // Read when the fixture object is built, before SetUp and the test body run, so TearDown can
    // put back the mode that a test such as the automatic vote replaces.
    const std::string strBudgetModeBefore = strBudgetMode;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        // Coins the fee transactions spend, each paying a script that needs no signature.
        const CTransaction tx = SpendPremine(std::vector<CTxOut>(30, CTxOut(1000 * COIN, CChainHarness::CoinbaseScript())));
        // Output i of the transaction is coin i, because all 30 outputs were created by the same
        // call in order.
        for (uint32_t i = 0; i < 30; i++)
            vCoins.push_back(COutPoint(tx.GetHash(), i));
    }
    void TearDown() override
    {
        // The network goes back to the one the harness chain was built on before anything is
        // dismantled. The masternode flag, key, input and mode are process-wide, so a value left
        // behind would make the next test act as a masternode. The base fixture comes last because
        // the steps above still belong to the running chain.
        SelectParams(CBaseChainParams::REGTEST);
        budget.Clear();
        fMasterNode = false;
        strMasterNodePrivKey.clear();
        activeMasternode.keyMasternode = CKey();
        strBudgetMode = strBudgetModeBefore;
        activeMasternode.vin = CTxIn();
        CMasternodeChainFixture::TearDown();
    }

    /** A fee transaction committing nFee to hash, with a key-hash change output and the extra outputs. */
    CMutableTransaction FeeTx(const uint256& hash, CAmount nFee = 50 * COIN, std::vector<CTxOut> vExtra = {})
    {
        // This is an EXPECT because GoogleTest's ASSERT macros can only be used in functions that
        // return void, and this one returns the transaction.
        EXPECT_FALSE(vCoins.empty());
        // Each call spends another coin, and that input is what makes the transaction id unique.
        // In fee_transaction_test the good and the young fee have identical outputs for the same
        // hash and would otherwise be one transaction.
        CMutableTransaction tx = PayFrom(vCoins.back(), {CTxOut(nFee, Commitment(hash)), CTxOut(COIN, KeyHashScript(0x42))});
        vCoins.pop_back();
        // Outputs can still be added after the input was filled in, because the coins need no
        // signature that would cover them. For the same reason a caller may change nLockTime
        // afterwards. Both must happen before the transaction id is taken.
        tx.vout.insert(tx.vout.end(), vExtra.begin(), vExtra.end());
        return tx;
    }
    /** Mines blocks on the regression-test network, whatever network the budget rules use now. */
    void Mine(int nBlocks, const std::vector<CMutableTransaction>& txs = {})
    {
        // The caller's network is remembered and selected again at the end, so a test can stay on
        // the test network and call Mine at any point without its later budget checks changing
        // rules.
        const CBaseChainParams::Network network = Params().NetworkID();
        SelectParams(CBaseChainParams::REGTEST);
        // Late in a cycle only the block value is accepted.
        harness->fPayBlockValue = true;
        for (int i = 0; i < nBlocks; i++) {
            // The transactions go into the first block only, so after Mine(n, txs) they have
            // exactly n confirmations, their own block counting as one. Mine(6, vFees) therefore
            // gives a fee the 6 confirmations the budget rules ask for.
            CBlock block = harness->CreateBlock(i == 0 ? txs : std::vector<CMutableTransaction>());
            CValidationState state;
            ASSERT_TRUE(harness->ProcessBlock(block, &state));
            // The lock lasts for the rest of this loop pass only and is released before the next
            // block is created.
            LOCK(cs_main);
            // ProcessBlock returning true does not by itself show that the block was connected, so
            // the new tip is compared with it. A block refused late, for example for its payee,
            // shows up here with its reason and height.
            ASSERT_EQ(block.GetHash(), chainActive.Tip()->GetBlockHash()) << state.GetReason() << " at " << chainActive.Height();
        }
        SelectParams(network);
    }
    void MineTo(int nHeight)
    {
        int nTip;
        {
            // The height is read in its own scope, so cs_main is released before mining starts. A
            // target equal to the tip mines nothing, and a target below it fails the test, since
            // blocks are not taken back.
            LOCK(cs_main);
            nTip = chainActive.Height();
        }
        ASSERT_LE(nTip, nHeight);
        Mine(nHeight - nTip);
    }
    /** Replaces the masternode list by n enabled entries. */
    static void ListMasternodes(int n)
    {
        // The list is emptied first, so afterwards it holds exactly the outputs 0 to n-1 of one
        // made-up transaction. Calling this with 3 after 10 keeps voters 0 to 2 listed and turns
        // voters 3 to 9 into strangers whose proposal votes stop counting.
        mnodeman.Clear();
        for (int i = 0; i < n; i++) {
            CMasternode mn;
            mn.vin = CTxIn(COutPoint(uint256(std::string("5e")), (uint32_t)i));
            // The collateral output does not exist on the harness chain, so the entry has to be
            // exempt from the input check. The current protocol version and the ping dated NOW are
            // what let it count as enabled.
            mn.fSkipInputCheck = true;
            mn.nProtocolVersion = PROTOCOL_VERSION;
            mn.lastPing = PingAt(mn.vin, NOW);
            ASSERT_TRUE(mnodeman.Add(mn));
        }
        // The tests reason in fractions of the enabled count, a tenth or a twentieth, so a list
        // with an entry that is not enabled would shift every threshold. The count is checked here
        // rather than in each test.
        ASSERT_EQ(n, mnodeman.CountEnabled(ActiveProtocol()));
    }
    // Must name the same output as entry i of ListMasternodes, because a vote is matched to its
    // masternode by this input. An index beyond the list gives an unlisted voter.
    static CTxIn Voter(int i) { return CTxIn(COutPoint(uint256(std::string("5e")), (uint32_t)i)); }

    /** A proposal of one payment in the cycle starting at 144, its fee transaction made (not mined). */
    CBudgetProposalBroadcast Proposal(const std::string& strName, CAmount nAmount, std::vector<CMutableTransaction>& vFees)
    {
        // The payee follows from the first letter of the name, so proposals with different
        // initials pay different scripts. The name must not be empty, because its first character
        // is read.
        CBudgetProposalBroadcast prop(strName, "https://tolva.example/" + strName, 1, KeyHashScript((unsigned char)strName[0]),
                                      nAmount, 144, uint256());
        // The fee commits to the proposal's hash, and the fee's id is then stored in the proposal.
        // This works only because the hash does not cover nFeeTxHash; otherwise setting it would
        // break the commitment. The caller has to mine vFees before the proposal can pass its fee
        // check.
        vFees.push_back(FeeTx(prop.GetHash()));
        prop.nFeeTxHash = vFees.back().GetHash();
        return prop;
    }
    // Writes the votes straight into the stored proposal, past the signature and time rules and
    // without touching the seen votes. The map is keyed by the hash of the voter's output, so a
    // repeated voter replaces its earlier vote. AddYesVotes(h, 0, 5) adds voters 0 to 4; they
    // count only while those are listed.
    static void AddYesVotes(const uint256& hashProp, int nFirst, int nCount)
    {
        LOCK(budget.cs);
        CBudgetProposal* pprop = budget.FindProposal(hashProp);
        ASSERT_TRUE(pprop != nullptr);
        for (int i = nFirst; i < nFirst + nCount; i++) {
            CBudgetVote vote(Voter(i), hashProp, VOTE_YES);
            pprop->mapVotes[vote.vin.prevout.GetHash()] = vote;
        }
    }
    // Sets the exact number of votes, dropping the earlier ones, so a test can move a count down
    // as well as up. The voters are outputs of another made-up transaction than the listed
    // masternodes use, so the count does not depend on ListMasternodes, which then moves only the
    // thresholds.
    static void SetFinalVotes(const uint256& hashBudget, int nCount)
    {
        LOCK(budget.cs);
        CFinalizedBudget* pfb = budget.FindFinalizedBudget(hashBudget);
        ASSERT_TRUE(pfb != nullptr);
        pfb->mapVotes.clear();
        for (int i = 0; i < nCount; i++) {
            CFinalizedBudgetVote vote(CTxIn(COutPoint(uint256(std::string("f0")), (uint32_t)i)), hashBudget);
            pfb->mapVotes[vote.vin.prevout.GetHash()] = vote;
        }
    }
    // Turns a selection into hashes so that its content and its order can be compared with one
    // expected list, independent of where the manager keeps the objects.
    static std::vector<uint256> Hashes(const std::vector<CBudgetProposal*>& v)
    {
        std::vector<uint256> vHashes;
        for (const CBudgetProposal* p : v)
            vHashes.push_back(p->GetHash());
        return vHashes;
    }
};

TEST_F(budget_manager_tests, fee_transaction_test)
{
    const uint256 hash(std::string("c0mm17"));
    // Five fees for the same hash, each differing from the good one in a single respect: one unit
    // too little, an extra pay-to-script-hash output, a lock time, or too few confirmations. A
    // refusal can therefore be traced to that one difference.
    const CMutableTransaction txGood = FeeTx(hash);
    const CMutableTransaction txShort = FeeTx(hash, 50 * COIN - 1);
    const CMutableTransaction txScriptHash = FeeTx(hash, 50 * COIN, {CTxOut(COIN, CScript() << OP_HASH160 << Bytes(20, 9) << OP_EQUAL)});
    CMutableTransaction txLockTime = FeeTx(hash);
    txLockTime.nLockTime = 1;
    const CMutableTransaction txYoung = FeeTx(hash);
    // The first four are mined in the first of 4 blocks and 3 more follow, which gives them 7
    // confirmations. The young fee is in the first of the last 3 blocks and has 3.
    Mine(4, {txGood, txShort, txScriptHash, txLockTime});
    Mine(3, {txYoung});
    int64_t nBlockTime;
    {
        LOCK(cs_main);
        // With the tip at height H, the block at H - 6 has 7 confirmations counting itself, so
        // this is the block of the first four fees. The fee check must report this block's time,
        // not that of the tip.
        nBlockTime = chainActive[chainActive.Height() - 6]->GetBlockTime();
    }

    std::string strError;
    int64_t nTime = 0;
    // Starts at a value that no confirmation count can have, so the check below proves that the
    // function wrote it.
    int nConf = -1;
    EXPECT_TRUE(IsBudgetCollateralValid(txGood.GetHash(), hash, strError, nTime, nConf));
    EXPECT_EQ(7, nConf);
    EXPECT_EQ(nBlockTime, nTime);
    // Committing to another hash.
    EXPECT_FALSE(IsBudgetCollateralValid(txGood.GetHash(), uint256(5), strError, nTime, nConf));
    // Only the start of the message is compared, because a description of the transaction follows.
    EXPECT_EQ(0u, strError.find("Couldn't find opReturn " + uint256(5).ToString() + " in "));

    // One unit below 50 coins is reported as if the commitment were absent: an output counts only
    // when both its script and its amount are right.
    EXPECT_FALSE(IsBudgetCollateralValid(txShort.GetHash(), hash, strError, nTime, nConf));
    EXPECT_EQ(0u, strError.find("Couldn't find opReturn ")) << strError;
    // The commitment is correct here, but another output of an unexpected kind refuses the whole
    // transaction. The key-hash change output in the good fee passes.
    EXPECT_FALSE(IsBudgetCollateralValid(txScriptHash.GetHash(), hash, strError, nTime, nConf));
    EXPECT_EQ(0u, strError.find("Invalid Script ")) << strError;
    // A marker to show that this refusal gives no message. Callers cannot rely on strError being
    // set after every failure.
    strError = "untouched";
    EXPECT_FALSE(IsBudgetCollateralValid(txLockTime.GetHash(), hash, strError, nTime, nConf));
    EXPECT_EQ("untouched", strError);

    // Reset because the earlier calls filled it in. Only then does the non-zero check below prove
    // that a fee with too few confirmations still gets its block time.
    nTime = 0;
    EXPECT_FALSE(IsBudgetCollateralValid(txYoung.GetHash(), hash, strError, nTime, nConf));
    EXPECT_EQ("Collateral requires at least 6 confirmations - 3 confirmations", strError);
    EXPECT_EQ(3, nConf);
    EXPECT_NE(0, nTime); // dated all the same

    const uint256 hashMissing(std::string("404"));
    EXPECT_FALSE(IsBudgetCollateralValid(hashMissing, hash, strError, nTime, nConf));
    EXPECT_EQ("Can't find collateral tx " + hashMissing.ToString(), strError);
}

TEST_F(budget_manager_tests, proposals_are_over_the_maximum_on_the_regression_test_network)
{
    std::vector<CMutableTransaction> vFees;
    CBudgetProposalBroadcast prop = Proposal("alpha", 100 * COIN, vFees);
    // Six blocks are just enough for the fee to be accepted, so the refusal below comes from the
    // amount alone.
    Mine(6, vFees);

    std::string strError;
    EXPECT_FALSE(prop.IsValid(strError));
    EXPECT_EQ("Payment more than max", strError);
    EXPECT_FALSE(budget.AddProposal(prop));
    EXPECT_TRUE(budget.GetBudget().empty());

    SelectParams(CBaseChainParams::TESTNET);
    // The total for the cycle starting at 144 on the test network. It is the bound behind the
    // amounts in the later tests: 5000 and 2000 fit together, 8000 is too much even alone.
    EXPECT_EQ(7300 * COIN, budget.GetTotalBudget(144));
    EXPECT_TRUE(budget.AddProposal(prop));
    EXPECT_FALSE(budget.AddProposal(prop)); // already there
    {
        LOCK(budget.cs);
        CBudgetProposal* pprop = budget.FindProposal("alpha");
        ASSERT_TRUE(pprop != nullptr);
        EXPECT_EQ(pprop, budget.FindProposal(prop.GetHash()));
        EXPECT_NE(0, pprop->nTime); // dated by the fee test
        // A lookup by name needs the whole name; a beginning of it finds nothing.
        EXPECT_TRUE(budget.FindProposal("alph") == nullptr);
    }
    // The seen count stays 0 because AddProposal does not record what it stores. The message and
    // command paths do that themselves, so a test calling AddProposal directly sees stored but
    // unseen proposals.
    EXPECT_EQ("Proposals: 1, Budgets: 0, Seen Budgets: 0, Seen Budget Votes: 0, Seen Final Budgets: 0, Seen Final Budget Votes: 0",
              budget.ToString());

    // Read back at start-up, the contents are re-validated (and so dated again) on this network.
    CBudgetDB db;
    // The manager is cleared between writing and reading, so that a proposal found afterwards can
    // only have come from the file.
    ASSERT_TRUE(db.Write(budget));
    budget.Clear();
    ASSERT_EQ(CACHE_READ_OK, db.Read(budget));
    {
        LOCK(budget.cs);
        ASSERT_TRUE(budget.FindProposal(prop.GetHash()) != nullptr);
        EXPECT_TRUE(budget.FindProposal(prop.GetHash())->fValid);
    }

    // Re-validated on the regression-test network, it stays stored but invalid and is not paid.
    SelectParams(CBaseChainParams::REGTEST);
    // The upkeep judges stored proposals again by the rules of the network selected now. Validity
    // is therefore not fixed when a proposal is added, and the flag can turn both ways, as the
    // last lines of this test show.
    budget.CheckAndRemove();
    {
        LOCK(budget.cs);
        EXPECT_FALSE(budget.FindProposal(prop.GetHash())->fValid);
    }
    // With one listed masternode a tenth rounds down to 0, so one yes vote is enough to qualify.
    // Only the invalid flag can then keep the proposal out, and the same vote gets it selected
    // once the test network is back.
    ListMasternodes(1);
    AddYesVotes(prop.GetHash(), 0, 1);
    EXPECT_TRUE(budget.GetBudget().empty());
    SelectParams(CBaseChainParams::TESTNET);
    budget.CheckAndRemove();
    EXPECT_EQ(1u, budget.GetBudget().size());
}

TEST_F(budget_manager_tests, allotment_of_the_next_cycle)
{
    SelectParams(CBaseChainParams::TESTNET);
    ListMasternodes(10); // a proposal needs more than one net yes vote
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast big = Proposal("big", 5000 * COIN, vFees);
    const CBudgetProposalBroadcast mid = Proposal("mid", 4000 * COIN, vFees);
    const CBudgetProposalBroadcast small = Proposal("small", 2000 * COIN, vFees);
    const CBudgetProposalBroadcast weak = Proposal("weak", 10 * COIN, vFees);
    Mine(6, vFees);
    for (const CBudgetProposalBroadcast& prop : {big, mid, small, weak}) {
        CBudgetProposalBroadcast copy(prop);
        ASSERT_TRUE(budget.AddProposal(copy)) << prop.strName;
    }
    // The yes counts 5, 4, 3 and 1 fix the order in which the budget is handed out. After big
    // takes 5000 of 7300, 2300 are left; mid asks for 4000 and is passed over; small still gets
    // its 2000. The walk goes on after a proposal that does not fit.
    AddYesVotes(big.GetHash(), 0, 5);
    AddYesVotes(mid.GetHash(), 0, 4);
    AddYesVotes(small.GetHash(), 0, 3);
    AddYesVotes(weak.GetHash(), 0, 1); // one is not more than a tenth of ten

    // 5000 and 2000 fit in 7300; 4000 does not and gets nothing.
    {
        LOCK(budget.cs);
        // Marker values from an imaginary earlier run. They separate the two ways of getting
        // nothing: mid qualifies but does not fit and is reset to 0, while weak does not qualify
        // and its 77 is not touched.
        budget.FindProposal(mid.GetHash())->SetAllotted(123);
        budget.FindProposal(weak.GetHash())->SetAllotted(77);
    }
    std::vector<CBudgetProposal*> vBudget = budget.GetBudget();
    EXPECT_EQ((std::vector<uint256>{big.GetHash(), small.GetHash()}), Hashes(vBudget));
    {
        LOCK(budget.cs);
        EXPECT_EQ(5000 * COIN, budget.FindProposal(big.GetHash())->GetAllotted());
        EXPECT_EQ(0, budget.FindProposal(mid.GetHash())->GetAllotted());
        EXPECT_EQ(2000 * COIN, budget.FindProposal(small.GetHash())->GetAllotted());
        EXPECT_EQ(77, budget.FindProposal(weak.GetHash())->GetAllotted()); // not qualified: left as it was
    }

    // Votes of masternodes that left the list stop counting: with three listed, big, mid and
    // small have three valid yes votes each, and the tie goes to the greater fee hash.
    ListMasternodes(3);
    vBudget = budget.GetBudget();
    // Guards the uses of the first and last element below.
    ASSERT_FALSE(vBudget.empty());
    uint256 hashFeeGreatest;
    // Which fee hash is greatest depends on the transaction ids, so the expected winner is worked
    // out here instead of being written down.
    for (const CBudgetProposalBroadcast* p : {&big, &mid, &small})
        if (p->nFeeTxHash > hashFeeGreatest) hashFeeGreatest = p->nFeeTxHash;
    EXPECT_EQ(hashFeeGreatest, vBudget[0]->nFeeTxHash);
    // Three listed masternodes make the tenth 0, so a single vote qualifies weak. Whichever of the
    // others wins the tie, at most 7000 of the 7300 coins are given out before it, so its 10 coins
    // fit and it comes last for its lower vote count.
    EXPECT_EQ(weak.GetHash(), vBudget.back()->GetHash()); // one vote, more than a tenth of three
    ListMasternodes(10);

    // A proposal whose fee block is less than five minutes old is not selected.
    {
        LOCK(budget.cs);
        // 299 seconds is one short of the five minutes, 301 one past them. While big is held back,
        // mid and small together need 6000 and both fit; as soon as big is old enough it pushes
        // mid out again.
        budget.FindProposal(big.GetHash())->nTime = GetTime() - 299;
    }
    EXPECT_EQ((std::vector<uint256>{mid.GetHash(), small.GetHash()}), Hashes(budget.GetBudget()));
    {
        LOCK(budget.cs);
        budget.FindProposal(big.GetHash())->nTime = GetTime() - 301;
    }
    EXPECT_EQ((std::vector<uint256>{big.GetHash(), small.GetHash()}), Hashes(budget.GetBudget()));
}

TEST_F(budget_manager_tests, superblock_payee_filling_and_checking)
{
    SelectParams(CBaseChainParams::TESTNET);
    const CScript payA = KeyHashScript(0xa1), payB = KeyHashScript(0xb1), payC = KeyHashScript(0xc1);
    const uint256 hashP1(std::string("1111")), hashP2(std::string("2222")), hashP3(std::string("3333"));
    // The first budget has two payments and so covers blocks 144 and 145; the second has one and
    // covers 144 alone. They compete for 144, while 145 belongs to the first.
    CFinalizedBudgetBroadcast fbA("main", 144, {CTxBudgetPayment(hashP1, payA, 1000 * COIN), CTxBudgetPayment(hashP2, payB, 500 * COIN)},
                                  uint256());
    CFinalizedBudgetBroadcast fbB("other", 144, {CTxBudgetPayment(hashP3, payC, 700 * COIN)}, uint256());
    // Both fees are made before either id is stored in its budget, which is possible because the
    // budget hash leaves the fee id out.
    const CMutableTransaction feeA = FeeTx(fbA.GetHash()), feeB = FeeTx(fbB.GetHash());
    fbA.nFeeTxHash = feeA.GetHash();
    fbB.nFeeTxHash = feeB.GetHash();
    Mine(1, {feeA, feeB});
    // Block 143 as the tip makes 144 the next block, the one FillBlockPayee fills. This also gives
    // both fees far more confirmations than they need.
    MineTo(143);
    ASSERT_TRUE(budget.AddFinalizedBudget(fbA));
    ASSERT_TRUE(budget.AddFinalizedBudget(fbB));
    EXPECT_FALSE(budget.AddFinalizedBudget(fbB));
    const uint256 hashA = fbA.GetHash(), hashB = fbB.GetHash();
    // The manager goes through the budgets in hash order, and which of the two comes first is not
    // known beforehand. The tie and the list of required payments below depend on it.
    const bool fAFirst = hashA < hashB;

    CMutableTransaction txPaysA;
    // A payment may stand at a position other than the first; the empty output in front plays the
    // part of the first output of a block's paying transaction.
    txPaysA.vout = {CTxOut(0, CScript()), CTxOut(1000 * COIN, payA)};
    CMutableTransaction txPaysB;
    txPaysB.vout = {CTxOut(0, CScript()), CTxOut(700 * COIN, payC)};

    // 40 enabled: 2 votes are not more than a twentieth, but enough for the transaction check.
    ListMasternodes(40);
    // A twentieth of 40 is 2, and a budget needs more than that to make a payment block: 2 votes
    // fail and 3 pass. The transaction check compares budgets with each other instead, by a margin
    // of a tenth, here 4.
    SetFinalVotes(hashA, 2);
    SetFinalVotes(hashB, 0);
    EXPECT_FALSE(budget.IsBudgetPaymentBlock(144));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysA), 144));
    SetFinalVotes(hashA, 3);
    EXPECT_TRUE(budget.IsBudgetPaymentBlock(144));
    EXPECT_TRUE(budget.IsBudgetPaymentBlock(145));
    // Two payments starting at 144 end at 145, so 146 lies just past the last covered block, as
    // 143 lies just before the first.
    EXPECT_FALSE(budget.IsBudgetPaymentBlock(146)); // no budget covers it
    EXPECT_FALSE(budget.IsBudgetPaymentBlock(143));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysA), 144));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysB), 144)); // 0 votes: within a tenth (4) of 3
    EXPECT_FALSE(budget.IsTransactionValid(CTransaction(txPaysA), 145)); // the second payment is due there

    // Work block: the first output gets the block value of the tip height, the second the
    // payment, a third is dropped. Stake block: the payment is appended.
    CMutableTransaction txWork;
    // The amounts 1, 2 and 3 are markers that no rule would produce. Any of them surviving in the
    // first two outputs would show a slot that was not rewritten.
    txWork.vout = {CTxOut(1, CScript() << OP_TRUE), CTxOut(2, payB), CTxOut(3, payC)};
    budget.FillBlockPayee(txWork, 0, false);
    ASSERT_EQ(2u, txWork.vout.size());
    EXPECT_EQ(GetBlockValue(143), txWork.vout[0].nValue);
    EXPECT_EQ(CScript() << OP_TRUE, txWork.vout[0].scriptPubKey);
    EXPECT_EQ(CTxOut(1000 * COIN, payA), txWork.vout[1]);
    CMutableTransaction txStake;
    txStake.vout = {CTxOut(0, CScript()), CTxOut(5, payB)};
    budget.FillBlockPayee(txStake, 0, true);
    ASSERT_EQ(3u, txStake.vout.size());
    EXPECT_EQ(CTxOut(1000 * COIN, payA), txStake.vout[2]);
    // What the filling side produces must pass the checking side; otherwise the node would refuse
    // its own superblock.
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txWork), 144));

    // 100 enabled, 10 and 9 votes: either payment is accepted, the 10-vote one is filled in.
    ListMasternodes(100);
    // A tenth of 100 is 10 and the highest count is 10, so a budget needs more than 10 - 10 = 0
    // votes to have its payment accepted. With 9 votes the first budget is inside the margin, with
    // 0 votes it is not.
    SetFinalVotes(hashA, 9);
    SetFinalVotes(hashB, 10);
    EXPECT_TRUE(budget.IsBudgetPaymentBlock(144));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysA), 144));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysB), 144));
    CMutableTransaction txNone;
    // The amount of one budget with the payee of the other. Each half occurs in some budget, but a
    // payment has to match both in the same one.
    txNone.vout = {CTxOut(0, CScript()), CTxOut(1000 * COIN, payC)};
    EXPECT_FALSE(budget.IsTransactionValid(CTransaction(txNone), 144));
    SetFinalVotes(hashA, 0); // now a whole tenth behind
    EXPECT_FALSE(budget.IsTransactionValid(CTransaction(txPaysA), 144));
    EXPECT_TRUE(budget.IsTransactionValid(CTransaction(txPaysB), 144));
    CMutableTransaction txFill;
    // A work transaction with just one output: the payment takes the second place, so the
    // transaction grows instead of shrinking as above.
    txFill.vout.resize(1);
    budget.FillBlockPayee(txFill, 0, false);
    ASSERT_EQ(2u, txFill.vout.size());
    EXPECT_EQ(CTxOut(700 * COIN, payC), txFill.vout[1]);
    // Equal counts: the first in hash order wins.
    SetFinalVotes(hashA, 10);
    // Without outputs the appended payment becomes the first one, which leaves exactly the winner
    // of the tie to look at.
    CMutableTransaction txTie;
    budget.FillBlockPayee(txTie, 0, true);
    ASSERT_EQ(1u, txTie.vout.size());
    EXPECT_EQ(fAFirst ? CTxOut(1000 * COIN, payA) : CTxOut(700 * COIN, payC), txTie.vout[0]);

    // Fewer than 10 enabled: the tenth is 0 and every superblock transaction is refused.
    ListMasternodes(9);
    // A twentieth of 9 rounds down to 0, so 10 votes still make this a payment block. In the
    // transaction check the margin is also 0, and even the leading budget's 10 votes are not more
    // than 10 - 0.
    EXPECT_TRUE(budget.IsBudgetPaymentBlock(144));
    EXPECT_FALSE(budget.IsTransactionValid(CTransaction(txPaysA), 144));

    // The payments every covering budget asks for, whatever its votes.
    SetFinalVotes(hashA, 0);
    const std::string strA = hashP1.ToString(), strB = hashP3.ToString();
    // Both budgets are named although the first has no votes now, joined by a comma in hash order.
    // At 145 only the second payment of the first budget is left.
    EXPECT_EQ(fAFirst ? strA + "," + strB : strB + "," + strA, budget.GetRequiredPaymentsString(144));
    EXPECT_EQ(hashP2.ToString(), budget.GetRequiredPaymentsString(145));
    EXPECT_EQ("unknown-budget", budget.GetRequiredPaymentsString(146));

    // Sorted by votes for the budget commands.
    const std::vector<CFinalizedBudget*> vBudgets = budget.GetFinalizedBudgets();
    ASSERT_EQ(2u, vBudgets.size());
    // Ten votes against none put the second budget first, whatever the hash order says.
    EXPECT_EQ(hashB, vBudgets[0]->GetHash());

    // Without a tip nothing is filled in.
    {
        LOCK(cs_main);
        // The tip is taken away and put back under one hold of cs_main, so no other code sees the
        // chain without one. It must be restored before the scope ends, because the teardown still
        // works with the chain.
        CBlockIndex* pindexTip = chainActive.Tip();
        chainActive.SetTip(nullptr);
        CMutableTransaction txNoTip;
        txNoTip.vout = {CTxOut(9, CScript())};
        budget.FillBlockPayee(txNoTip, 0, false);
        // The marker 9 is still there, so even the block value was not written to the first
        // output.
        EXPECT_EQ(9, txNoTip.vout[0].nValue);
        chainActive.SetTip(pindexTip);
    }
}

TEST_F(budget_manager_tests, automatic_vote_for_the_own_selection)
{
    SelectParams(CBaseChainParams::TESTNET);
    ListMasternodes(10);
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast big = Proposal("big", 5000 * COIN, vFees);
    const CBudgetProposalBroadcast small = Proposal("small", 2000 * COIN, vFees);
    CFinalizedBudgetBroadcast fbExact("main", 144,
                                      {CTxBudgetPayment(big.GetHash(), big.payee, big.nAmount),
                                       CTxBudgetPayment(small.GetHash(), small.payee, small.nAmount)},
                                      uint256());
    CFinalizedBudgetBroadcast fbShort("main", 144, {CTxBudgetPayment(big.GetHash(), big.payee, big.nAmount)}, uint256());
    vFees.push_back(FeeTx(fbExact.GetHash()));
    fbExact.nFeeTxHash = vFees.back().GetHash();
    vFees.push_back(FeeTx(fbShort.GetHash()));
    fbShort.nFeeTxHash = vFees.back().GetHash();
    Mine(6, vFees);
    for (const CBudgetProposalBroadcast& prop : {big, small}) {
        CBudgetProposalBroadcast copy(prop);
        ASSERT_TRUE(budget.AddProposal(copy));
    }
    // With 10 listed masternodes a proposal needs more than one net yes vote, so 3 and 2 both
    // qualify, and 5000 plus 2000 fit into the 7300 of the network.
    AddYesVotes(big.GetHash(), 0, 3);
    AddYesVotes(small.GetHash(), 0, 2);
    ASSERT_TRUE(budget.AddFinalizedBudget(fbExact));
    ASSERT_TRUE(budget.AddFinalizedBudget(fbShort));

    // Not a masternode: nothing is decided.
    budget.CheckAndRemove();
    {
        LOCK(budget.cs);
        // The flag means that a decision was taken, not that a vote was cast. It has to stay unset
        // while the node is no masternode, so that it can still decide once it becomes one.
        EXPECT_FALSE(budget.FindFinalizedBudget(fbExact.GetHash())->fAutoDecided);
    }

    CKey key;
    key.MakeNewKey(true);
    fMasterNode = true;
    // As on a running masternode: the key parsed at start-up, its text already wiped.
    activeMasternode.keyMasternode = key;
    strMasterNodePrivKey.clear();
    strBudgetMode = "auto";
    // The node votes under its own input, and it must be a listed masternode for the vote to count
    // as valid.
    activeMasternode.vin = Voter(0);
    budget.CheckAndRemove();
    {
        LOCK(budget.cs);
        const CFinalizedBudget* pExact = budget.FindFinalizedBudget(fbExact.GetHash());
        const CFinalizedBudget* pShort = budget.FindFinalizedBudget(fbShort.GetHash());
        EXPECT_TRUE(pExact->fAutoDecided);
        EXPECT_TRUE(pShort->fAutoDecided); // decided against: length differs
        // An ASSERT because the vote is read from the start of the map just below.
        ASSERT_EQ(1, pExact->GetVoteCount());
        EXPECT_EQ(0, pShort->GetVoteCount());
        const CFinalizedBudgetVote& vote = pExact->mapVotes.begin()->second;
        EXPECT_EQ(Voter(0).prevout, vote.vin.prevout);
        // The node's own vote is also recorded among the seen votes, where it can be served to
        // other nodes.
        EXPECT_EQ(1u, budget.mapSeenFinalBudgetVotes.count(vote.GetHash()));
        CFinalizedBudgetVote check(vote);
        EXPECT_TRUE(check.SignatureValid(false)); // Voter(0) is listed
    }
    // Decided once: a later upkeep does not vote again.
    budget.CheckAndRemove();
    {
        LOCK(budget.cs);
        // Both counts are checked again: a second vote could show up in the budget or as a further
        // entry among the seen votes.
        EXPECT_EQ(1, budget.FindFinalizedBudget(fbExact.GetHash())->GetVoteCount());
        EXPECT_EQ(1u, budget.mapSeenFinalBudgetVotes.size());
    }
}

TEST_F(budget_manager_tests, votes_for_unknown_objects_become_orphans)
{
    RegisterNodeSignals(GetNodeSignals());
    // A minute past the tip, from a clock that stands still, so votes made here do not depend on
    // the real time.
    SetMockTime(harness->Tip()->GetBlockTime() + 60);
    std::unique_ptr<CScriptedPeer> peer(new CScriptedPeer("127.0.0.2", true));
    peer->Handshake();
    // Throws away what the handshake sent, so the requests counted below come from the votes
    // alone.
    peer->Take();

    const uint256 hashProp(std::string("0bad"));
    CBudgetVote vote(Voter(0), hashProp, VOTE_YES);
    std::string strError = "untouched";
    // During the masternode sync the vote is dropped without a word.
    EXPECT_FALSE(budget.UpdateProposal(vote, peer->pnode, strError));
    EXPECT_EQ("untouched", strError);
    // Set by hand, since no real sync runs here. From this stage on, an unknown object is reported
    // and not silently ignored.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    // Without a peer (the node's own vote) it only fails.
    EXPECT_FALSE(budget.UpdateProposal(vote, nullptr, strError));
    EXPECT_EQ("Proposal not found!", strError);
    {
        LOCK(budget.cs);
        EXPECT_TRUE(budget.mapOrphanBudgetVotes.empty());
    }

    // From a peer: parked as the proposal's orphan, and the proposal is asked for once.
    EXPECT_FALSE(budget.UpdateProposal(vote, peer->pnode, strError));
    // Same voter and same proposal with a later time. The second vote takes the place of the first
    // in the orphan map, and the proposal is not requested again.
    CBudgetVote later(vote);
    later.nTime += 10;
    EXPECT_FALSE(budget.UpdateProposal(later, peer->pnode, strError));
    peer->Pump(false, true);
    int nRequests = 0;
    for (const CSentMessage& msg : peer->Take()) {
        if (msg.strCommand != "mnvs") continue;
        nRequests++;
        uint256 hash;
        // The request carries the hash of the wanted object, so it must name the proposal and not
        // the vote.
        msg.Stream() >> hash;
        EXPECT_EQ(hashProp, hash);
    }
    EXPECT_EQ(1, nRequests);
    {
        LOCK(budget.cs);
        ASSERT_EQ(1u, budget.mapOrphanBudgetVotes.count(hashProp));
        EXPECT_EQ(later.nTime, budget.mapOrphanBudgetVotes[hashProp].nTime); // the latest replaces
        EXPECT_EQ(1u, askedForSourceProposalOrBudget.count(hashProp));
    }

    CFinalizedBudgetVote fvote(Voter(0), uint256(std::string("0bad2")));
    EXPECT_FALSE(budget.UpdateFinalizedBudget(fvote, peer->pnode, strError));
    EXPECT_EQ("Finalized Budget not found!", strError);

    // A full orphan map takes no vote for a further object and asks for nothing.
    {
        LOCK(budget.cs);
        // The entry for the unknown proposal is still in the map, so the loop adds one less than
        // the maximum. It stops on the map's size and not on i, which keeps this right if the
        // earlier part leaves a different number behind.
        for (uint32_t i = 0; budget.mapOrphanBudgetVotes.size() < MAX_BUDGET_ORPHAN_VOTES; i++)
            budget.mapOrphanBudgetVotes[uint256(1000000 + i)] = vote;
    }
    CBudgetVote extra(Voter(0), uint256(std::string("e1")), VOTE_NO);
    EXPECT_FALSE(budget.UpdateProposal(extra, peer->pnode, strError));
    {
        LOCK(budget.cs);
        EXPECT_EQ(0u, budget.mapOrphanBudgetVotes.count(extra.nProposalHash));
        // The request is skipped together with the vote: nothing may be marked as asked for when
        // the vote had no place, or a later attempt would find the proposal already requested.
        EXPECT_EQ(0u, askedForSourceProposalOrBudget.count(extra.nProposalHash));
        EXPECT_EQ(MAX_BUDGET_ORPHAN_VOTES, budget.mapOrphanBudgetVotes.size());
    }

    // A known proposal takes the vote by its time rules.
    SelectParams(CBaseChainParams::TESTNET);
    std::vector<CMutableTransaction> vFees;
    CBudgetProposalBroadcast prop = Proposal("known", 10 * COIN, vFees);
    Mine(6, vFees);
    ASSERT_TRUE(budget.AddProposal(prop));
    CBudgetVote known(Voter(0), prop.GetHash(), VOTE_YES);
    // The first vote of a masternode is taken at once. The same vote again has no time between it
    // and the stored one and is refused by the time rule.
    EXPECT_TRUE(budget.UpdateProposal(known, peer->pnode, strError));
    EXPECT_FALSE(budget.UpdateProposal(known, peer->pnode, strError));
    EXPECT_EQ(0u, strError.find("time between votes is too soon - "));

    // The peer is dropped while the node signals are still connected, the reverse of the order at
    // the start. The sync stage and the request map are globals and have to be reset by hand.
    peer.reset();
    UnregisterNodeSignals(GetNodeSignals());
    masternodeSync.Reset();
    askedForSourceProposalOrBudget.clear();
}

/**
 * The budget messages from scripted peers on a harness chain: what each message stores, relays
 * and costs its sender, orphan votes, the announcement to a peer and the per-block upkeep. The
 * budget rules use the test network's parameters; blocks are mined on the regression-test one.
 */
class budget_message_tests : public budget_manager_tests
{
protected:
    // A tenth of 6 rounds down to 0, so in these tests one net yes vote is enough for a proposal
    // to qualify.
    static constexpr int NUM_VOTERS = 6;
    // Key i belongs to Voter(i); the signing helpers below rely on this pairing.
    std::vector<CKey> vKeys;
    // Two peers, because a relayed item has to be looked for at a node other than its sender.
    // Usually peer sends and other receives the announcement.
    std::unique_ptr<CScriptedPeer> peer, other;

    void SetUp() override
    {
        budget_manager_tests::SetUp();
        // Set before the masternodes are listed, because their pings are dated with GetTime. A
        // ping dated by another clock could leave the entries not enabled.
        SetMockTime(harness->Tip()->GetBlockTime() + 60);
        masternodeSync.ResetForTest();
        mnodeman.Clear();
        for (int i = 0; i < NUM_VOTERS; i++) {
            CKey key;
            key.MakeNewKey(true);
            vKeys.push_back(key);
            CMasternode mn;
            mn.vin = Voter(i);
            // Unlike the entries of ListMasternodes, these carry real keys, so votes arriving as
            // messages can have their signatures checked.
            mn.pubKeyMasternode = key.GetPubKey();
            mn.pubKeyCollateralAddress = key.GetPubKey();
            mn.fSkipInputCheck = true;
            mn.nProtocolVersion = PROTOCOL_VERSION;
            mn.lastPing = PingAt(mn.vin, GetTime());
            ASSERT_TRUE(mnodeman.Add(mn));
        }
        // Connected before the peers exist, so that their handshakes already reach the node's
        // message handling.
        RegisterNodeSignals(GetNodeSignals());
        peer.reset(new CScriptedPeer("127.0.0.2", true));
        peer->Handshake();
        other.reset(new CScriptedPeer("127.0.0.3", true));
        other->Handshake();
        SelectParams(CBaseChainParams::TESTNET);
        // Comes last, when the chain, the list and the peers are ready. Earlier stages change how
        // votes are treated: unknown objects are ignored and bad signatures are not punished.
        masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    }
    void TearDown() override
    {
        peer.reset();
        other.reset();
        UnregisterNodeSignals(GetNodeSignals());
        masternodeSync.ResetForTest();
        LOCK(budget.cs);
        // The request map and the two lists of waiting objects are globals outside the budget
        // object, so they are emptied here, under the lock that guards them. The base teardown
        // follows and clears the budget itself.
        askedForSourceProposalOrBudget.clear();
        vecImmatureBudgetProposals.clear();
        vecImmatureFinalizedBudgets.clear();
        budget.mapFeeTxids.clear();
        budget_manager_tests::TearDown();
    }

    /** Mines without the per-block upkeep (it would judge the budget by the regression-test rules). */
    void MineQuiet(int nBlocks, const std::vector<CMutableTransaction>& txs = {})
    {
        // With the stage lowered, connecting a block does not run the budget upkeep. Tests then
        // switch to the rules they want and call NewBlock themselves, which also gives them
        // control over how many times it runs. The earlier stage comes back afterwards, so
        // messages are handled as before.
        const int nStage = masternodeSync.RequestedMasternodeAssets;
        masternodeSync.RequestedMasternodeAssets = SYNC_INITIAL;
        Mine(nBlocks, txs);
        masternodeSync.RequestedMasternodeAssets = nStage;
    }

    void MineQuietTo(int nHeight)
    {
        // The same inner scope as in MineTo: cs_main is free again before the mining starts.
        int nTip;
        {
            LOCK(cs_main);
            nTip = chainActive.Height();
        }
        ASSERT_LE(nTip, nHeight);
        MineQuiet(nHeight - nTip);
    }

    template <typename T>
    static void Deliver(CScriptedPeer& p, const std::string& strCommand, const T& obj)
    {
        // The node has handled the message when this returns, so a test can look at the stored
        // state and the score right after it.
        p.Send(strCommand, obj);
        p.PumpAll();
    }
    // Returns -1 when the node has no state for the peer, so a vanished peer cannot pass for one
    // with a score of 0.
    static int Score(CScriptedPeer& p)
    {
        LOCK(cs_main);
        CNodeState* state = State(p.pnode->GetId());
        return state ? state->nMisbehaviorScore : -1;
    }
    /** Inventory of the type queued for p since the last call. */
    static std::vector<uint256> TakeInv(CScriptedPeer& p, int nType)
    {
        std::vector<uint256> v;
        LOCK(p.pnode->cs_inventory);
        // Only the wanted type is returned, but the whole queue is emptied, so a second call for
        // another type finds nothing from before. The known set is emptied too; otherwise an item
        // announced once would not be queued again and a repeated announcement could not be seen.
        for (const CInv& inv : p.pnode->vInventoryToSend)
            if (inv.type == nType) v.push_back(inv.hash);
        p.pnode->vInventoryToSend.clear();
        p.pnode->setInventoryKnown.clear();
        return v;
    }
    /** The "ssc" counts p was sent since the last Take, by item id. */
    static std::map<int, int> TakeCounts(CScriptedPeer& p)
    {
        p.Pump(false, true);
        std::map<int, int> m;
        // Take removes every waiting message, so other commands are lost here and have to be
        // collected before. If an item id comes twice, the later count stays. An empty result
        // means that the node did not answer at all.
        for (const CSentMessage& msg : p.Take()) {
            if (msg.strCommand != "ssc") continue;
            int nId, nCount;
            CDataStream ss = msg.Stream();
            ss >> nId >> nCount;
            m[nId] = nCount;
        }
        return m;
    }
    CBudgetVote SignedVote(int i, const uint256& hash, int nVote, const CKey* pkey = nullptr)
    {
        // With a key given, i chooses only the voter's input, and the same message is signed by a
        // stranger. That makes a well-formed vote whose sole defect is the signature. Without one,
        // the vote is signed by the listed key i.
        CBudgetVote vote(Voter(i), hash, nVote);
        CKey key = pkey ? *pkey : vKeys[i];
        CPubKey pubkey = key.GetPubKey();
        EXPECT_TRUE(pkey != nullptr || vote.Sign(key, pubkey));
        if (pkey) {
            std::string strError;
            EXPECT_TRUE(VeilmixSigner.SignMessage(vote.GetSignatureMessage(), strError, vote.vchSig, key));
        }
        return vote;
    }
    // As SignedVote, for a finalized budget: a given key replaces the voter's own and produces a
    // forged vote.
    CFinalizedBudgetVote SignedFinalVote(int i, const uint256& hash, const CKey* pkey = nullptr)
    {
        CFinalizedBudgetVote vote(Voter(i), hash);
        CKey key = pkey ? *pkey : vKeys[i];
        std::string strError;
        EXPECT_TRUE(VeilmixSigner.SignMessage(vote.GetSignatureMessage(), strError, vote.vchSig, key));
        return vote;
    }
    // Stored means accepted into the budget, while Seen below means remembered as received. The
    // two are independent: an excessive proposal is seen but not stored, and one added by the
    // upkeep is stored but not seen.
    static bool Stored(const CBudgetProposalBroadcast& prop)
    {
        LOCK(budget.cs);
        return budget.mapProposals.count(prop.GetHash()) != 0;
    }
    static bool Seen(const CBudgetProposalBroadcast& prop)
    {
        LOCK(budget.cs);
        return budget.mapSeenBudgets.count(prop.GetHash()) != 0;
    }
};

TEST_F(budget_message_tests, proposal_message_table)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast good = Proposal("good", 100 * COIN, vFees);
    const CBudgetProposalBroadcast tooMuch = Proposal("much", 8000 * COIN, vFees);
    MineQuiet(6, vFees);
    // The first two fees are mined already and must not go into a second block. Afterwards they
    // have 9 confirmations, while the young one has 3.
    vFees.clear();
    const CBudgetProposalBroadcast young = Proposal("young", 100 * COIN, vFees);
    MineQuiet(3, vFees);
    CBudgetProposalBroadcast noFee("nofee", "https://tolva.example/nofee", 1, KeyHashScript(1), 100 * COIN, 144,
                                   uint256(std::string("5ee")));

    // The rows run in order on one manager, so each starts from what the earlier ones left. The
    // count of waiting proposals is a running total: the young one raises it to 1, and it stays
    // there because its repeat and the unknown fee are not kept.
    const struct {
        const char* pszCase;
        CBudgetProposalBroadcast prop;
        bool fSeen, fStored, fRelayed;
        size_t nImmature;
    } cases[] = {
        {"a valid proposal", good, true, true, true, 0},
        {"a repeat only counts", good, true, true, false, 0},
        {"a fee of 3 confirmations waits", young, false, false, false, 1},
        {"its repeat is tested again but kept once", young, false, false, false, 1},
        {"an unknown fee", noFee, false, false, false, 1},
        {"payment more than max is seen, not stored", tooMuch, true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        Deliver(*peer, "mprop", c.prop);
        EXPECT_EQ(c.fSeen, Seen(c.prop));
        EXPECT_EQ(c.fStored, Stored(c.prop));
        EXPECT_EQ(c.fRelayed ? 1u : 0u, TakeInv(*other, MSG_MN_BUDGET_PROPOSAL).size());
        {
            LOCK(budget.cs);
            EXPECT_EQ(c.nImmature, vecImmatureBudgetProposals.size());
        }
        // None of these messages costs the sender anything, not even an unknown fee or an
        // excessive amount.
        EXPECT_EQ(0, Score(*peer));
    }
    // The seen proposal is served on request in its wire form.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ASSERT_TRUE(budget.GetSeenItem(MSG_MN_BUDGET_PROPOSAL, good.GetHash(), &ss));
    CBudgetProposalBroadcast served;
    ss >> served;
    EXPECT_EQ(good.GetHash(), served.GetHash());

    // Three more blocks mature the young fee; the upkeep at a multiple of 14 adds it, unseen.
    MineQuiet(3);
    {
        LOCK(cs_main);
        // Mines 1 to 14 blocks, a full 14 when the height is a multiple already: 30 % 14 is 2, so
        // 12 blocks lead to 42. The lock is for reading the height.
        MineQuiet(14 - chainActive.Height() % 14);
    }
    // Called by hand, because MineQuiet kept the upkeep from running. This single run at the right
    // height has to find the matured fee.
    budget.NewBlock();
    EXPECT_TRUE(Stored(young));
    EXPECT_FALSE(Seen(young));
    LOCK(budget.cs);
    EXPECT_TRUE(vecImmatureBudgetProposals.empty());
}

TEST_F(budget_message_tests, immature_objects_are_capped_and_expire)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast young = Proposal("young", 100 * COIN, vFees);
    MineQuiet(1, vFees);
    Deliver(*peer, "mprop", young);
    {
        LOCK(budget.cs);
        ASSERT_EQ(1u, vecImmatureBudgetProposals.size());
        // A fee that never matures: its transaction is replaced by one that does not exist.
        vecImmatureBudgetProposals[0].nFeeTxHash = uint256(std::string("9009"));
        for (size_t i = 1; i < MAX_BUDGET_IMMATURE; i++) {
            CBudgetProposalBroadcast filler(young);
            // A different name gives each filler its own hash, so they count as separate proposals
            // and not as repeats of one.
            filler.strName = strprintf("filler%d", i);
            vecImmatureBudgetProposals.push_back(filler);
        }
    }
    CBudgetProposalBroadcast another = Proposal("another", 100 * COIN, vFees);
    // Only the new fee is mined, since the first in vFees is in a block already. With one
    // confirmation the proposal would have to wait, but the full list does not take it.
    MineQuiet(1, {vFees.back()});
    Deliver(*peer, "mprop", another);
    {
        LOCK(budget.cs);
        EXPECT_EQ(MAX_BUDGET_IMMATURE, vecImmatureBudgetProposals.size());
        // Keeps the first entry, the one whose fee does not exist, for the retries below.
        vecImmatureBudgetProposals.resize(1);
    }
    {
        LOCK(cs_main);
        MineQuiet(14 - chainActive.Height() % 14);
    }
    // Each upkeep run at a multiple of 14 is one retry.
    for (int i = 0; i < MAX_BUDGET_IMMATURE_RETRIES; i++) {
        {
            LOCK(budget.cs);
            // Checked before each run, so the entry must survive all retries but the last and be
            // gone after it. The height does not change in between: each call counts as a retry,
            // not each block.
            EXPECT_EQ(1u, vecImmatureBudgetProposals.size()) << "retry " << i;
        }
        budget.NewBlock();
    }
    LOCK(budget.cs);
    EXPECT_TRUE(vecImmatureBudgetProposals.empty());
}

TEST_F(budget_message_tests, asked_for_source_entries_are_forgotten_after_a_day)
{
    {
        LOCK(cs_main);
        MineQuiet(14 - chainActive.Height() % 14);
    }
    // Read after the mining, right before the entries are dated. The clock is a mocked one, so it
    // does not advance between here and the upkeep, and the one-second steps around a day are
    // exact.
    const int64_t nNow = GetTime();
    const struct {
        int64_t nAge;
        bool fKept;
    } cases[] = {
        {86399, true},
        {86400, false},
        {86401, false},
        {0, true},
    };
    {
        LOCK(budget.cs);
        askedForSourceProposalOrBudget.clear();
        // The key is made from the age, which gives each row an entry of its own: 1000 + 86399 =
        // 87399 for the first.
        for (const auto& c : cases)
            askedForSourceProposalOrBudget[uint256(1000 + c.nAge)] = nNow - c.nAge;
    }
    budget.NewBlock();
    LOCK(budget.cs);
    // An entry stays while its age is below 86400 seconds; at exactly that age it is dropped.
    for (const auto& c : cases)
        EXPECT_EQ(c.fKept ? 1u : 0u, askedForSourceProposalOrBudget.count(uint256(1000 + c.nAge))) << c.nAge;
}

TEST_F(budget_message_tests, vote_message_table_and_orphans)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast prop = Proposal("voted", 100 * COIN, vFees);
    const CBudgetProposalBroadcast later = Proposal("later", 100 * COIN, vFees);
    MineQuiet(6, vFees);
    Deliver(*peer, "mprop", prop);
    ASSERT_TRUE(Stored(prop));
    // Empties both peers' queues, so that the first row does not count what the proposal itself
    // caused.
    TakeInv(*other, MSG_MN_BUDGET_PROPOSAL);
    peer->Take();

    CKey keyWrong;
    keyWrong.MakeNewKey(true);
    // Index 9 lies beyond the six listed voters. The vote is left unsigned, since the masternode
    // is looked up before its signature could be checked.
    CBudgetVote unknownVoter(Voter(NUM_VOTERS + 3), prop.GetHash(), VOTE_YES);
    const CBudgetVote forged = SignedVote(1, prop.GetHash(), VOTE_YES, &keyWrong);
    const CBudgetVote genuine = SignedVote(1, prop.GetHash(), VOTE_YES);
    // The order matters. The unknown voter and the forged vote during the sync each cause a
    // request for a masternode. The second forged copy costs 20 but asks nothing, and the genuine
    // vote of the same voter must still be accepted after it. The last two rows name a proposal
    // whose fee is mined but which was not sent yet.
    const struct {
        const char* pszCase;
        CBudgetVote vote;
        bool fSynced;
        bool fSeen, fCounted;
        int nScore;
        const char* pszAsked; // what the node asked the peer for, if anything
    } cases[] = {
        {"a valid vote", SignedVote(0, prop.GetHash(), VOTE_YES), true, true, true, 0, nullptr},
        {"an unknown masternode", unknownVoter, true, false, false, 0, "vmeg"},
        {"a bad signature during the sync", forged, false, false, false, 0, "vmeg"},
        // The list asks a peer for one masternode only once in a while.
        {"a bad signature", forged, true, false, false, 20, nullptr},
        {"the genuine vote after its forged copy", genuine, true, true, true, 0, nullptr},
        {"a vote for an unknown proposal", SignedVote(2, later.GetHash(), VOTE_NO), true, true, false, 0, "mnvs"},
        {"a second orphan for it asks nothing", SignedVote(3, later.GetHash(), VOTE_YES), true, true, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        masternodeSync.RequestedMasternodeAssets = c.fSynced ? SYNC_FINISHED : SYNC_BUDGET;
        // The peer's score adds up over the rows, so each row looks at its own increase.
        const int nScoreBefore = Score(*peer);
        Deliver(*peer, "mvote", c.vote);
        {
            LOCK(budget.cs);
            // Seen and counted differ for an orphan: it is remembered, but belongs to no stored
            // proposal. A refused vote must not be remembered either, or it could stand in the way
            // of the genuine one.
            EXPECT_EQ(c.fSeen, budget.mapSeenBudgetVotes.count(c.vote.GetHash()) != 0);
            const CBudgetProposal* pprop = budget.FindProposal(c.vote.nProposalHash);
            EXPECT_EQ(c.fCounted, pprop != nullptr && pprop->mapVotes.count(c.vote.vin.prevout.GetHash()) != 0);
        }
        // Only counted votes are passed on; an orphan is not relayed.
        EXPECT_EQ(c.fCounted ? 1u : 0u, TakeInv(*other, MSG_MN_BUDGET_VOTE).size());
        EXPECT_EQ(c.nScore, Score(*peer) - nScoreBefore);
        peer->Pump(false, true);
        std::vector<std::string> vAsked;
        // Other traffic, such as pings, may be in the queue as well, so only the two requests of
        // interest are kept.
        for (const std::string& strCommand : peer->TakeCommands())
            if (strCommand == "vmeg" || strCommand == "mnvs") vAsked.push_back(strCommand);
        EXPECT_EQ(c.pszAsked ? std::vector<std::string>{c.pszAsked} : std::vector<std::string>(), vAsked);
    }
    {
        LOCK(budget.cs);
        ASSERT_EQ(1u, budget.mapOrphanBudgetVotes.count(later.GetHash()));
        // There is room for one orphan per proposal, so the vote of voter 2 is lost when that of
        // voter 3 arrives.
        EXPECT_EQ(Voter(3).prevout, budget.mapOrphanBudgetVotes[later.GetHash()].vin.prevout); // the latest replaces
    }

    // The proposal arrives: its orphan is applied and dropped.
    Deliver(*other, "mprop", later);
    LOCK(budget.cs);
    const CBudgetProposal* pLater = budget.FindProposal(later.GetHash());
    ASSERT_TRUE(pLater != nullptr);
    // The orphan is tied to the proposal's hash and not to the peer that sent the vote, so it is
    // applied although the proposal came from the other peer.
    EXPECT_EQ(1u, pLater->mapVotes.count(Voter(3).prevout.GetHash()));
    EXPECT_TRUE(budget.mapOrphanBudgetVotes.empty());
}

TEST_F(budget_message_tests, finalized_budget_messages)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast prop = Proposal("paid", 100 * COIN, vFees);
    CFinalizedBudgetBroadcast fb("main", 144, {CTxBudgetPayment(prop.GetHash(), prop.payee, prop.nAmount)}, uint256());
    // The budget's fee is mined together with the proposal's, so both have the needed 6
    // confirmations when the messages arrive.
    vFees.push_back(FeeTx(fb.GetHash()));
    fb.nFeeTxHash = vFees.back().GetHash();
    MineQuiet(6, vFees);
    Deliver(*peer, "mprop", prop);
    ASSERT_TRUE(Stored(prop));

    // A vote before its budget is parked; the budget brings it in.
    const CFinalizedBudgetVote early = SignedFinalVote(0, fb.GetHash());
    Deliver(*peer, "fbvote", early);
    {
        LOCK(budget.cs);
        EXPECT_EQ(1u, budget.mapOrphanFinalBudgetVotes.count(fb.GetHash()));
    }
    Deliver(*peer, "fbs", fb);
    {
        LOCK(budget.cs);
        EXPECT_EQ(1u, budget.mapSeenFinalBudgets.count(fb.GetHash()));
        const CFinalizedBudget* pfb = budget.FindFinalizedBudget(fb.GetHash());
        ASSERT_TRUE(pfb != nullptr);
        // The count is 1 directly after the budget arrives: the parked vote was applied while the
        // budget was being added, without being sent again.
        EXPECT_EQ(1, pfb->GetVoteCount());
        EXPECT_TRUE(budget.mapOrphanFinalBudgetVotes.empty());
    }
    // Reading this also empties the rest of the queue, including a possible announcement of the
    // parked vote. The comparison further down then sees only the vote that follows.
    EXPECT_EQ(std::vector<uint256>{fb.GetHash()}, TakeInv(*other, MSG_MN_BUDGET_FINALIZED));

    CKey keyWrong;
    keyWrong.MakeNewKey(true);
    Deliver(*peer, "fbvote", SignedFinalVote(1, fb.GetHash(), &keyWrong));
    // The genuine vote from the same voter is accepted afterwards and leaves the score at 20, so
    // the forged copy neither blocks it nor costs more than once.
    EXPECT_EQ(20, Score(*peer));
    const CFinalizedBudgetVote vote = SignedFinalVote(1, fb.GetHash());
    Deliver(*peer, "fbvote", vote);
    {
        LOCK(budget.cs);
        EXPECT_EQ(1u, budget.mapSeenFinalBudgetVotes.count(vote.GetHash()));
        EXPECT_EQ(2, budget.FindFinalizedBudget(fb.GetHash())->GetVoteCount());
    }
    EXPECT_EQ(std::vector<uint256>{vote.GetHash()}, TakeInv(*other, MSG_MN_BUDGET_FINALIZED_VOTE));
    EXPECT_EQ(20, Score(*peer));
}

TEST_F(budget_message_tests, announcement_to_a_peer)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast prop = Proposal("shown", 100 * COIN, vFees);
    MineQuiet(6, vFees);
    // Everything comes from the other peer, so what the tested peer is told cannot be mixed up
    // with items it sent itself.
    Deliver(*other, "mprop", prop);
    Deliver(*other, "mvote", SignedVote(0, prop.GetHash(), VOTE_YES));
    Deliver(*other, "mvote", SignedVote(1, prop.GetHash(), VOTE_NO));
    TakeInv(*peer, MSG_MN_BUDGET_PROPOSAL);
    TakeInv(*peer, MSG_MN_BUDGET_VOTE);
    peer->Take();

    // On the test network a full request is answered every time.
    for (int i = 0; i < 2; i++) {
        Deliver(*peer, "mnvs", uint256());
        const std::map<int, int> counts = TakeCounts(*peer);
        // One proposal and its two votes make 3; the count reported for proposals includes their
        // votes.
        EXPECT_EQ(3, counts.at(SYNC_BUDGET_PROPOSALS));
        EXPECT_EQ(0, counts.at(SYNC_BUDGET_FINALIZED));
    }
    TakeInv(*peer, MSG_MN_BUDGET_VOTE);
    // A request for an unknown hash announces nothing.
    Deliver(*peer, "mnvs", uint256(std::string("abc")));
    EXPECT_EQ(0, TakeCounts(*peer).at(SYNC_BUDGET_PROPOSALS));

    // After MarkSynced an incremental sync announces the proposal but none of its votes.
    budget.MarkSynced();
    // Called directly, since the incremental form is not what a peer's request leads to in the
    // steps above.
    budget.Sync(peer->pnode, uint256(), true);
    {
        LOCK(peer->pnode->cs_inventory);
        ASSERT_EQ(1u, peer->pnode->vInventoryToSend.size());
        EXPECT_EQ(MSG_MN_BUDGET_PROPOSAL, peer->pnode->vInventoryToSend[0].type);
        EXPECT_EQ(prop.GetHash(), peer->pnode->vInventoryToSend[0].hash);
    }
    TakeInv(*peer, MSG_MN_BUDGET_PROPOSAL);
    EXPECT_EQ(1, TakeCounts(*peer).at(SYNC_BUDGET_PROPOSALS));

    // On the main network a second full request costs 20 and is not answered.
    SelectParams(CBaseChainParams::MAIN);
    peer->Send("mnvs", uint256());
    peer->PumpAll();
    // The first request on the main network is answered although the same peer asked several times
    // before: requests made on the test network are not held against it.
    EXPECT_EQ(1u, TakeCounts(*peer).count(SYNC_BUDGET_PROPOSALS));
    peer->Send("mnvs", uint256());
    peer->PumpAll();
    // No count at all is sent, which is different from the count of 0 that an unknown hash gets.
    EXPECT_TRUE(TakeCounts(*peer).empty());
    EXPECT_EQ(20, Score(*peer));
    SelectParams(CBaseChainParams::TESTNET);
}

/** A wallet that makes fee transactions for the test to mine, and finds those it made. */
class CFakeFeeWallet : public CBudgetFeeWallet
{
public:
    // Set by the test to a call of FeeTx before the wallet is used, since PayFee calls it without
    // a check.
    std::function<CMutableTransaction(const uint256&)> makeFee;
    // Maps the hash of a budget to the id of its fee. This is the wallet's lasting memory, which
    // survives when the manager's own fee map is emptied.
    std::map<uint256, uint256> mapPaid;
    // Paying does not put the transaction on the chain; the test has to mine it, which lets it
    // choose the height.
    std::vector<CMutableTransaction> vToMine;
    // Counts payments, not lookups, so a fee found again leaves it unchanged.
    int nPayments = 0;

    bool FindFee(const uint256& hash, uint256& txid) override
    {
        // An unknown hash leaves txid as it was; the caller must look at the result first.
        const auto it = mapPaid.find(hash);
        if (it == mapPaid.end()) return false;
        txid = it->second;
        return true;
    }
    bool PayFee(const uint256& hash, uint256& txid, std::string& strError) override
    {
        (void)strError;
        // The fee's id is taken from the stored copy, so the transaction the test mines is the one
        // reported here. Paying twice for the same hash would spend another coin and give another
        // id, which the test could tell from nPayments and mapPaid.
        vToMine.push_back(makeFee(hash));
        txid = vToMine.back().GetHash();
        mapPaid[hash] = txid;
        nPayments++;
        return true;
    }
};

TEST_F(budget_message_tests, own_finalized_budget_is_paid_once_and_published)
{
    std::vector<CMutableTransaction> vFees;
    const CBudgetProposalBroadcast prop = Proposal("ours", 100 * COIN, vFees);
    MineQuiet(6, vFees);
    Deliver(*peer, "mprop", prop);
    ASSERT_TRUE(Stored(prop));
    AddYesVotes(prop.GetHash(), 0, 2);
    // Well over the five minutes a proposal's fee block must be old before the proposal can be
    // selected.
    SetMockTime(GetTime() + 1000); // the proposal's fee block is established
    TakeInv(*other, MSG_MN_BUDGET_FINALIZED);
    strBudgetMode = "suggest";
    CFakeFeeWallet wallet;
    wallet.makeFee = [this](const uint256& hash) { return FeeTx(hash); };
    // What the node should build by itself. It can be compared by hash although the fee is unknown
    // here, because the hash does not cover the fee.
    const CFinalizedBudgetBroadcast expected("main", 144, {CTxBudgetPayment(prop.GetHash(), prop.payee, prop.nAmount)}, uint256());
    const uint256 hash = expected.GetHash();

    // Nine blocks before the cycle: too early. Eight: the window opens; without a wallet nothing happens.
    MineQuietTo(135);
    budget.NewBlock();
    MineQuietTo(136);
    budget.NewBlock();
    EXPECT_EQ(0, wallet.nPayments);
    budget.pFeeWallet = &wallet;
    budget.NewBlock();
    ASSERT_EQ(1, wallet.nPayments);
    ASSERT_EQ(1u, wallet.vToMine.size());
    EXPECT_EQ(wallet.vToMine[0].GetHash(), wallet.mapPaid[hash]);

    // Mined at 137, the fee has 7 confirmations at 143. A restart in between (the fee map is
    // memory only) finds the paid fee in the wallet instead of paying again.
    MineQuiet(1, wallet.vToMine);
    // The confirmations at height h are h - 137 + 1, which is 6 at 142 and 7 at 143. The check at
    // the top of the pass for 143 still finds nothing after the run at 142, so the node waits for
    // one confirmation more than the fee check itself asks for.
    for (int nHeight = 138; nHeight <= 143; nHeight++) {
        SCOPED_TRACE(nHeight);
        {
            LOCK(budget.cs);
            EXPECT_EQ(0u, budget.mapSeenFinalBudgets.count(hash));
            // Plays the restart: the next run has no fee id of its own and has to get it through
            // FindFee.
            if (nHeight == 140) budget.mapFeeTxids.clear();
        }
        MineQuietTo(nHeight);
        budget.NewBlock();
        EXPECT_EQ(1, wallet.nPayments);
    }
    {
        LOCK(budget.cs);
        ASSERT_EQ(1u, budget.mapSeenFinalBudgets.count(hash));
        const CFinalizedBudget* pfb = budget.FindFinalizedBudget(hash);
        ASSERT_TRUE(pfb != nullptr);
        EXPECT_EQ(wallet.mapPaid[hash], pfb->nFeeTxHash);
        EXPECT_EQ("main", pfb->strBudgetName);
    }
    // Publishing includes the announcement to the peers, not just storing the budget.
    EXPECT_EQ(std::vector<uint256>{hash}, TakeInv(*other, MSG_MN_BUDGET_FINALIZED));

    // Once per cycle: even with the budget forgotten and a changed selection, no second fee.
    {
        LOCK(budget.cs);
        // The seen budgets, the fee ids and the wallet's record are all emptied, so none of them
        // can be the reason for not paying again. What remains is that the cycle has been dealt
        // with.
        budget.ForgetSeen();
        budget.mapFeeTxids.clear();
    }
    wallet.mapPaid.clear();
    AddYesVotes(prop.GetHash(), 2, 2);
    budget.NewBlock();
    EXPECT_EQ(1, wallet.nPayments);
    // The manager is a global and the wallet a local variable, so the pointer has to be cleared
    // before the wallet goes out of scope.
    budget.pFeeWallet = nullptr;
}

/** Runs a budget command; the result, or the error as {"code", "message"} (plain errors as code -1). */
json_spirit::Value RunCommand(json_spirit::Value (*pfn)(const json_spirit::Array&, bool), const json_spirit::Array& params)
{
    // Commands report a failure by throwing either a JSON object with a code and a message or a
    // standard exception, as for wrong usage. Both are turned into the same kind of object, so a
    // table row needs just a code and a text.
    try {
        return pfn(params, false);
    } catch (const json_spirit::Object& err) {
        return err;
    } catch (const std::exception& e) {
        json_spirit::Object err;
        err.push_back(json_spirit::Pair("code", -1));
        err.push_back(json_spirit::Pair("message", std::string(e.what())));
        return err;
    }
}

// Lets a row mix texts and numbers in braces, each becoming a JSON value of its own kind. The kind
// matters: an index given as "0" is not the number 0.
json_spirit::Array RpcArgs(std::initializer_list<json_spirit::Value> values) { return json_spirit::Array(values); }

/** The error code of a command's answer, 0 when it is a result. */
int ErrorCode(const json_spirit::Value& v)
{
    // An object is taken for an error only if it has a whole-number code and a text message, since
    // some commands also answer with objects. A missing member is found as null and so fails the
    // kind test.
    if (v.type() != json_spirit::obj_type) return 0;
    const json_spirit::Value& code = json_spirit::find_value(v.get_obj(), "code");
    const json_spirit::Value& message = json_spirit::find_value(v.get_obj(), "message");
    return code.type() == json_spirit::int_type && message.type() == json_spirit::str_type ? code.get_int() : 0;
}

TEST_F(budget_message_tests, budget_command_table)
{
    using json_spirit::Value;
    const std::string strAddress = CNorvaneAddress(CKeyID(uint160(std::string("42")))).ToString();
    // One character over the limits of 20 for a name and 64 for the address on the web below.
    const std::string strLong(21, 'n');
    const std::string strLongURL(65, 'u');
    // With a cycle of 144, start 144 and 14913079 payments the end is 144 + 2147483376 + 72 =
    // 2147483592, which fits. One payment more gives 2147483736, which does not. For 29826162
    // payments the product is 4294967328; cut to 32 bits it would be 32 and look harmless, so that
    // row needs arithmetic in a wider type.
    const std::string strTooMany =
        "Invalid payment count, the ending block (starting block + payment_cycle*payments + 72) must be at most 2147483647.";
    const struct {
        const char* pszCase;
        Value (*pfn)(const json_spirit::Array&, bool);
        json_spirit::Array params;
        // Many refusals are plain text results and have code 0; only thrown errors have another.
        // The prepare rows at the limits expect -32601, the same answer as for a valid proposal
        // without a wallet, which shows that their arguments passed every check.
        int nCode;
        std::string strAnswer; // the text result, or the start of the error message
    } cases[] = {
        {"no sub-command", &mnbudget, RpcArgs({}), -1, "mnbudget \"command\"... ( \"passphrase\" )\nVote or show current budgets"},
        {"an unknown sub-command", &mnbudget, RpcArgs({"list"}), -1, "mnbudget \"command\""},
        {"nextblock", &mnbudget, RpcArgs({"nextblock"}), 0, "144"},
        {"prepare with too few", &mnbudget, RpcArgs({"prepare", "a"}), -1, "Correct usage is 'mnbudget prepare proposal-name url"},
        {"a long name", &mnbudget, RpcArgs({"prepare", strLong, "u", 1, 144, strAddress, 10}), 0, "Invalid proposal name, limit of 20 characters."},
        {"a long url", &mnbudget, RpcArgs({"prepare", "n", strLongURL, 1, 144, strAddress, 10}), 0, "Invalid url, limit of 64 characters."},
        {"no payment", &mnbudget, RpcArgs({"prepare", "n", "u", 0, 144, strAddress, 10}), 0, "Invalid payment count, must be more than zero."},
        {"off the cycle", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 145, strAddress, 10}), 0,
         "Invalid block start - must be a budget cycle block. Next valid block: 144"},
        {"prepare in the past", &mnbudget, RpcArgs({"prepare", "n", "u", 1, -288, strAddress, 10}), 0,
         "Invalid block start, must be more than current height."},
        {"submit in the past", &mnbudget, RpcArgs({"submit", "n", "u", 1, -288, strAddress, 10, std::string(64, 'a')}), 0,
         "Invalid payment count, must be more than current height."},
        // Counts and starts at and around the highest ending block a proposal can hold: the last
        // block, half a cycle past the end, must stay a block height.
        {"prepare with the most payments", &mnbudget, RpcArgs({"prepare", "n", "u", 14913079, 144, strAddress, 10}), -32601,
         "Method not found (disabled)"},
        {"submit with the most payments", &mnbudget, RpcArgs({"submit", "n", "u", 14913079, 144, strAddress, 10, std::string(64, 'a')}),
         0, "Proposal FeeTX is not valid - "},
        {"prepare with one payment too many", &mnbudget, RpcArgs({"prepare", "n", "u", 14913080, 144, strAddress, 10}), 0, strTooMany},
        {"submit with one payment too many", &mnbudget, RpcArgs({"submit", "n", "u", 14913080, 144, strAddress, 10, std::string(64, 'a')}),
         0, strTooMany},
        {"prepare with a count whose lowest start overflowed", &mnbudget, RpcArgs({"prepare", "n", "u", 14913081, 144, strAddress, 10}),
         0, strTooMany},
        {"prepare with a count whose end wrapped", &mnbudget, RpcArgs({"prepare", "n", "u", 29826162, 144, strAddress, 10}), 0, strTooMany},
        {"submit with a count whose end wrapped", &mnbudget, RpcArgs({"submit", "n", "u", 29826162, 144, strAddress, 10, std::string(64, 'a')}),
         0, strTooMany},
        {"prepare with the highest count", &mnbudget, RpcArgs({"prepare", "n", "u", 2147483647, 144, strAddress, 10}), 0, strTooMany},
        {"submit with the highest count", &mnbudget, RpcArgs({"submit", "n", "u", 2147483647, 144, strAddress, 10, std::string(64, 'a')}),
         0, strTooMany},
        {"prepare starting at the last cycle that fits", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 2147483376, strAddress, 10}), -32601,
         "Method not found (disabled)"},
        {"prepare starting one cycle later", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 2147483520, strAddress, 10}), 0, strTooMany},
        {"prepare in the far past with the highest count", &mnbudget, RpcArgs({"prepare", "n", "u", 2147483647, -2147483520, strAddress, 10}),
         0, strTooMany},
        {"a bad address", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 144, "nowhere", 10}), -5, "Invalid TLX address"},
        {"a bad amount", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 144, strAddress, -1}), -3, "Invalid amount"},
        {"prepare without a wallet", &mnbudget, RpcArgs({"prepare", "n", "u", 1, 144, strAddress, 10}), -32601, "Method not found (disabled)"},
        {"submit with an unknown fee", &mnbudget, RpcArgs({"submit", "n", "u", 1, 144, strAddress, 10, std::string(64, 'a')}), 0,
         "Proposal FeeTX is not valid - " + std::string(64, 'a') + " - "},
        {"submit with a bad fee id", &mnbudget, RpcArgs({"submit", "n", "u", 1, 144, strAddress, 10, "zz"}), -8, "parameter 1"},
        {"vote-many upper case", &mnbudget, RpcArgs({"vote-many", std::string(64, 'b'), "YES"}), 0, "You can only vote 'yes' or 'no'"},
        {"vote-alias with too few", &mnbudget, RpcArgs({"vote-alias", std::string(64, 'b'), "yes"}), -1,
         "Correct usage is 'mnbudget vote-alias proposal-hash yes|no alias-name'"},
        {"vote without a masternode key", &mnbudget, RpcArgs({"vote", std::string(64, 'b'), "yes"}), 0, "Error upon calling SetKey"},
        {"getinfo of an unknown name", &mnbudget, RpcArgs({"getinfo", "nobody"}), 0, "Unknown proposal name"},
        {"getvotes of an unknown name", &mnbudget, RpcArgs({"getvotes", "nobody"}), 0, "Unknown proposal name"},
        {"check", &mnbudget, RpcArgs({"check"}), 0, "Success"},
        {"final: no sub-command", &mnfinalbudget, RpcArgs({}), -1, "mnfinalbudget \"command\"... ( \"passphrase\" )\nVote or show current budgets"},
        {"final: getvotes of no hex", &mnfinalbudget, RpcArgs({"getvotes", "zz"}), 0, "Unknown budget hash"},
        {"final: getvotes usage names mnbudget", &mnfinalbudget, RpcArgs({"getvotes"}), -1, "Correct usage is 'mnbudget getvotes budget-hash'"},
        {"raw: too few", &mnbudgetvoteraw, RpcArgs({"a"}), -1, "mnbudgetvoteraw <masternode-tx-hash>"},
        {"raw: a bad vote word", &mnbudgetvoteraw, RpcArgs({std::string(64, 'c'), 0, std::string(64, 'b'), "maybe", 1, "AA=="}), 0,
         "You can only vote 'yes' or 'no'"},
        {"raw: bad base64", &mnbudgetvoteraw, RpcArgs({std::string(64, 'c'), 0, std::string(64, 'b'), "yes", 1, "A"}), -5,
         "Malformed base64 encoding"},
        {"raw: an unlisted masternode", &mnbudgetvoteraw, RpcArgs({std::string(64, 'c'), 0, std::string(64, 'b'), "yes", 1, "AA=="}), 0,
         "Failure to find masternode in list : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        const Value answer = RunCommand(c.pfn, c.params);
        EXPECT_EQ(c.nCode, ErrorCode(answer));
        std::string strText;
        // Errors are compared by message, results by value; the number from nextblock is turned
        // into text first. Any other kind of answer leaves the text empty and fails the
        // comparison, as no row expects an empty text.
        if (c.nCode != 0)
            strText = json_spirit::find_value(answer.get_obj(), "message").get_str();
        else if (answer.type() == json_spirit::str_type)
            strText = answer.get_str();
        else if (answer.type() == json_spirit::int_type)
            strText = std::to_string(answer.get_int());
        // Position 0 means that the answer starts with the expected text, so long usage messages
        // need only their beginning here.
        EXPECT_EQ(0u, strText.find(c.strAnswer)) << strText;
    }
    EXPECT_EQ(json_spirit::null_type, RunCommand(&mnfinalbudget, RpcArgs({"suggest"})).type());
    // An output index given as text is a kind error.
    EXPECT_NE(0, ErrorCode(RunCommand(&mnbudgetvoteraw, RpcArgs({std::string(64, 'c'), "0", std::string(64, 'b'), "yes", 1, "AA=="}))));
    // No list file entries: nothing voted.
    const Value many = RunCommand(&mnbudget, RpcArgs({"vote-many", std::string(64, 'b'), "yes"}));
    ASSERT_EQ(json_spirit::obj_type, many.type());
    EXPECT_EQ("Voted successfully 0 time(s) and failed 0 time(s).", json_spirit::find_value(many.get_obj(), "overall").get_str());
    EXPECT_TRUE(json_spirit::find_value(many.get_obj(), "detail").get_obj().empty());
}

TEST_F(budget_message_tests, submitted_proposal_is_voted_on_and_shown)
{
    using json_spirit::Value;
    const CKeyID keyPayee(uint160(std::string("43")));
    const std::string strAddress = CNorvaneAddress(keyPayee).ToString();
    // Must agree field by field with the arguments of the submit command below, since the fee
    // commits to this hash and the command computes its own from what it is given.
    CBudgetProposalBroadcast prop("cmd", "https://tolva.example/cmd", 1, GetScriptForDestination(keyPayee), 10 * COIN, 144, uint256());
    const CMutableTransaction fee = FeeTx(prop.GetHash());
    MineQuiet(6, {fee});
    const json_spirit::Array submit = RpcArgs({"submit", "cmd", "https://tolva.example/cmd", 1, 144, strAddress, 10, fee.GetHash().GetHex()});
    const Value hash = RunCommand(&mnbudget, submit);
    ASSERT_EQ(json_spirit::str_type, hash.type());
    EXPECT_EQ(prop.GetHash().ToString(), hash.get_str());
    // The command relays the proposal as a peer's message would, without a peer as its source.
    EXPECT_EQ(std::vector<uint256>{prop.GetHash()}, TakeInv(*peer, MSG_MN_BUDGET_PROPOSAL));

    // A vote signed elsewhere; one signed with another key is refused.
    CBudgetVote vote(Voter(0), prop.GetHash(), VOTE_YES);
    CKey keyWrong;
    keyWrong.MakeNewKey(true);
    std::string strError;
    std::vector<unsigned char> vchWrong;
    // Signs the same message as the genuine vote, so that the two calls differ in the signature
    // alone.
    ASSERT_TRUE(VeilmixSigner.SignMessage(vote.GetSignatureMessage(), strError, vchWrong, keyWrong));
    CPubKey pubkey = vKeys[0].GetPubKey();
    ASSERT_TRUE(vote.Sign(vKeys[0], pubkey));
    const std::string strVoter = Voter(0).prevout.hash.GetHex();
    // The command builds the vote again from its arguments, so the time passed must be the one
    // that was signed. The voter is given as the transaction id and the output index 0.
    EXPECT_EQ("Failure to verify signature.",
              RunCommand(&mnbudgetvoteraw, RpcArgs({strVoter, 0, prop.GetHash().GetHex(), "yes", vote.nTime,
                                                   EncodeBase64(vchWrong.data(), vchWrong.size())}))
                  .get_str());
    EXPECT_EQ("Voted successfully", RunCommand(&mnbudgetvoteraw, RpcArgs({strVoter, 0, prop.GetHash().GetHex(), "yes", vote.nTime,
                                                                         EncodeBase64(vote.vchSig.data(), vote.vchSig.size())}))
                                        .get_str());
    // Exactly one hash: the vote with the wrong signature was not relayed before it was refused.
    EXPECT_EQ(std::vector<uint256>{vote.GetHash()}, TakeInv(*peer, MSG_MN_BUDGET_VOTE));

    const Value votes = RunCommand(&mnbudget, RpcArgs({"getvotes", "cmd"}));
    ASSERT_EQ(json_spirit::obj_type, votes.type());
    ASSERT_EQ(1u, votes.get_obj().size());
    EXPECT_EQ(Voter(0).prevout.ToStringShort(), votes.get_obj()[0].name_);
    EXPECT_EQ("YES", json_spirit::find_value(votes.get_obj()[0].value_.get_obj(), "Vote").get_str());

    const Value show = RunCommand(&mnbudget, RpcArgs({"show"}));
    ASSERT_EQ(json_spirit::obj_type, show.type());
    ASSERT_EQ(1u, show.get_obj().size());
    // A reference into show, which must stay alive for as long as this is used.
    const json_spirit::Object& shown = show.get_obj()[0].value_.get_obj();
    // Names and order are fixed here, because scripts that read the command's answer depend on
    // them. The sizes are compared first, so the loop cannot read past the shorter list.
    const std::vector<std::string> vNames = {"Name", "URL", "Hash", "FeeHash", "BlockStart", "BlockEnd", "TotalPaymentCount",
                                             "RemainingPaymentCount", "PaymentAddress", "Ratio", "Yeas", "Nays", "Abstains",
                                             "TotalPayment", "MonthlyPayment", "IsEstablished", "IsValid", "IsValidReason", "fValid"};
    ASSERT_EQ(vNames.size(), shown.size());
    for (size_t i = 0; i < vNames.size(); i++)
        EXPECT_EQ(vNames[i], shown[i].name_);
    EXPECT_EQ(strAddress, json_spirit::find_value(shown, "PaymentAddress").get_str());
    EXPECT_EQ(1, json_spirit::find_value(shown, "Yeas").get_int());

    // The same submission again is refused (already stored), after being relayed.
    EXPECT_EQ("Invalid proposal, see debug.log for details.", RunCommand(&mnbudget, submit).get_str());

    // An amount above the network's budget: the refusal names the budget it was measured against.
    const CAmount nBudget = budget.GetTotalBudget(144);
    CBudgetProposalBroadcast propBig("big", "https://tolva.example/cmd", 1, GetScriptForDestination(keyPayee), nBudget + COIN, 144,
                                     uint256());
    const CMutableTransaction feeBig = FeeTx(propBig.GetHash());
    // The fee gets its 6 confirmations, which leaves the amount as the reason for the refusal.
    MineQuiet(6, {feeBig});
    EXPECT_EQ("Invalid proposal, see debug.log for details. Payment more than max (the network's budget for the cycle of block 144 is " +
                  FormatMoney(nBudget) + " TLX)",
              RunCommand(&mnbudget, RpcArgs({"submit", "big", "https://tolva.example/cmd", 1, 144, strAddress, ValueFromAmount(nBudget + COIN),
                                             feeBig.GetHash().GetHex()}))
                  .get_str());
}

/** budget.dat in a temporary data directory. */
class budget_file_tests : public ::testing::Test
{
protected:
    boost::filesystem::path pathTemp;

    void SetUp() override
    {
        // A new name for each test, so that runs at the same time do not share a budget.dat.
        pathTemp = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_budget_%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        // Set before SelectNetwork clears the cached directory; the next lookup then resolves to
        // the temporary path.
        mapArgs["-datadir"] = pathTemp.string();
        SelectNetwork(CBaseChainParams::TESTNET);
    }
    void TearDown() override
    {
        // The shutdown test fills the global manager, so it is emptied here. The argument is
        // removed before the cache is cleared, or the next lookup would find the temporary
        // directory again. Removal uses an error code, so a leftover file does not throw out of
        // the teardown.
        budget.Clear();
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        SelectParams(CBaseChainParams::UNITTEST);
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }
    static void SelectNetwork(CBaseChainParams::Network network)
    {
        // The data directory depends on the network and is cached, so the two steps belong
        // together. With the cache left alone, GetDataDir could still return the directory of the
        // network before.
        SelectParams(network);
        ClearDatadirCache();
    }
    static Bytes ReadAll(const boost::filesystem::path& path)
    {
        // A file that cannot be opened gives an empty result, the same as an empty file, so tests
        // that care check for existence separately.
        std::ifstream file(path.string(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static void WriteAll(const boost::filesystem::path& path, const Bytes& v)
    {
        // Truncated on opening, so a short image does not keep the tail of the longer file before
        // it.
        std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
        file.write((const char*)v.data(), v.size());
    }
    /** One entry in every map; every flag the file does not keep set the other way. */
    static void Fill(CBudgetManager& mgr)
    {
        // The flags are set to the opposite of what a freshly read object has. If one of them were
        // stored after all, or not set on reading, the checks after the round trip would notice.
        LOCK(mgr.cs);
        CBudgetProposalBroadcast prop("prop", "url", 2, KeyHashScript(1), 20 * COIN, 288, uint256(31));
        prop.nTime = 1600000001;
        prop.fValid = false;
        CBudgetVote vote(CTxIn(COutPoint(uint256(41), 1)), prop.GetHash(), VOTE_YES);
        vote.vchSig = Bytes(65, 3);
        vote.fSynced = true;
        vote.fValid = false;
        CFinalizedBudgetBroadcast fb("main", 288, {CTxBudgetPayment(prop.GetHash(), prop.payee, prop.nAmount)}, uint256(51));
        CFinalizedBudgetVote fvote(CTxIn(COutPoint(uint256(61), 0)), fb.GetHash());
        fvote.fSynced = true;
        mgr.mapSeenBudgets[prop.GetHash()] = prop;
        mgr.mapSeenBudgetVotes[vote.GetHash()] = vote;
        mgr.mapSeenFinalBudgets[fb.GetHash()] = fb;
        mgr.mapSeenFinalBudgetVotes[fvote.GetHash()] = fvote;
        mgr.mapOrphanBudgetVotes[uint256(71)] = vote;
        mgr.mapOrphanFinalBudgetVotes[uint256(81)] = fvote;
        // The stored proposal is changed through the iterator, because its votes and its flag
        // belong to the entry in the map and not to the local prop.
        auto itProp = mgr.mapProposals.emplace(prop.GetHash(), prop).first;
        itProp->second.mapVotes[vote.vin.prevout.GetHash()] = vote;
        itProp->second.fValid = false;
        auto itFb = mgr.mapFinalizedBudgets.emplace(fb.GetHash(), fb).first;
        itFb->second.mapVotes[fvote.vin.prevout.GetHash()] = fvote;
        // The exception among the flags: this one is written to the file, so that a restarted node
        // does not decide a second time.
        itFb->second.fAutoDecided = true;
        itFb->second.fValid = false;
    }
    static Bytes Image(const CBudgetManager& mgr)
    {
        // The same type and version as for the file, so that the bytes can be compared with the
        // part of the file between header and checksum.
        CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
        LOCK(mgr.cs);
        ss << mgr;
        return Bytes(ss.begin(), ss.end());
    }
};

TEST_F(budget_file_tests, round_trip_keeps_the_eight_maps)
{
    CBudgetManager mgr;
    Fill(mgr);
    CBudgetDB db;
    ASSERT_TRUE(db.Write(mgr));
    const boost::filesystem::path path = GetDataDir() / "budget.dat";
    EXPECT_TRUE(boost::filesystem::exists(path));
    // The file is first written under this name and then renamed, so none may be left after a
    // successful write.
    EXPECT_FALSE(boost::filesystem::exists(path.string() + ".new"));

    // The layout: magic, message start, the maps, the checksum of all before it.
    const Bytes vFile = ReadAll(path);
    // With braces this is a single byte of value 16, the length prefix of the 16-letter magic text
    // that follows. With parentheses it would be sixteen zero bytes.
    Bytes vHead{16};
    const std::string strMagic = "MasternodeBudget";
    vHead.insert(vHead.end(), strMagic.begin(), strMagic.end());
    vHead.insert(vHead.end(), Params().MessageStart(), Params().MessageStart() + 4);
    const Bytes vImage = Image(mgr);
    // Header 1 + 16 + 4 = 21 bytes, then the maps, then 32 bytes of checksum. The size is checked
    // before the ranges are compared, so none of them can run past the end.
    ASSERT_EQ(vHead.size() + vImage.size() + 32, vFile.size());
    EXPECT_TRUE(std::equal(vHead.begin(), vHead.end(), vFile.begin()));
    EXPECT_TRUE(std::equal(vImage.begin(), vImage.end(), vFile.begin() + vHead.size()));
    const uint256 hash = Hash(vFile.begin(), vFile.end() - 32);
    EXPECT_TRUE(std::equal(hash.begin(), hash.end(), vFile.end() - 32));

    CBudgetManager back;
    ASSERT_EQ(CACHE_READ_OK, db.Read(back, true));
    // Comparing the serialized form covers all maps at once, but not the flags that the file
    // leaves out; these are looked at one by one below.
    EXPECT_EQ(HexStr(vImage), HexStr(Image(back)));
    EXPECT_EQ(mgr.ToString(), back.ToString());
    LOCK(back.cs);
    ASSERT_EQ(1u, back.mapFinalizedBudgets.size());
    const CFinalizedBudget& fb = back.mapFinalizedBudgets.begin()->second;
    EXPECT_TRUE(fb.fAutoDecided);
    EXPECT_TRUE(fb.fValid);
    EXPECT_FALSE(fb.mapVotes.begin()->second.fSynced);
    const CBudgetProposal& prop = back.mapProposals.begin()->second;
    EXPECT_TRUE(prop.fValid);
    EXPECT_EQ(1600000001, prop.nTime);
    EXPECT_TRUE(prop.mapVotes.begin()->second.fValid);
    EXPECT_FALSE(prop.mapVotes.begin()->second.fSynced);
    EXPECT_TRUE(back.mapSeenBudgets.begin()->second.fValid);
    EXPECT_FALSE(back.mapSeenBudgetVotes.begin()->second.fSynced);
    EXPECT_FALSE(back.mapOrphanFinalBudgetVotes.begin()->second.fSynced);
}

TEST_F(budget_file_tests, damaged_files_and_what_shutdown_does_with_them)
{
    CBudgetManager mgr;
    Fill(mgr);
    CBudgetDB db;
    const boost::filesystem::path path = GetDataDir() / "budget.dat";
    CBudgetManager probe;
    // Tested before the first write, while the directory is still empty.
    EXPECT_EQ(CACHE_READ_FILE_MISSING, db.Read(probe, true));
    ASSERT_TRUE(db.Write(mgr));
    const Bytes vGood = ReadAll(path);

    // A 21-byte proposal name behind a valid checksum: the data do not decode.
    Bytes vLongName(vGood.begin(), vGood.end() - 32);
    // Adds up to 54, the length byte of the first seen proposal's name. It holds 4 for "prop",
    // which the next check confirms. If the layout changes, that check fails first, before a wrong
    // byte is altered.
    const size_t nNameAt = 17 + 4 + 1 + 32; // magic, start, count, key
    ASSERT_EQ(4, vLongName[nNameAt]);
    vLongName[nNameAt] = 21;
    // The checksum is made anew over the altered bytes, so the file passes that test and the error
    // can only come from decoding.
    const uint256 hashLong = Hash(vLongName.begin(), vLongName.end());
    vLongName.insert(vLongName.end(), hashLong.begin(), hashLong.end());

    Bytes vOtherMagic(vGood.begin(), vGood.end() - 32);
    // Index 0 is the length byte, so this changes the first letter of the magic text. It too gets
    // a matching checksum, which leaves the magic as the only difference.
    vOtherMagic[1] = 'm';
    const uint256 hashMagic = Hash(vOtherMagic.begin(), vOtherMagic.end());
    vOtherMagic.insert(vOtherMagic.end(), hashMagic.begin(), hashMagic.end());

    Bytes vFlipped = vGood;
    // One bit of the stored checksum itself; the data before it are intact.
    vFlipped.back() ^= 0x01;

    // The first two rows are shorter than the 32 bytes of a checksum, so there is nothing to
    // compare and the result is a hash error, not a wrong checksum.
    const struct {
        const char* pszCase;
        Bytes vFile;
        int nResult;
        bool fRewritten; // by the shutdown dump
    } cases[] = {
        {"short", Bytes(31, 0x11), CACHE_READ_HASH_ERROR, true},
        {"empty", Bytes(), CACHE_READ_HASH_ERROR, true},
        {"checksum", vFlipped, CACHE_READ_BAD_CHECKSUM, true},
        // Another kind's file is kept under another name, and the cache written anew.
        {"magic", vOtherMagic, CACHE_READ_BAD_MAGIC, true},
        {"format", vLongName, CACHE_READ_BAD_FORMAT, true},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.vFile);
        CBudgetManager loaded;
        // The manager is filled before reading, so that a failed read which changes something can
        // be seen.
        Fill(loaded);
        const std::string strBefore = loaded.ToString();
        EXPECT_EQ(c.nResult, db.Read(loaded, true)) << c.pszCase;
        // Only undecodable data change the manager: it is cleared, not partly filled.
        if (c.nResult == CACHE_READ_BAD_FORMAT)
            EXPECT_EQ("Proposals: 0, Budgets: 0, Seen Budgets: 0, Seen Budget Votes: 0, Seen Final Budgets: 0, Seen Final Budget Votes: 0",
                      loaded.ToString());
        else
            EXPECT_EQ(strBefore, loaded.ToString()) << c.pszCase;

        // The dump at shutdown writes the global manager. It is empty here, so the file read back
        // must equal an empty image and cannot be a remainder of the damaged one.
        budget.Clear();
        DumpBudgets();
        const Bytes vAfter = ReadAll(path);
        if (c.fRewritten) {
            CBudgetManager reread;
            EXPECT_EQ(CACHE_READ_OK, db.Read(reread, true)) << c.pszCase;
            EXPECT_EQ(HexStr(Image(budget)), HexStr(Image(reread))) << c.pszCase;
        } else {
            EXPECT_EQ(HexStr(c.vFile), HexStr(vAfter)) << c.pszCase;
        }
        const boost::filesystem::path pathAside = path.string() + ".bad";
        // Only a file with another magic is set aside; the other damaged files are simply
        // replaced. The copy is compared byte by byte and then removed, so that the next row
        // starts without one.
        EXPECT_EQ(boost::filesystem::exists(pathAside), c.nResult == CACHE_READ_BAD_MAGIC) << c.pszCase;
        if (boost::filesystem::exists(pathAside)) {
            EXPECT_EQ(HexStr(c.vFile), HexStr(ReadAll(pathAside))) << c.pszCase;
            boost::filesystem::remove(pathAside);
        }
    }

    // Written on the test network, read on the main network: refused, and set aside at shutdown.
    WriteAll(path, vGood);
    SelectNetwork(CBaseChainParams::MAIN);
    CBudgetManager loaded;
    // The db object was made while the test network was selected and still reads that network's
    // file. The result is therefore a wrong network and not a missing file.
    EXPECT_EQ(CACHE_READ_BAD_NETWORK, db.Read(loaded, true));
    const boost::filesystem::path pathMain = GetDataDir() / "budget.dat";
    ASSERT_NE(path, pathMain);
    // DumpBudgets looks in the directory of the selected network, so the foreign file is placed
    // there as well.
    WriteAll(pathMain, vGood);
    // Filled this time, so the file written anew has content to be read back.
    Fill(budget);
    DumpBudgets();
    // Another network's file is kept under another name; the cache is written anew.
    EXPECT_EQ(HexStr(vGood), HexStr(ReadAll(pathMain.string() + ".bad")));
    {
        CBudgetManager reread;
        EXPECT_EQ(CACHE_READ_OK, CBudgetDB().Read(reread, true));
    }

    // A missing file is written at shutdown.
    boost::filesystem::remove(pathMain);
    DumpBudgets();
    // Made after the network was switched, so it uses the main network's path, unlike db above.
    CBudgetDB dbMain;
    CBudgetManager reread;
    EXPECT_EQ(CACHE_READ_OK, dbMain.Read(reread, true));
    EXPECT_EQ(HexStr(Image(budget)), HexStr(Image(reread)));
}

} // namespace
