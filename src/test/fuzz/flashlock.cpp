// The instant-lock handlers ("fl", "txlvote") driven by arbitrary payloads and by validly signed
// votes of a small masternode list. After every message: no input is locked without a complete
// lock that names it, and no table outgrows its cap. Each input starts from empty tables.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "chain.h"
#include "chainparams.h"
#include "flashlock.h"
#include "key.h"
#include "main.h"
#include "masternode.h"
#include "masternodeman.h"
#include "net.h"
#include "primitives/transaction.h"
#include "streams.h"
#include "sync.h"
#include "txmempool.h"
#include "utiltime.h"
#include "veilmix.h"
#include "version.h"

#include <cassert>
#include <ios>
#include <list>
#include <string>
#include <vector>

namespace {

// Size of the list and the modulus for input bytes: voter numbers are 0 to 11 and vote counts 0 to
// 12. Changing it changes what existing corpus files mean.
const int VOTERS = 12;

/** Fixed keys, so that the votes of an input are the same on every run. */
CKey VoterKey(int i)
{
    unsigned char vch[32] = {0};
    vch[0] = 0x5a;
    // The last byte is what tells the keys apart, 1 for voter 0 and 12 for voter 11; with the cast
    // to one byte, the numbers stay distinct only below 256 voters.
    vch[31] = (unsigned char)(i + 1);
    CKey key;
    key.SetFromBytes(vch, vch + 32, true);
    return key;
}

// The outpoint is how a vote names its masternode, so the list and SignedVote must both take it
// from here. Voter 3 has the hash 0x7703 and index 1.
CTxIn VoterVin(int i) { return CTxIn(COutPoint(uint256((uint64_t)(0x7700 + i)), 1)); }

int64_t TipTime()
{
    // The tip is dereferenced without a null check, so FuzzStartChain must have run before.
    LOCK(cs_main);
    return chainActive.Tip()->GetBlockTime();
}

int TipHeight()
{
    LOCK(cs_main);
    return chainActive.Height();
}

void InitFlashlock()
{
    // Comes first, because TipTime needs a tip. The list built below is shared by all inputs of
    // the process; Run resets locks, pool and clock but not this list.
    FuzzStartChain();
    const int64_t nTipTime = TipTime();
    for (int i = 0; i < VOTERS; i++) {
        CMasternode mn;
        mn.vin = VoterVin(i);
        // VoterVin names made-up outpoints with no coins behind them, hence the flag.
        mn.fSkipInputCheck = true;
        mn.pubKeyMasternode = VoterKey(i).GetPubKey();
        mn.lastPing.vin = mn.vin;
        // Run sets the clock 60 seconds after the tip, so at the start of an input this ping is
        // one minute old.
        mn.lastPing.sigTime = nTipTime;
        mnodeman.Add(mn);
    }
}

void CheckInvariants()
{
    // Held across all the checks, since they compare several maps that must belong to the same
    // moment.
    LOCK(cs_flashlock);
    // Follows each locked outpoint to the lock of the transaction it names, then to that
    // transaction's request. Both must still be there, the lock must be complete with enough
    // signatures, and the request must really spend the outpoint.
    for (const std::pair<const COutPoint, uint256>& locked : mapLockedInputs) {
        std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(locked.second);
        assert(it != mapTxLocks.end());
        assert(it->second.fCompleted && it->second.CountSignatures() >= FLASHLOCK_SIGNATURES_REQUIRED);
        std::map<uint256, CTransaction>::const_iterator itReq = mapTxLockReq.find(locked.second);
        assert(itReq != mapTxLockReq.end());
        bool fSpent = false;
        for (const CTxIn& in : itReq->second.vin)
            fSpent |= in.prevout == locked.first;
        assert(fSpent);
    }
    // The request table has room for accepted and rejected requests together, so its bound is the
    // sum of both caps.
    assert(mapTxLockReq.size() <= MAX_FLASHLOCK_REQUESTS + MAX_FLASHLOCK_REJECTED_REQUESTS);
    assert(mapTxLockReqRejected.size() <= MAX_FLASHLOCK_REJECTED_REQUESTS);
    assert(mapTxLockVote.size() <= MAX_FLASHLOCK_VOTES);
    assert(mapTxLocks.size() <= MAX_FLASHLOCK_LOCKS);
    assert(mapUnknownVotes.size() <= MAX_FLASHLOCK_UNKNOWN_VOTERS);
    // The key is the vote's own hash, so a vote changed after it was stored, or filed under
    // another key, shows up here.
    for (const std::pair<const uint256, CConsensusVote>& vote : mapTxLockVote)
        assert(vote.first == vote.second.GetHash());
}

/** A peer that is never connected: what the node writes to it stays queued. */
class CFuzzPeer
{
public:
    CNode* pnode;
    CFuzzPeer()
    {
        pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.2", Params().GetDefaultPort())), "", true);
        // No version handshake takes place, so the protocol version is set by hand.
        pnode->nVersion = PROTOCOL_VERSION;
        // Holds one reference for the lifetime of this object; the destructor gives it back before
        // deleting the node.
        pnode->AddRef();
    }
    ~CFuzzPeer()
    {
        pnode->Release();
        delete pnode;
    }
    // The object owns the node, and a copy would delete it a second time.
    CFuzzPeer(const CFuzzPeer&) = delete;
    CFuzzPeer& operator=(const CFuzzPeer&) = delete;

