// The budget's readers: the four peer records ("mprop", "mvote", "fbs", "fbvote") and the
// cache file budget.dat. What decodes writes a stable form, and the computations that run on a
// received object before it is stored (hashes, signed texts, the checks without the fee) and on
// a loaded file (the re-validation) do not crash.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "cachefile.h"
#include "chainparams.h"
#include "hash.h"
#include "masternode-budget.h"
#include "protocol.h"
#include "streams.h"
#include "timedata.h"
#include "util.h"
#include "version.h"

#include <cassert>
#include <cstdio>
#include <ios>
#include <limits>
#include <string>
#include <vector>

namespace {

// The default type and version are the ones DecodeStable reads with, so its byte comparisons
// compare like with like. The caller gets its own copy of the stream's bytes.
template <typename T>
FuzzBuffer Serialized(const T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return FuzzBuffer(ss.begin(), ss.end());
}

// False means the input was rejected, and obj may then be partly filled, so callers must drop it.
// True means obj decoded and its own encoding survived a second round trip.
template <typename T>
bool DecodeStable(const FuzzBuffer& v, T& obj)
{
    CDataStream ss(v, SER_NETWORK, PROTOCOL_VERSION);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    // The reference is the re-encoding, not v, because the first read may leave bytes over: a
    // valid record followed by three stray bytes still counts as decoded.
    const FuzzBuffer v1 = Serialized(obj);
    T obj2;
    CDataStream ss2(v1, SER_NETWORK, PROTOCOL_VERSION);
    // This read stands outside the try on purpose: a failure to read back what was just written is
    // an error, not a rejected input, and must escape.
    ss2 >> obj2;
    assert(ss2.empty());
    assert(Serialized(obj2) == v1);
    assert(obj2.GetHash() == obj.GetHash());
    return true;
}

CScript KeyHashScript(unsigned char c)
{
    return CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, c) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// The inputs are constants because SampleBudget and the seed votes refer to this proposal by the
// hash of a separately built copy.
CBudgetProposalBroadcast SampleProposal()
{
    CBudgetProposalBroadcast prop("tolva-dev", "https://tolva.example/p", 2, KeyHashScript(1), 150 * COIN, 1440, uint256(77));
    prop.nTime = 1600000000;
    return prop;
}

// The first payment repeats the sample proposal's hash, script and amount. The second names a hash
// with no sample proposal behind it, so the payout is 150 + 20 = 170 coins.
CFinalizedBudgetBroadcast SampleBudget()
{
    return CFinalizedBudgetBroadcast("main", 1440,
                                     {CTxBudgetPayment(SampleProposal().GetHash(), KeyHashScript(1), 150 * COIN),
                                      CTxBudgetPayment(uint256(5), KeyHashScript(2), 20 * COIN)},
                                     uint256(78));
}

// The first byte picks the record, the rest is its payload.
FUZZ_REGISTER("budget_messages", {[](const uint8_t* pch, size_t n) {
                  CFuzzInput in(pch, n);
                  // The remainder lets any byte value pick a record: 6 gives 2, a finalized
                  // budget. The branch order below must agree with the numbers the seeds put in
                  // front.
                  const uint8_t nKind = in.Byte() % 4;
                  const FuzzBuffer v = in.Rest();
                  std::string strError;
                  if (nKind == 0) {
                      CBudgetProposalBroadcast prop;
                      if (!DecodeStable(v, prop)) return;
                      // The length limits must hold as soon as decoding succeeds, before IsValid
                      // has had a chance to refuse the object.
                      assert(prop.strName.size() <= 20 && prop.strURL.size() <= 64);
                      (void)prop.IsValid(strError, false);
                      (void)prop.GetBlockStartCycle();
                      (void)prop.GetBlockEndCycle();
                      (void)prop.GetTotalPaymentCount();
                      (void)prop.GetRemainingPaymentCount();
                  } else if (nKind == 1) {
                      CBudgetVote vote;
                      if (!DecodeStable(v, vote)) return;
                      (void)vote.GetSignatureMessage();
                      (void)vote.SignatureValid(true);
                  } else if (nKind == 2) {
                      CFinalizedBudgetBroadcast fb;
                      if (!DecodeStable(v, fb)) return;
                      assert(fb.strBudgetName.size() <= 20);
                      (void)fb.IsValid(strError, false);
                      (void)fb.GetTotalPayout();
                      (void)fb.GetProposals();
                      // A budget with 1000 payments still has its status built and one with 1001
                      // does not; the other calls run at any length.
                      if (fb.vecBudgetPayments.size() <= 1000) (void)fb.GetStatus();
                      // An empty transaction pays nobody. The height is taken from the budget
                      // itself, since a fixed one would seldom suit a start block decoded from
                      // arbitrary bytes.
                      CTransaction tx;
                      (void)fb.IsTransactionValid(tx, fb.GetBlockStart());
                  } else {
                      CFinalizedBudgetVote vote;
                      if (!DecodeStable(v, vote)) return;
                      (void)vote.GetSignatureMessage();
                      (void)vote.SignatureValid(true);
                  }
              },
              [] { FuzzStartChain(); }, [] {
                  CBudgetVote vote(CTxIn(COutPoint(uint256(9), 1)), SampleProposal().GetHash(), VOTE_YES);
                  vote.nTime = 1600000000;
                  vote.vchSig.assign(65, 0x1b);
                  CFinalizedBudgetVote fvote(CTxIn(COutPoint(uint256(9), 1)), SampleBudget().GetHash());
                  fvote.nTime = 1600000000;
                  fvote.vchSig.assign(65, 0x1c);
                  // The buffer is taken by value, so the selector byte goes into a copy, at the
                  // front where the target reads it first.
                  auto fnKind = [](uint8_t nKind, FuzzBuffer v) {
                      v.insert(v.begin(), nKind);
                      return v;
                  };
                  return std::vector<FuzzBuffer>{fnKind(0, Serialized(SampleProposal())), fnKind(1, Serialized(vote)),
                                                 fnKind(2, Serialized(SampleBudget())), fnKind(3, Serialized(fvote))};
              }});

/** The file around a body: magic, the network's message start, the body, its checksum. */
FuzzBuffer Framed(const FuzzBuffer& vBody)
{
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    // The stream writes a string with its length first, so the magic takes 1 + 16 = 17 bytes.
    ss << std::string("MasternodeBudget");
    // These four bytes go out raw, with no length. They come from the selected chain, so the chain
    // parameters must be set before this is called, also when seeds are built.
    ss.write((const char*)Params().MessageStart(), 4);
    if (!vBody.empty()) ss.write((const char*)vBody.data(), vBody.size());
    // The hash must be taken before it is appended, so that it covers the magic, the message start
    // and the body but not itself.
    const uint256 hash = Hash(ss.begin(), ss.end());
    ss << hash;
    return FuzzBuffer(ss.begin(), ss.end());
}

// Puts the bytes on disk as budget.dat and loads them through CBudgetDB. A refused file ends the
// run early; an accepted one is written, loaded again and compared, and then its votes are
// replayed.
void ReadFile(const FuzzBuffer& vFile)
{
    const boost::filesystem::path path = GetDataDir() / "budget.dat";
    // Opening with "wb" truncates, so a longer file from an earlier input leaves no tail behind.
    FILE* file = fopen(path.string().c_str(), "wb");
    if (file == nullptr) return;
    if (!vFile.empty()) fwrite(vFile.data(), 1, vFile.size(), file);
    // Closing flushes the buffered bytes, which must happen before db.Read opens the file.
    fclose(file);

    CBudgetDB db;
    CBudgetManager mgr;
    const int nResult = db.Read(mgr);
    if (nResult != CACHE_READ_OK) {
        // Only undecodable data touch the manager, and then it is empty.
        if (nResult == CACHE_READ_BAD_FORMAT) {
            LOCK(mgr.cs);
            assert(mgr.mapProposals.empty() && mgr.mapFinalizedBudgets.empty() && mgr.mapSeenBudgets.empty());
        }
        return;
    }
    // What loads writes a file that loads to the same contents.
    CDataStream ss1(SER_DISK, CACHE_FILE_VERSION);
    {
        LOCK(mgr.cs);
        ss1 << mgr;
    }
    assert(db.Write(mgr));
    // The second load goes into a fresh manager, so nothing left in the first can make the
    // comparison pass.
    CBudgetManager mgr2;
    assert(db.Read(mgr2, true) == CACHE_READ_OK);
    CDataStream ss2(SER_DISK, CACHE_FILE_VERSION);
    {
        LOCK(mgr2.cs);
        ss2 << mgr2;
    }
    // Comparing the serialized bytes covers whatever the manager writes, without naming its maps
    // here.
    assert(ss1.str() == ss2.str());

    // A new vote from each stored voter, as the network would send it now: the vote rules
    // compare its time with the stored one, which the file may hold as any value.
    LOCK(mgr.cs);
    for (auto& entry : mgr.mapProposals) {
        // The votes are copied under the entry's lock and replayed after it is released, so
        // AddOrUpdateVote can change mapVotes without disturbing this loop.
        std::vector<CBudgetVote> vVotes;
        {
            LOCK(entry.second.cs);
            for (const auto& vote : entry.second.mapVotes)
                vVotes.push_back(vote.second);
        }
        for (CBudgetVote& vote : vVotes) {
            // Only the copy gets the current time; the stored vote keeps the file's value. If that
            // is the lowest int64_t, the difference between the two does not fit in an int64_t.
            vote.nTime = GetAdjustedTime();
            std::string strError;
            (void)entry.second.AddOrUpdateVote(vote, strError);
        }
    }
    for (auto& entry : mgr.mapFinalizedBudgets) {
        std::vector<CFinalizedBudgetVote> vVotes;
        {
            LOCK(entry.second.cs);
            for (const auto& vote : entry.second.mapVotes)
                vVotes.push_back(vote.second);
        }
        for (CFinalizedBudgetVote& vote : vVotes) {
            vote.nTime = GetAdjustedTime();
            std::string strError;
            (void)entry.second.AddOrUpdateVote(vote, strError);
        }
    }
}

// The first byte picks whether the input is the whole file or the body of a well-framed one,
// so that the decoder behind the checksum is reached.
FUZZ_REGISTER("budget_dat", {[](const uint8_t* pch, size_t n) {
                 CFuzzInput in(pch, n);
                 // Only the lowest bit counts: 0x01 and 0xff both frame the body, 0x00 and 0xfe
                 // pass the bytes as the whole file.
                 const bool fFramed = in.Byte() & 1;
                 const FuzzBuffer v = in.Rest();
                 ReadFile(fFramed ? Framed(v) : v);
             },
             [] { FuzzStartChain(); }, [] {
                 CBudgetManager mgr;
                 {
                     LOCK(mgr.cs);
                     const CBudgetProposalBroadcast prop = SampleProposal();
                     const CFinalizedBudgetBroadcast fb = SampleBudget();
                     CBudgetVote vote(CTxIn(COutPoint(uint256(9), 1)), prop.GetHash(), VOTE_NO);
                     CFinalizedBudgetVote fvote(CTxIn(COutPoint(uint256(9), 1)), fb.GetHash());
                     mgr.mapSeenBudgets[prop.GetHash()] = prop;
                     mgr.mapSeenBudgetVotes[vote.GetHash()] = vote;
                     mgr.mapSeenFinalBudgets[fb.GetHash()] = fb;
                     mgr.mapSeenFinalBudgetVotes[fvote.GetHash()] = fvote;
                     // The orphan keys 3 and 4 are arbitrary and differ from the hashes the votes
                     // name; they only give these maps an entry to serialize.
                     mgr.mapOrphanBudgetVotes[uint256(3)] = vote;
                     mgr.mapOrphanFinalBudgetVotes[uint256(4)] = fvote;
                     // The vote is added through the iterator emplace returns, so it lands in the
                     // stored entry and not in prop. Its key is the hash of the voter's outpoint,
                     // so a second vote from that outpoint would replace it.
                     mgr.mapProposals.emplace(prop.GetHash(), prop).first->second.mapVotes[vote.vin.prevout.GetHash()] = vote;
                     mgr.mapFinalizedBudgets.emplace(fb.GetHash(), fb).first->second.mapVotes[fvote.vin.prevout.GetHash()] = fvote;
                 }
                 CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
                 {
                     LOCK(mgr.cs);
                     ss << mgr;
                 }
                 FuzzBuffer vBody(ss.begin(), ss.end());
                 FuzzBuffer vFramed = vBody;
                 vFramed.insert(vFramed.begin(), 1);
                 // Framing starts from vBody, because vFramed already carries the selector byte,
                 // which must not end up in the file. Both seeds put the same bytes on disk by
                 // different routes.
                 FuzzBuffer vFile = Framed(vBody);
                 vFile.insert(vFile.begin(), 0);
                 // A stored vote at the lowest time the file can hold.
                 {
                     // The edit comes after ss was filled, so the first two seeds keep their
                     // times. The copies in the seen and orphan maps are not changed.
                     LOCK(mgr.cs);
                     for (auto& entry : mgr.mapProposals)
                         for (auto& vote : entry.second.mapVotes)
                             vote.second.nTime = std::numeric_limits<int64_t>::min();
                     for (auto& entry : mgr.mapFinalizedBudgets)
                         for (auto& vote : entry.second.mapVotes)
                             vote.second.nTime = std::numeric_limits<int64_t>::min();
                 }
                 CDataStream ssOld(SER_DISK, CACHE_FILE_VERSION);
                 {
                     LOCK(mgr.cs);
                     ssOld << mgr;
                 }
                 FuzzBuffer vOldVotes(ssOld.begin(), ssOld.end());
                 vOldVotes.insert(vOldVotes.begin(), 1);
                 // The last seed is a selector with an empty body: the file is then just the
                 // frame, 17 + 4 + 32 = 53 bytes, and the decoder meets a correct checksum with no
                 // data.
                 return std::vector<FuzzBuffer>{vFramed, vFile, vOldVotes, FuzzBuffer{1}};
             }});

} // namespace
