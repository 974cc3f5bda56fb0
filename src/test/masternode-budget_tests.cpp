// The budget's records on their own: wire, stored and hashed forms rebuilt byte by byte, the
// validity ladders, the cycle arithmetic, the vote-time rules and the vote signatures.

#include "masternode-budget.h"

#include "chain.h"
#include "chainparams.h"
#include "hash.h"
#include "main.h"
#include "masternodeman.h"
#include "protocol.h"
#include "streams.h"
#include "sync.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <limits>
#include <string>
#include <vector>

namespace {

// Exercises budget proposals, finalized budgets and their votes directly, without a running node.
// The Put helpers append hand-encoded fields to a byte vector, and a test compares that vector
// with what Serialized gets from the record's own serializer, or its DoubleSha with the record's
// GetHash. The fixture prepares the process-wide state that the rules read: the chain parameters,
// the chain tip, the masternode list, the mock clock and the global budget manager. Since these
// globals outlive a test, TearDown has to put them back. Most rule checks are tables of rows
// placed on both sides of a limit, and in the vote-time table the rows also depend on the votes
// accepted before them.
typedef std::vector<unsigned char> Bytes;

// Little-endian pieces of the layouts the records must produce.
void PutLE(Bytes& v, uint64_t n, int nWidth)
{
    // Lowest byte first: 1440 is 0x05A0, so a width of 4 gives A0 05 00 00.
    for (int i = 0; i < nWidth; i++)
        v.push_back((unsigned char)(n >> (8 * i)));
}
void PutText(Bytes& v, const std::string& str)
{
    v.push_back((unsigned char)str.size()); // every text here is shorter than 253 bytes
    v.insert(v.end(), str.begin(), str.end());
}
// Copies the bytes in memory order, which is the reverse of the hex text that ToString prints.
void PutHash(Bytes& v, const uint256& hash) { v.insert(v.end(), hash.begin(), hash.end()); }
void PutScript(Bytes& v, const CScript& script)
{
    // One length byte is enough for these scripts: a KeyHashScript has 25 bytes, three of them
    // before the 20-byte hash and two after it.
    v.push_back((unsigned char)script.size());
    v.insert(v.end(), script.begin(), script.end());
}
// For kVoter this gives 41 bytes: 32 of hash, 4 of index, a single zero for the empty script and 4
// of sequence.
void PutTxIn(Bytes& v, const CTxIn& txin)
{
    PutHash(v, txin.prevout.hash);
    PutLE(v, txin.prevout.n, 4);
    PutScript(v, txin.scriptSig);
    PutLE(v, txin.nSequence, 4);
}

// The defaults give the network form. Tests of the stored form pass SER_DISK and a version of
// their own, because the type decides which fields a proposal or finalized budget writes.
template <typename T>
Bytes Serialized(const T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return Bytes(ss.begin(), ss.end());
}

// Hash is SHA-256 applied twice, so the expected value comes from the hand-built bytes and not
// from the record under test.
uint256 DoubleSha(const Bytes& v) { return Hash(v.begin(), v.end()); }

// A pay-to-public-key-hash script whose hash is the byte c repeated 20 times. Different values of
// c give different payees, with no real key behind them.
CScript KeyHashScript(unsigned char c)
{
    return CScript() << OP_DUP << OP_HASH160 << Bytes(20, c) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// The shared voter. Its output index 3 is what shows up as "-3" in the signed texts, and its
// outpoint hash is the key of its entry in the vote maps.
const CTxIn kVoter(COutPoint(uint256(std::string("ab01")), 3));

/** Chain parameters of a network and, optionally, a stand-in tip at a height; both undone at the end. */
class budget_records_tests : public ::testing::Test
{
protected:
    // Only the height and the hash pointer are filled in, and there is no previous block, so code
    // that walks back from this tip finds nothing.
    CBlockIndex indexTip;
    uint256 hashTip = uint256(0x5151);

    void SetUp() override
    {
        SelectParams(CBaseChainParams::TESTNET);
        // The index keeps a pointer and not a copy, so the hash is a fixture member that lives as
        // long as the index.
        indexTip.phashBlock = &hashTip;
    }
    void TearDown() override
    {
        {
            // The chain holds a raw pointer to indexTip, which dies with the fixture. Without this
            // reset the next test would start with a dangling tip.
            LOCK(cs_main);
            chainActive.SetTip(nullptr);
        }
        budget.Clear();
        mnodeman.Clear();
        SetMockTime(0);
        SelectParams(CBaseChainParams::UNITTEST);
    }
    void SetTipHeight(int nHeight)
    {
        LOCK(cs_main);
        // The height must be set before SetTip, because the chain uses it to choose its length and
        // the slot for the block.
        indexTip.nHeight = nHeight;
        chainActive.SetTip(&indexTip);
    }
    /** Lists a masternode (enabled without a collateral test) with that collateral and key. */
    static void ListMasternode(const CTxIn& vin, const CPubKey& pubKey = CPubKey())
    {
        CMasternode mn;
        mn.vin = vin;
        mn.pubKeyMasternode = pubKey;
        mn.fSkipInputCheck = true;
        mn.nProtocolVersion = PROTOCOL_VERSION;
        mn.lastPing.vin = vin;
        mn.lastPing.sigTime = GetAdjustedTime();
        // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes
        // on without the masternode.
        ASSERT_TRUE(mnodeman.Add(mn));
    }
};

TEST_F(budget_records_tests, proposal_wire_stored_and_hashed_forms)
{
    const CScript payee = KeyHashScript(0x11);
    // Two payments from block 1440 on testnet, where a cycle is 144 blocks. The time is then fixed
    // by hand so that the expected bytes are known.
    CBudgetProposalBroadcast prop("tolva-dev", "https://example.org/p", 2, payee, 150 * COIN, 1440, uint256(std::string("fee1")));
    prop.nTime = 1600000123;
    // The end lies half a cycle past the last paid cycle: 1440 + 288 + 72 = 1800.
    EXPECT_EQ(1440 + 2 * 144 + 72, prop.nBlockEnd);

    Bytes head; // the fields the hash covers share their encodings with the wire form
    PutText(head, "tolva-dev");
    PutText(head, "https://example.org/p");
    Bytes wire = head;
    PutLE(wire, 1600000123, 8);
    PutLE(wire, 1440, 4);
    PutLE(wire, 1800, 4);
    PutLE(wire, 150 * COIN, 8);
    PutScript(wire, payee);
    PutHash(wire, uint256(std::string("fee1")));
    // Comparing hex text makes a mismatch readable in the test output.
    EXPECT_EQ(HexStr(wire), HexStr(Serialized(prop)));

    Bytes hashed = head;
    PutLE(hashed, 1440, 4);
    PutLE(hashed, 1800, 4);
    PutLE(hashed, 150 * COIN, 8);
    PutScript(hashed, payee);
    EXPECT_EQ(DoubleSha(hashed), prop.GetHash());
    // Neither the time nor the fee transaction is hashed: the fee can commit to the hash.
    CBudgetProposalBroadcast other(prop);
    other.nTime = 7;
    other.nFeeTxHash = uint256(99);
    EXPECT_EQ(prop.GetHash(), other.GetHash());

    // The stored form writes the time twice and the votes; the second time is the one kept.
    CBudgetProposal stored(prop);
    CBudgetVote vote(kVoter, prop.GetHash(), VOTE_YES);
    // Votes are keyed by the hash of the voter's outpoint, so a masternode has at most one vote
    // per proposal.
    stored.mapVotes[kVoter.prevout.GetHash()] = vote;
    Bytes disk = head;
    PutLE(disk, 1600000123, 8);
    PutLE(disk, 1440, 4);
    PutLE(disk, 1800, 4);
    PutLE(disk, 150 * COIN, 8);
    PutScript(disk, payee);
    PutLE(disk, 1600000123, 8);
    PutHash(disk, uint256(std::string("fee1")));
    // The number of votes, as a one-byte count before the key and vote pairs.
    disk.push_back(1);
    PutHash(disk, kVoter.prevout.GetHash());
    // Taken in the network form on purpose: the match below shows that a vote is written the same
    // way inside the stored record.
    const Bytes vVote = Serialized(vote);
    disk.insert(disk.end(), vVote.begin(), vVote.end());
    EXPECT_EQ(HexStr(disk), HexStr(Serialized(stored, SER_DISK, 1010000)));

    Bytes diskTwoTimes = disk;
    // Skips the first time, both heights, the amount and the payee with its length byte. That is
    // 32 + 50 = 82 here, the lowest byte of the second time.
    const size_t nSecondTime = head.size() + 8 + 4 + 4 + 8 + 1 + payee.size();
    // Flips one bit so that the two times differ: the first stays 1600000123 and the second
    // becomes 1600000122. Reading back must yield the second.
    diskTwoTimes[nSecondTime] ^= 0x01;
    CDataStream ss(diskTwoTimes, SER_DISK, 1010000);
    CBudgetProposal back;
    ss >> back;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(1600000123 ^ 0x01, back.nTime);
    // The changed time does not matter here because it is not part of the hash.
    EXPECT_EQ(prop.GetHash(), back.GetHash());
    ASSERT_EQ(1u, back.mapVotes.size());
    EXPECT_EQ(vote.GetHash(), back.mapVotes.begin()->second.GetHash());

    // A default proposal and the copy rules.
    CBudgetProposal def;
    EXPECT_EQ("unknown", def.strName);
    EXPECT_TRUE(def.fValid);
    // Both values are moved off their defaults so that the copy below can show what it resets: the
    // allotted amount and the validity start afresh, while the votes are carried over.
    stored.SetAllotted(5);
    stored.fValid = false;
    CBudgetProposal copy(stored);
    EXPECT_EQ(0, copy.GetAllotted());
    EXPECT_TRUE(copy.fValid);
    EXPECT_EQ(1u, copy.mapVotes.size());
}

TEST_F(budget_records_tests, vote_forms_hashes_and_signed_texts)
{
    const uint256 hashProp(std::string("c0ffee"));
    CBudgetVote vote(kVoter, hashProp, VOTE_NO);
    vote.nTime = 1600000200;
    // A filler signature of the usual compact length. Nothing verifies it here; it only has to
    // appear on the wire and stay out of the hash.
    vote.vchSig = Bytes(65, 0x1f);
    Bytes hashed;
    PutTxIn(hashed, kVoter);
    PutHash(hashed, hashProp);
    // A no vote is encoded as the number 2, in four bytes here and as the digit "2" in the signed
    // text.
    PutLE(hashed, 2, 4);
    PutLE(hashed, 1600000200, 8);
    Bytes wire = hashed;
    wire.push_back(65);
    wire.insert(wire.end(), 65, 0x1f);
    EXPECT_EQ(HexStr(wire), HexStr(Serialized(vote)));
    EXPECT_EQ(DoubleSha(hashed), vote.GetHash());
    // The parts are joined without separators, so any change to their order or number format would
    // make existing signatures fail.
    EXPECT_EQ(kVoter.prevout.hash.ToString() + "-3" + hashProp.ToString() + "2" + "1600000200", vote.GetSignatureMessage());

    // A vote on a finalized budget carries no choice, so its bytes and its signed text go straight
    // from the budget hash to the time.
    CFinalizedBudgetVote fvote(kVoter, hashProp);
    fvote.nTime = 1600000300;
    Bytes fhashed;
    PutTxIn(fhashed, kVoter);
    PutHash(fhashed, hashProp);
    PutLE(fhashed, 1600000300, 8);
    Bytes fwire = fhashed;
    // An unsigned vote still writes its signature, as a zero length byte.
    fwire.push_back(0);
    EXPECT_EQ(HexStr(fwire), HexStr(Serialized(fvote)));
    EXPECT_EQ(DoubleSha(fhashed), fvote.GetHash());
    EXPECT_EQ(kVoter.prevout.hash.ToString() + "-3" + hashProp.ToString() + "1600000300", fvote.GetSignatureMessage());

    // Read back from the wire, votes start valid and not synced.
    CDataStream ss(wire, SER_NETWORK, PROTOCOL_VERSION);
    // Neither flag travels with the vote, so both must come from the object that is read into.
    CBudgetVote fresh;
    ss >> fresh;
    EXPECT_TRUE(fresh.fValid);
    EXPECT_FALSE(fresh.fSynced);
    EXPECT_EQ(vote.GetHash(), fresh.GetHash());

    // A default vote has a null input.
    const CBudgetVote def;
    EXPECT_TRUE(def.vin.prevout.IsNull());
    EXPECT_EQ(0xffffffffu, def.vin.nSequence);
}

TEST_F(budget_records_tests, finalized_budget_forms_and_hash)
{
    const CTxBudgetPayment pay1(uint256(std::string("p1")), KeyHashScript(0x21), 100 * COIN);
    const CTxBudgetPayment pay2(uint256(std::string("p2")), KeyHashScript(0x22), 250 * COIN);
    CFinalizedBudgetBroadcast fb("main", 288, {pay1, pay2}, uint256(std::string("fee2")));
    EXPECT_EQ(288, fb.GetBlockStart());
    // One payment per block, so the last height is start + payments - 1: 288 + 2 - 1 = 289.
    EXPECT_EQ(289, fb.GetBlockEnd());
    EXPECT_EQ(350 * COIN, fb.GetTotalPayout());

    Bytes hashed;
    PutText(hashed, "main");
    PutLE(hashed, 288, 4);
    // The number of payments, one byte in front of the list.
    hashed.push_back(2);
    for (const CTxBudgetPayment& p : {pay1, pay2}) { // payee, amount, then the proposal hash
        PutScript(hashed, p.payee);
        PutLE(hashed, p.nAmount, 8);
        PutHash(hashed, p.nProposalHash);
    }
    Bytes wire = hashed;
    PutHash(wire, uint256(std::string("fee2")));
    EXPECT_EQ(HexStr(wire), HexStr(Serialized(fb)));
    EXPECT_EQ(DoubleSha(hashed), fb.GetHash());

    CFinalizedBudget stored(fb);
    stored.nTime = 1600000400;
    stored.fAutoDecided = true;
    Bytes disk;
    PutText(disk, "main");
    PutHash(disk, uint256(std::string("fee2")));
    PutLE(disk, 1600000400, 8);
    PutLE(disk, 288, 4);
    // Skips 5 bytes for the length and text of "main" and 4 for the start height. What is left
    // begins with the payment count, so the list is reused whole.
    disk.insert(disk.end(), hashed.begin() + 5 + 4, hashed.end()); // the payments
    // The decided flag, followed by a vote count of zero.
    disk.push_back(1);
    disk.push_back(0);
    EXPECT_EQ(HexStr(disk), HexStr(Serialized(stored, SER_DISK, 1010000)));

    // Any non-zero byte reads as decided; copies are never decided.
    Bytes disk2 = disk;
    // The vote count is the last byte, so the decided flag is the one before it.
    disk2[disk2.size() - 2] = 0x7f;
    CDataStream ss(disk2, SER_DISK, 1010000);
    CFinalizedBudget back;
    ss >> back;
    EXPECT_TRUE(back.fAutoDecided);
    EXPECT_EQ(fb.GetHash(), back.GetHash());
    EXPECT_EQ(1600000400, back.nTime);
    EXPECT_FALSE(CFinalizedBudget(back).fAutoDecided);
}

TEST_F(budget_records_tests, long_names_are_refused_before_they_are_read)
{
    // The first two rows sit on either side of the name limit of 20, and the third is one past the
    // URL limit of 64.
    const struct {
        size_t nName;
        size_t nURL;
        bool fOk;
    } cases[] = {{20, 64, true}, {21, 0, false}, {0, 65, false}, {0, 0, true}};
    for (const auto& c : cases) {
        Bytes wire;
        PutText(wire, std::string(c.nName, 'n'));
        PutText(wire, std::string(c.nURL, 'u'));
        // Zeros for the 57 bytes after the texts: time, start, end, amount, an empty payee and the
        // fee hash. With the record complete, a refusal cannot be put down to missing data.
        Bytes rest(8 + 4 + 4 + 8 + 1 + 32, 0);
        wire.insert(wire.end(), rest.begin(), rest.end());
        CDataStream ss(wire, SER_NETWORK, PROTOCOL_VERSION);
        CBudgetProposalBroadcast prop;
        if (c.fOk) {
            EXPECT_NO_THROW(ss >> prop) << c.nName << " " << c.nURL;
            EXPECT_EQ(c.nName, prop.strName.size());
            continue;
        }
        try {
            ss >> prop;
            ADD_FAILURE() << "accepted " << c.nName << " " << c.nURL;
        } catch (const std::ios_base::failure& e) {
            // The stream throws the same exception type when data run out, so the text is checked
            // to make sure that the length limit was the cause.
            EXPECT_NE(std::string::npos, std::string(e.what()).find("String length limit exceeded"));
        }
    }

    Bytes fbs;
    PutText(fbs, std::string(21, 'b'));
    // Completes the record with a zero start, no payments and a zero fee hash.
    fbs.resize(fbs.size() + 4 + 1 + 32, 0);
    CDataStream ss(fbs, SER_NETWORK, PROTOCOL_VERSION);
    CFinalizedBudgetBroadcast fb;
    EXPECT_THROW(ss >> fb, std::ios_base::failure);

    // Short data end the read.
    CDataStream ssShort(Bytes{3, 'a', 'b'}, SER_NETWORK, PROTOCOL_VERSION);
    // Three bytes cannot fill the 32-byte hash at the start of the voter's outpoint.
    CBudgetVote vote;
    EXPECT_THROW(ssShort >> vote, std::ios_base::failure);
}

TEST_F(budget_records_tests, cycle_arithmetic)
{
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(43200, GetBudgetPaymentCycleBlocks());
    CBudgetProposalBroadcast mainProp("a", "", 1, KeyHashScript(1), 10 * COIN, 43200, uint256());
    // 43200 + 43200 for one payment + 21600 for half a cycle = 108000. Taking the half cycle off
    // again gives the end cycle of 86400, and (86400 - 43200) / 43200 is one payment.
    EXPECT_EQ(108000, mainProp.nBlockEnd);
    EXPECT_EQ(86400, mainProp.GetBlockEndCycle());
    EXPECT_EQ(1, mainProp.GetTotalPaymentCount());
    // A start inside a cycle is rounded down first.
    EXPECT_EQ(108000, CBudgetProposalBroadcast("a", "", 1, KeyHashScript(1), 10 * COIN, 43250, uint256()).nBlockEnd);

    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_EQ(144, GetBudgetPaymentCycleBlocks());
    CBudgetProposalBroadcast prop("a", "", 2, KeyHashScript(1), 10 * COIN, 1440, uint256());
    EXPECT_EQ(1800, prop.nBlockEnd);
    EXPECT_EQ(1440, prop.GetBlockStartCycle());
    EXPECT_EQ(1728, prop.GetBlockEndCycle());
    EXPECT_EQ(2, prop.GetTotalPaymentCount());

    // The remaining count is (1728 - current cycle) / 144 - 1, with the total of 2 as its ceiling.
    // Tip 1000 lies in cycle 864 and gives 6 - 1 = 5, capped to 2; tip 1500 lies in cycle 1440 and
    // gives 2 - 1 = 1. Tips 1583 and 1584 straddle a cycle boundary. From 1728 on, the current
    // cycle is reported as -1, as it is without a tip, and the count follows from that.
    const struct {
        int nTip; // -1: no tip
        int nCurrentCycle;
        int nRemaining;
    } cases[] = {
        {-1, -1, 2},   // (1728 + 1) / 144 - 1 = 11, capped by the total
        {1000, 864, 2}, {1500, 1440, 1}, {1583, 1440, 1}, {1584, 1584, 0}, {1727, 1584, 0}, {1728, -1, 2},
    };
    for (const auto& c : cases) {
        if (c.nTip < 0) {
            LOCK(cs_main);
            chainActive.SetTip(nullptr);
        } else {
            SetTipHeight(c.nTip);
        }
        EXPECT_EQ(c.nCurrentCycle, prop.GetBlockCurrentCycle()) << c.nTip;
        EXPECT_EQ(c.nRemaining, prop.GetRemainingPaymentCount()) << c.nTip;
    }
}

/** The vote-time rules, the same for proposals and finalized budgets. */
template <typename Object, typename Vote>
void CheckVoteTiming(Object& obj, const std::function<Vote(int64_t)>& fnVote)
{
    // The frozen clock makes every difference below exact to the second.
    const int64_t nNow = 1600000000;
    SetMockTime(nNow);
    std::string strError;
    Vote first = fnVote(nNow - 7200);
    ASSERT_TRUE(obj.AddOrUpdateVote(first, strError));
    // The order of the rows matters, since an accepted vote replaces the stored one. The first
    // three are measured against now - 7200, with gaps of -1, 0 and 3599 seconds. The fourth is
    // exactly 3600 later and is stored, so now - 1 is again only 3599 after it. The row at now +
    // 3601 has a wide enough gap but is more than an hour ahead of the clock.
    const struct {
        int64_t nTime;
        bool fOk;
        const char* pszError;
    } cases[] = {
        {nNow - 7201, false, "new vote older than existing vote - "},
        {nNow - 7200, false, "time between votes is too soon - "},
        {nNow - 3601, false, "time between votes is too soon - "},
        {nNow - 3600, true, ""},
        {nNow - 1, false, "time between votes is too soon - "}, // 3599 after the stored one
        {nNow + 3601, false, "new vote is too far ahead of current time - "},
        {nNow + 3600, true, ""},
    };
    for (const auto& c : cases) {
        Vote vote = fnVote(c.nTime);
        // Cleared so that the text of an earlier refusal cannot satisfy the check for this row.
        strError.clear();
        EXPECT_EQ(c.fOk, obj.AddOrUpdateVote(vote, strError)) << c.nTime - nNow;
        // Position 0 means that the message starts with the expected text; the part after it
        // varies with the vote.
        EXPECT_EQ(0u, strError.find(c.pszError)) << strError;
        // The voter stays the same, so an accepted vote overwrites the old one and a refused vote
        // adds nothing.
        ASSERT_EQ(1u, obj.mapVotes.size());
        if (c.fOk) EXPECT_EQ(c.nTime, obj.mapVotes.begin()->second.nTime);
    }
    // The exact text: the new vote's hash and the seconds since the stored one (now nNow + 3600).
    Vote soon = fnVote(nNow + 3600 + 3599);
    EXPECT_FALSE(obj.AddOrUpdateVote(soon, strError));
    EXPECT_EQ("time between votes is too soon - " + soon.GetHash().ToString() + " - 3599\n", strError);
    // A vote of another masternode is stored beside.
    Vote other = fnVote(nNow);
    other.vin = CTxIn(COutPoint(uint256(77), 0));
    EXPECT_TRUE(obj.AddOrUpdateVote(other, strError));
    EXPECT_EQ(2u, obj.mapVotes.size());
    // A stored vote at the lowest time budget.dat can hold: a vote now comes long after it.
    Vote ancient = fnVote(std::numeric_limits<int64_t>::min());
    ancient.vin = CTxIn(COutPoint(uint256(78), 0));
    // Written straight into the map, past AddOrUpdateVote and its time rules.
    obj.mapVotes[ancient.vin.prevout.GetHash()] = ancient;
    Vote renewed = fnVote(nNow);
    renewed.vin = ancient.vin;
    strError.clear();
    EXPECT_TRUE(obj.AddOrUpdateVote(renewed, strError)) << strError;
}

TEST_F(budget_records_tests, vote_timing_rules)
{
    CBudgetProposal prop;
    // The template arguments are spelled out because a lambda is not a std::function, so the
    // compiler cannot deduce the vote type from it.
    CheckVoteTiming<CBudgetProposal, CBudgetVote>(prop, [](int64_t nTime) {
        CBudgetVote vote(kVoter, uint256(1), VOTE_YES);
        vote.nTime = nTime;
        return vote;
    });
    CFinalizedBudget fb;
    CheckVoteTiming<CFinalizedBudget, CFinalizedBudgetVote>(fb, [](int64_t nTime) {
        CFinalizedBudgetVote vote(kVoter, uint256(2));
        vote.nTime = nTime;
        return vote;
    });
}

TEST_F(budget_records_tests, vote_counts_and_ratio)
{
    CBudgetProposal prop;
    // No votes means nothing to divide by, and the ratio must still be a plain 0.
    EXPECT_EQ(0.0, prop.GetRatio());
    const struct {
        int nVote;
        bool fValid;
    } votes[] = {{VOTE_YES, true}, {VOTE_YES, true}, {VOTE_YES, false}, {VOTE_NO, true}, {VOTE_ABSTAIN, true}, {VOTE_NO, false}};
    for (size_t i = 0; i < sizeof(votes) / sizeof(votes[0]); i++) {
        // Each vote needs an outpoint of its own, or it would replace the one before it in the
        // map.
        CBudgetVote vote(CTxIn(COutPoint(uint256(500 + i), 0)), uint256(1), votes[i].nVote);
        vote.fValid = votes[i].fValid;
        prop.mapVotes[vote.vin.prevout.GetHash()] = vote;
    }
    EXPECT_EQ(2, prop.GetYeas());
    EXPECT_EQ(1, prop.GetNays());
    EXPECT_EQ(1, prop.GetAbstains());
    // Three yes votes over three yes and two no votes. The abstention is on neither side of the
    // division; with valid votes alone the result would be 2/3.
    EXPECT_DOUBLE_EQ(3.0 / 5.0, prop.GetRatio()); // invalid votes count in the ratio

    // Abstentions alone also leave the divisor at 0.
    CBudgetProposal abstainOnly;
    CBudgetVote abstain(kVoter, uint256(1), VOTE_ABSTAIN);
    abstainOnly.mapVotes[kVoter.prevout.GetHash()] = abstain;
    EXPECT_EQ(0.0, abstainOnly.GetRatio());
}

TEST_F(budget_records_tests, proposal_validity_ladder_without_the_fee)
{
    // The tip decides the "end too early" rows: an end may lie up to half a cycle behind it, so
    // 928 + 72 = 1000 still passes and 927 does not.
    SetTipHeight(1000);
    for (int i = 0; i < 20; i++)
        ListMasternode(CTxIn(COutPoint(uint256(900 + i), 0)));
    const CScript p2sh = CScript() << OP_HASH160 << Bytes(20, 5) << OP_EQUAL;
    // Builds the proposal field by field, so the heights are taken as given and not rounded to a
    // cycle as the broadcast constructor does.
    auto fnProp = [](int nStart, int nEnd, CAmount nAmount, const CScript& payee) {
        CBudgetProposal prop;
        prop.strName = "p";
        prop.nBlockStart = nStart;
        prop.nBlockEnd = nEnd;
        prop.nAmount = nAmount;
        prop.payee = payee;
        return prop;
    };
    // With 20 masternodes listed, the removal threshold is 20 / 10 = 2. Three net no votes exceed
    // it and two do not. The amount rows test both ends of the allowed range, 10 and 7300 coins,
    // and the payee rows show that an empty script and a script-hash script are refused.
    const struct {
        CBudgetProposal prop;
        int nNays; // net no votes of listed masternodes
        bool fValid;
        const char* pszError;
    } cases[] = {
        {fnProp(1008, 1224, 100 * COIN, KeyHashScript(1)), 3, false, "Active removal"},
        {fnProp(1008, 1224, 100 * COIN, KeyHashScript(1)), 2, true, ""},
        {fnProp(-1, 1224, 100 * COIN, KeyHashScript(1)), 0, false, "Invalid Proposal"},
        {fnProp(1008, 1007, 100 * COIN, KeyHashScript(1)), 0, false, "Invalid nBlockEnd (end before start)"},
        {fnProp(1008, 1224, 10 * COIN - 1, KeyHashScript(1)), 0, false, "Invalid nAmount"},
        {fnProp(1008, 1224, 10 * COIN, CScript()), 0, false, "Invalid Payment Address"},
        {fnProp(1008, 1224, 10 * COIN, p2sh), 0, false, "Multisig is not currently supported."},
        {fnProp(1008, 1224, 7300 * COIN + 1, KeyHashScript(1)), 0, false, "Payment more than max"},
        {fnProp(1008, 1224, 7300 * COIN, KeyHashScript(1)), 0, true, ""},
        {fnProp(0, 927, 100 * COIN, KeyHashScript(1)), 0, false, "Invalid nBlockEnd (end too early)"},
        {fnProp(0, 928, 100 * COIN, KeyHashScript(1)), 0, true, ""},
    };
    for (const auto& c : cases) {
        CBudgetProposal prop(c.prop);
        for (int i = 0; i < c.nNays; i++) {
            // These outpoints repeat the ones listed at the start of the test, so the voters are
            // known masternodes.
            CBudgetVote vote(CTxIn(COutPoint(uint256(900 + i), 0)), uint256(1), VOTE_NO);
            prop.mapVotes[vote.vin.prevout.GetHash()] = vote;
        }
        std::string strError;
        // The second argument leaves out the check of the fee transaction, which these proposals
        // do not have.
        EXPECT_EQ(c.fValid, prop.IsValid(strError, false)) << c.pszError;
        EXPECT_EQ(c.pszError, strError);
    }

    // The same proposal on the regression-test network: its total is 0.
    SelectParams(CBaseChainParams::REGTEST);
    CBudgetProposal prop(fnProp(1008, 1224, 10 * COIN, KeyHashScript(1)));
    std::string strError;
    EXPECT_FALSE(prop.IsValid(strError, false));
    EXPECT_EQ("Payment more than max", strError);
    // With fewer than 10 masternodes the removal threshold is 0: one more no than yes is enough.
    SelectParams(CBaseChainParams::TESTNET);
    mnodeman.Clear();
    ListMasternode(kVoter);
    CBudgetVote no(kVoter, uint256(1), VOTE_NO);
    prop.mapVotes[kVoter.prevout.GetHash()] = no;
    EXPECT_FALSE(prop.IsValid(strError, false));
    EXPECT_EQ("Active removal", strError);
}

TEST_F(budget_records_tests, finalized_budget_validity_ladder_without_the_fee)
{
    // Gives each payment a proposal hash of its own, counted from 1, and the same payee and
    // amount.
    auto fnBudget = [](const std::string& strName, int nStart, int nPayments, CAmount nEach, uint256 hashFee) {
        std::vector<CTxBudgetPayment> vPayments;
        for (int i = 0; i < nPayments; i++)
            vPayments.push_back(CTxBudgetPayment(uint256(i + 1), KeyHashScript(1), nEach));
        return CFinalizedBudgetBroadcast(strName, nStart, vPayments, hashFee);
    };
    // Any hash but zero will do: a zero fee hash is itself one of the refused cases.
    const uint256 fee(7);
    // At this height a start of 288, 100 blocks back, is still accepted, while 144, which is 244
    // blocks back, is refused as too old.
    SetTipHeight(388);
    // With 102 payments the last block is 101 past the start, which breaks the limit on the span.
    // With 101 the span is exactly 100 and passes, so the separate limit on the count refuses it.
    // Start 300 is not a multiple of 144, whereas 0 and 2147483520 are, which lets those rows
    // reach the later checks. Two payments of 3650 coins add up to exactly the 7300 allowed.
    const struct {
        CFinalizedBudget fb;
        bool fValid;
        const char* pszError;
    } cases[] = {
        {fnBudget("main", 300, 1, COIN, fee), false, "Invalid BlockStart"},
        {fnBudget("main", 288, 102, COIN, fee), false, "Invalid BlockEnd"},
        {fnBudget("main", 288, 101, COIN, fee), false, "Invalid budget payments count (too many)"},
        {fnBudget("main", 288, 100, COIN, fee), true, ""},
        {fnBudget("", 288, 1, COIN, fee), false, "Invalid Budget Name"},
        {fnBudget("main", 0, 1, COIN, fee), false, "Invalid BlockStart == 0"},
        {fnBudget("main", 288, 1, COIN, uint256()), false, "Invalid FeeTx == 0"},
        {fnBudget("main", 288, 2, 3650 * COIN + 1, fee), false, "Invalid Payout (more than max)"},
        {fnBudget("main", 288, 2, 3650 * COIN, fee), true, ""},
        // Amounts whose 64-bit sum would wrap to a small number.
        {fnBudget("main", 288, 2, std::numeric_limits<CAmount>::max(), fee), false, "Invalid Payout (more than max)"},
        {fnBudget("main", 288, 0, COIN, fee), true, ""},
        {fnBudget("main", 144, 1, COIN, fee), false, "Older than current blockHeight"},
        // A start near the top of the height range, as a peer may send it: no overflow.
        {fnBudget("main", 2147483520, 102, COIN, fee), false, "Invalid BlockEnd"},
    };
    for (const auto& c : cases) {
        CFinalizedBudget fb(c.fb);
        std::string strError;
        EXPECT_EQ(c.fValid, fb.IsValid(strError, false)) << c.pszError;
        EXPECT_EQ(c.pszError, strError);
    }

    // Only a budget paying nothing passes on the main network; with no tip the ladder stops early.
    SelectParams(CBaseChainParams::MAIN);
    std::string strError;
    EXPECT_FALSE(CFinalizedBudget(fnBudget("main", 43200, 1, COIN, fee)).IsValid(strError, false));
    EXPECT_EQ("Invalid Payout (more than max)", strError);
    {
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
    }
    strError.clear();
    CFinalizedBudget empty(fnBudget("main", 43200, 0, COIN, fee));
    EXPECT_TRUE(empty.IsValid(strError, false));
    EXPECT_EQ("", strError);
    // No payments: it covers no height.
    EXPECT_EQ(43199, empty.GetBlockEnd());
    EXPECT_FALSE(empty.IsTransactionValid(CTransaction(), 43200));
}

TEST_F(budget_records_tests, finalized_budget_payments_status_and_names)
{
    const CScript payA = KeyHashScript(0xa), payB = KeyHashScript(0xb);
    CBudgetProposal known;
    known.strName = "known";
    known.payee = payA;
    known.nAmount = 100 * COIN;
    CBudgetProposal other(known);
    other.strName = "other";
    // A different start and name give this proposal its own hash. The payee is still payA from the
    // copy, which is why the third payment below, made to payB, does not match it.
    other.nBlockStart = 1;
    {
        LOCK(budget.cs);
        budget.mapProposals[known.GetHash()] = known;
        budget.mapProposals[other.GetHash()] = other;
    }
    const uint256 hashUnknown(std::string("dead"));
    // The three payments fall on blocks 288, 289 and 290, in list order.
    CFinalizedBudgetBroadcast fb("main", 288,
                                 {CTxBudgetPayment(known.GetHash(), payA, 100 * COIN), CTxBudgetPayment(hashUnknown, payB, 5 * COIN),
                                  CTxBudgetPayment(other.GetHash(), payB, 100 * COIN)},
                                 uint256(1));

    // The known and matching first payment adds nothing; the other two each add their message, in
    // payment order and without a separator.
    EXPECT_EQ("Unknown proposal hash! Check this proposal before voting" + hashUnknown.ToString() +
                  "Budget payee/nAmount doesn't match our proposal! " + other.GetHash().ToString(),
              fb.GetStatus());
    // A payment whose proposal is not stored is listed by its hash in place of a name.
    EXPECT_EQ("known," + hashUnknown.ToString() + ",other", fb.GetProposals());
    EXPECT_EQ("", CFinalizedBudget().GetProposals());

    CMutableTransaction tx;
    tx.vout.push_back(CTxOut(100 * COIN - 1, payA));
    EXPECT_FALSE(fb.IsTransactionValid(CTransaction(tx), 288)); // one quib short
    // The short output stays in the transaction: one output with the exact payee and amount is
    // enough, whatever the others are.
    tx.vout.push_back(CTxOut(100 * COIN, payA));
    tx.vout.push_back(CTxOut(100 * COIN, payA));
    EXPECT_TRUE(fb.IsTransactionValid(CTransaction(tx), 288)); // paid twice still passes
    // Block 289 expects payB and 5 coins, which the transaction lacks. The two heights after it
    // lie just outside the budget.
    EXPECT_FALSE(fb.IsTransactionValid(CTransaction(tx), 289));
    EXPECT_FALSE(fb.IsTransactionValid(CTransaction(tx), 287));
    EXPECT_FALSE(fb.IsTransactionValid(CTransaction(tx), 291));

    CScript payee;
    CAmount nAmount = 0;
    EXPECT_TRUE(fb.GetPayeeAndAmount(289, payee, nAmount));
    EXPECT_EQ(payB, payee);
    EXPECT_EQ(5 * COIN, nAmount);
    EXPECT_FALSE(fb.GetPayeeAndAmount(291, payee, nAmount));
    EXPECT_FALSE(fb.GetPayeeAndAmount(287, payee, nAmount));

    // All payments known and matching.
    CFinalizedBudgetBroadcast good("main", 288, {CTxBudgetPayment(known.GetHash(), payA, 100 * COIN)}, uint256(1));
    EXPECT_EQ("OK", good.GetStatus());
}

TEST_F(budget_records_tests, signatures_follow_the_masternode_list)
{
    CKey key;
    key.MakeNewKey(true);
    CPubKey pubKey = key.GetPubKey();
    CKey keyOther;
    keyOther.MakeNewKey(true);
    CPubKey pubKeyOther = keyOther.GetPubKey();

    CBudgetVote vote(kVoter, uint256(std::string("aa")), VOTE_YES);
    CFinalizedBudgetVote fvote(kVoter, uint256(std::string("bb")));
    ASSERT_TRUE(vote.Sign(key, pubKey));
    ASSERT_TRUE(fvote.Sign(key, pubKey));
    // A compact signature, from which the public key can be recovered.
    EXPECT_EQ(65u, vote.vchSig.size());
    // Signing with one key and checking against another fails at once.
    CBudgetVote wrong(vote);
    EXPECT_FALSE(wrong.Sign(key, pubKeyOther));

    // Unlisted voter: refused even without verification.
    EXPECT_FALSE(vote.SignatureValid(false));
    EXPECT_FALSE(fvote.SignatureValid(false));
    // From here on the voter is listed with the key that signed, so the same two votes now pass.
    ListMasternode(kVoter, pubKey);
    EXPECT_TRUE(vote.SignatureValid(true));
    EXPECT_TRUE(fvote.SignatureValid(true));

    CBudgetVote tampered(vote);
    // The choice is part of the signed text, so the old signature no longer fits. Without
    // verification only the listing counts, and the vote still passes.
    tampered.nVote = VOTE_NO;
    EXPECT_FALSE(tampered.SignatureValid(true));
    EXPECT_TRUE(tampered.SignatureValid(false));
    CFinalizedBudgetVote ftampered(fvote);
    // The time is signed as well, so moving it by one second is enough to break the signature.
    ftampered.nTime++;
    EXPECT_FALSE(ftampered.SignatureValid(true));

    // CleanAndRemove keeps every vote and marks those of unlisted masternodes invalid.
    CBudgetProposal prop;
    prop.mapVotes[kVoter.prevout.GetHash()] = vote;
    // This outpoint was never added to the masternode list.
    CBudgetVote stranger(CTxIn(COutPoint(uint256(3), 3)), uint256(1), VOTE_YES);
    prop.mapVotes[stranger.vin.prevout.GetHash()] = stranger;
    prop.CleanAndRemove(false);
    EXPECT_EQ(2u, prop.mapVotes.size());
    // Both votes are yes, but the one just marked invalid no longer counts.
    EXPECT_EQ(1, prop.GetYeas());
    EXPECT_TRUE(prop.mapVotes[kVoter.prevout.GetHash()].fValid);
    EXPECT_FALSE(prop.mapVotes[stranger.vin.prevout.GetHash()].fValid);
}

TEST_F(budget_records_tests, seen_items_sync_marks_and_forgetting)
{
    CBudgetProposalBroadcast seen("seen", "", 1, KeyHashScript(1), 10 * COIN, 144, uint256(1));
    CBudgetProposalBroadcast unseen("unseen", "", 1, KeyHashScript(1), 10 * COIN, 144, uint256(2));
    CBudgetVote vote(kVoter, seen.GetHash(), VOTE_YES);
    // Set by hand so that the reset further down has a mark to remove.
    vote.fSynced = true;
    CFinalizedBudgetBroadcast fb("main", 144, {}, uint256(3));
    CFinalizedBudgetVote fvote(kVoter, fb.GetHash());
    fvote.fSynced = true;
    {
        LOCK(budget.cs);
        budget.mapSeenBudgets[seen.GetHash()] = seen;
        budget.mapSeenBudgetVotes[vote.GetHash()] = vote;
        budget.mapSeenFinalBudgets[fb.GetHash()] = fb;
        budget.mapSeenFinalBudgetVotes[fvote.GetHash()] = fvote;
        budget.mapOrphanBudgetVotes[uint256(9)] = vote;
        budget.mapFeeTxids[fb.GetHash()] = uint256(4);
        // The pointers to the base type make the map store plain proposals. The vote is added
        // after the insertion, through the iterator that emplace returns, and only one of the two
        // proposals is also in the seen map.
        for (const CBudgetProposal* p : {(const CBudgetProposal*)&seen, (const CBudgetProposal*)&unseen})
            budget.mapProposals.emplace(p->GetHash(), *p).first->second.mapVotes[kVoter.prevout.GetHash()] = vote;
        budget.mapFinalizedBudgets.emplace(fb.GetHash(), fb).first->second.mapVotes[kVoter.prevout.GetHash()] = fvote;
    }

    // Served in their wire forms by inventory type.
    const struct {
        int nType;
        uint256 hash;
        Bytes vWire;
    } items[] = {{MSG_MN_BUDGET_PROPOSAL, seen.GetHash(), Serialized(seen)},
                 {MSG_MN_BUDGET_VOTE, vote.GetHash(), Serialized(vote)},
                 {MSG_MN_BUDGET_FINALIZED, fb.GetHash(), Serialized(fb)},
                 {MSG_MN_BUDGET_FINALIZED_VOTE, fvote.GetHash(), Serialized(fvote)}};
    for (const auto& item : items) {
        // A fresh stream for each item, so that its content is exactly what GetSeenItem wrote.
        // With a null stream, as below, the call only answers whether the item is there.
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        EXPECT_TRUE(budget.GetSeenItem(item.nType, item.hash, &ss)) << item.nType;
        EXPECT_EQ(HexStr(item.vWire), HexStr(ss.begin(), ss.end())) << item.nType;
        EXPECT_FALSE(budget.GetSeenItem(item.nType, uint256(12345), nullptr));
    }
    // A transaction is not a budget item, so the type is refused although the hash is a known one.
    EXPECT_FALSE(budget.GetSeenItem(MSG_TX, seen.GetHash(), nullptr));

    // Only the votes of objects that are seen, stored and valid lose their synced mark.
    budget.ResetSync();
    {
        LOCK(budget.cs);
        EXPECT_FALSE(budget.mapProposals[seen.GetHash()].mapVotes.begin()->second.fSynced);
        EXPECT_TRUE(budget.mapProposals[unseen.GetHash()].mapVotes.begin()->second.fSynced);
        EXPECT_FALSE(budget.mapFinalizedBudgets[fb.GetHash()].mapVotes.begin()->second.fSynced);
    }

    // Empties the four seen maps but leaves the stored proposals and budgets, as the counts show.
    budget.ForgetSeen();
    EXPECT_EQ("Proposals: 2, Budgets: 1, Seen Budgets: 0, Seen Budget Votes: 0, Seen Final Budgets: 0, Seen Final Budget Votes: 0",
              budget.ToString());
    budget.Clear();
    EXPECT_EQ("Proposals: 0, Budgets: 0, Seen Budgets: 0, Seen Budget Votes: 0, Seen Final Budgets: 0, Seen Final Budget Votes: 0",
              budget.ToString());
    LOCK(budget.cs);
    EXPECT_TRUE(budget.mapOrphanBudgetVotes.empty());
    EXPECT_EQ(1u, budget.mapFeeTxids.size()); // the fee transactions this node paid are never forgotten
    // Emptied by hand because Clear, which TearDown also calls, leaves this map alone, and its
    // entry would stay in the global manager for later tests.
    budget.mapFeeTxids.clear();
}

} // namespace