    void Deliver(const std::string& strCommand, const FuzzBuffer& vPayload)
    {
        CDataStream ss((const char*)vPayload.data(), (const char*)vPayload.data() + vPayload.size(), SER_NETWORK,
                       PROTOCOL_VERSION);
        std::string str = strCommand;
        try {
            // A malformed payload may throw the stream failure and nothing else; other exceptions
            // escape and end the run. The invariants are checked after a throw too, so a message
            // that fails halfway must not leave the tables inconsistent.
            ProcessMessageFlashlock(pnode, str, ss);
        } catch (const std::ios_base::failure&) {
        }
        CheckInvariants();
    }
};

template <typename T>
FuzzBuffer Serialized(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return FuzzBuffer(ss.begin(), ss.end());
}

/** A vote of voter i, properly signed unless fSpoil. */
CConsensusVote SignedVote(int i, const uint256& txHash, int nHeight, bool fSpoil)
{
    CConsensusVote vote;
    vote.vinMasternode = VoterVin(i);
    vote.txHash = txHash;
    vote.nBlockHeight = nHeight;
    std::string strError;
    // Signing comes last because the message is built from the fields set above; a field changed
    // afterwards would no longer match the signature.
    VeilmixSigner.SignMessage(vote.GetSignatureMessage(), strError, vote.vchSig, VoterKey(i));
    // Flips the lowest bit of the middle byte, which is byte 32 of a 65-byte signature. The length
    // stays right, so the vote still decodes. The empty test keeps the index inside the vector.
    if (fSpoil && !vote.vchSig.empty())
        vote.vchSig[vote.vchSig.size() / 2] ^= 0x01;
    return vote;
}

/** Runs one input under a clock a minute after the tip (so the chain counts as synced). */
template <typename F>
void Run(F f)
{
    SetMockTime(TipTime() + 60);
    ClearTransactionLocks();
    {
        CFuzzPeer peer;
        // A return inside f leaves just the lambda, so the cleanup below runs for inputs that stop
        // early as well.
        f(peer);
    }
    ClearTransactionLocks();
    // Accepted requests went into the pool; the next input starts without them.
    std::vector<uint256> vHashes;
    // The hashes are copied out first, because removing entries while walking the pool itself
    // would disturb the walk.
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        std::list<CTransaction> removed;
        // Removal is recursive, so a later hash in the list may already have gone with its parent;
        // the lookup skips those.
        if (mempool.lookup(hash, tx))
            mempool.remove(tx, removed, true);
    }
    // Zero hands the clock back to real time.
    SetMockTime(0);
}

// "fl": the payload is the request; then every masternode votes for its lock height, so that a
// lock that can complete does.
FUZZ_REGISTER("flashlock_request", {[](const uint8_t* pch, size_t n) {
                  Run([&](CFuzzPeer& peer) {
                      CFuzzInput input(pch, n);
                      // The first byte picks how many votes follow the request: 6 gives 6, 13
                      // gives 0 and 255 gives 8.
                      const uint8_t nVotes = input.Byte() % (VOTERS + 1);
                      const FuzzBuffer vPayload = input.Rest();
                      peer.Deliver("fl", vPayload);
                      CTransaction tx;
                      try {
                          // The handler consumed its own stream, so the payload is decoded again
                          // here to learn the hash to vote for. If it does not decode there is
                          // nothing to vote on.
                          CDataStream ss(vPayload, SER_NETWORK, PROTOCOL_VERSION);
                          ss >> tx;
                      } catch (const std::ios_base::failure&) {
                          return;
                      }
                      int nHeight = 0;
                      {
                          LOCK(cs_flashlock);
                          // Votes should carry the height the handler chose for this lock. If the
                          // request produced no lock the height stays 0, and the votes are still
                          // delivered to exercise that path.
                          std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(tx.GetHash());
                          if (it != mapTxLocks.end())
                              nHeight = it->second.nBlockHeight;
                      }
                      for (int i = 0; i < nVotes; i++)
                          peer.Deliver("txlvote", Serialized(SignedVote(i, tx.GetHash(), nHeight, false)));
                      // One second past the expiry period, so that the cleaning must drop
                      // completed and incomplete locks alike, together with the inputs they held.
                      SetMockTime(GetTime() + FLASHLOCK_EXPIRY_SECONDS + 1);
                      CleanTransactionLocksList();
                      CheckInvariants();
                      LOCK(cs_flashlock);
                      assert(mapLockedInputs.empty() && mapTxLocks.empty());
                  });
              },
              InitFlashlock, [] {
                  FuzzStartChain();
                  CMutableTransaction tx;
                  tx.vin.push_back(CTxIn(COutPoint(uint256(5), 0)));
                  tx.vout.push_back(CTxOut(10 * 100000000LL, CScript() << OP_DUP << OP_HASH160
                                                                         << std::vector<unsigned char>(20, 1)
                                                                         << OP_EQUALVERIFY << OP_CHECKSIG));
                  // The leading 6 asks for six votes. The other seed is a lone zero: no votes and
                  // an empty payload.
                  FuzzBuffer v{6};
                  const FuzzBuffer vTx = Serialized(CTransaction(tx));
                  v.insert(v.end(), vTx.begin(), vTx.end());
                  return std::vector<FuzzBuffer>{v, FuzzBuffer{0}};
              }});

// "txlvote": each step is a raw payload or a signed vote (some spoiled) of a listed masternode.
FUZZ_REGISTER("flashlock_vote", {[](const uint8_t* pch, size_t n) {
                  Run([&](CFuzzPeer& peer) {
                      CFuzzInput input(pch, n);
                      const int nTip = TipHeight();
                      // At most 32 steps, which bounds the signing work done for one long input.
                      for (int nStep = 0; nStep < 32 && !input.empty(); nStep++) {
                          const uint8_t nKind = input.Byte();
                          // The remainder selects the step: 0 is a raw payload, 1 a spoiled vote,
                          // 2 and 3 a properly signed one.
                          if (nKind % 4 == 0) {
                              // One byte of length, so at most 255; Bytes shortens it when less
                              // input is left.
                              const size_t nLen = input.Byte();
                              peer.Deliver("txlvote", input.Bytes(nLen));
                              continue;
                          }
                          const int nVoter = input.Byte() % VOTERS;
                          // A single byte gives just 256 possible hashes, so votes of different
                          // steps often meet on the same transaction.
                          const uint256 txHash((uint64_t)input.Byte());
                          // Covers tip - 6 to tip + 1: a byte of 0 gives tip + 1, 1 gives the tip,
                          // 7 gives tip - 6.
                          const int nHeight = nTip - (int)(input.Byte() % 8) + 1;
                          peer.Deliver("txlvote", Serialized(SignedVote(nVoter, txHash, nHeight, nKind % 4 == 1)));
                          // 0xff leaves remainder 3, so a signed vote has just been delivered. The
                          // clock then jumps past the expiry, and several such steps in one input
                          // add up.
                          if (nKind == 0xff) {
                              SetMockTime(GetTime() + FLASHLOCK_EXPIRY_SECONDS + 1);
                              CleanTransactionLocksList();
                              CheckInvariants();
                          }
                      }
                      // Votes alone, without a request, never lock an input.
                      LOCK(cs_flashlock);
                      assert(mapLockedInputs.empty());
                  });
              },
              InitFlashlock, [] {
                  CConsensusVote vote;
                  vote.vinMasternode = CTxIn(COutPoint(uint256(7), 1));
                  vote.txHash = uint256(9);
                  vote.nBlockHeight = 3;
                  vote.vchSig.assign(65, 0x1b);
                  const FuzzBuffer vRaw = Serialized(vote);
                  // Kind 0 and a one-byte length, so the raw vote must stay within 255 bytes for
                  // the step to parse as intended.
                  FuzzBuffer v{0, (uint8_t)vRaw.size()};
                  v.insert(v.end(), vRaw.begin(), vRaw.end());
                  // Six signed votes for one transaction at one height, then a spoiled one.
                  for (int i = 0; i < 6; i++) {
                      // Reads as kind 2, voter i, hash 9 and height byte 1, which is the tip
                      // itself.
                      const FuzzBuffer vStep{2, (uint8_t)i, 9, 1};
                      v.insert(v.end(), vStep.begin(), vStep.end());
                  }
                  // Same transaction and height from voter 7, with kind 1 for the spoiled
                  // signature.
                  const FuzzBuffer vSpoiled{1, 7, 9, 1};
                  v.insert(v.end(), vSpoiled.begin(), vSpoiled.end());
                  return std::vector<FuzzBuffer>{v};
              }});

} // namespace
