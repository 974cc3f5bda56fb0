// Readers of the mixing messages: the queue announcement decodes or throws std::ios_base::failure
// and what decodes writes a stable form; every mixing message, in either role of the pool, is
// handled or refused with the stream's read error, and leaves no state behind once the pool is
// reset.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "activemasternode.h"
#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "net.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "veilmix.h"
#include "version.h"

#include <cassert>
#include <ios>

namespace {

// Serializes the arguments back to back, in call order, with the same stream settings the targets
// read with. The C++ type of an argument fixes its width, so a cast in a seed matters: a plain 24
// takes four bytes, (CAmount)0 eight and false one.
template <typename... Args>
FuzzBuffer Payload(const Args&... args)
{
    // The braced list in the next statement is evaluated left to right; passing the pack to an
    // ordinary function call would leave the field order open.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    (void)std::initializer_list<int>{((ss << args), 0)...};
    return FuzzBuffer(ss.begin(), ss.end());
}

// The position here is the command byte of an input, taken modulo the table's length: 2 and 9 both
// select vmi. Reordering or inserting entries changes what the seeds below and any saved input
// mean.
const char* const pszMixingCommands[] = {"vma", "vmq", "vmi", "vmsu", "vms", "vmf", "vmc"};
const size_t nMixingCommands = sizeof(pszMixingCommands) / sizeof(pszMixingCommands[0]);

/** One input: a role byte, then up to eight (command byte, 2-byte length, payload) messages. */
FuzzBuffer Script(bool fMasterNodeRole, const std::vector<std::pair<uint8_t, FuzzBuffer>>& vMessages)
{
    FuzzBuffer v{(uint8_t)fMasterNodeRole};
    for (const auto& msg : vMessages) {
        v.push_back(msg.first);
        // The length goes low byte first, as the message target reads it: 300 is written as 2c 01.
        // A payload must stay under 65536 bytes, or its tail would be parsed as further messages.
        v.push_back(msg.second.size() & 0xff);
        v.push_back((msg.second.size() >> 8) & 0xff);
        v.insert(v.end(), msg.second.begin(), msg.second.end());
    }
    return v;
}

// Runs as the message target's setup and again while its seeds are built, so it has to bear being
// called twice.
void StartMixingNode()
{
    FuzzStartChain();
    if (VeilmixDenominations.empty())
        VeilmixDenominations = {1000010000000LL, 100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL};
    int64_t nTipTime;
    {
        LOCK(cs_main);
        nTipTime = chainActive.Tip()->GetBlockTime();
    }
    // A recent tip: the messages are handled only on a synced chain.
    SetMockTime(nTipTime + 60);
    activeMasternode.vin = CTxIn(COutPoint(uint256(777), 0));
}

} // namespace

FUZZ_REGISTER("veilmix_queue", {[](const uint8_t* pch, size_t n) {
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_NETWORK, PROTOCOL_VERSION);
                  CVeilmixQueue q;
                  try {
                      ss >> q;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  // The comparison starts from a re-encoding, not from the input, because the
                  // input may carry trailing bytes that the decoder left unread.
                  const FuzzBuffer v1 = Payload(q);
                  CDataStream ss2(v1, SER_NETWORK, PROTOCOL_VERSION);
                  CVeilmixQueue q2;
                  // Outside the try block: a read error on bytes this code has just written
                  // escapes and fails the target.
                  ss2 >> q2;
                  assert(ss2.empty());
                  assert(Payload(q2) == v1);
                  assert(q.GetSignatureMessage() == q2.GetSignatureMessage());
                  (void)q.IsExpired();
                  // No masternode is listed, so nothing verifies.
                  assert(!q.CheckSignature());
              },
              [] { FuzzSelectRegtest(); }, [] {
                  CVeilmixQueue q(24, CTxIn(COutPoint(uint256(7), 1)), 1600000000, true);
                  q.vchSig.assign(65, 0x1c);
                  return std::vector<FuzzBuffer>{Payload(q), Payload(CVeilmixQueue())};
              }});

FUZZ_REGISTER("veilmix_message", {[](const uint8_t* pch, size_t n) {
                  CFuzzInput in(pch, n);
                  const bool fMasterNodeSaved = fMasterNode;
                  // Only the lowest bit of the first byte counts, so an input with 2 there runs as
                  // a client.
                  fMasterNode = in.Byte() & 1;
                  CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.2", Params().GetDefaultPort())), "", true);
                  pnode->AddRef();
                  pnode->nVersion = PROTOCOL_VERSION;
                  {
                      LOCK(cs_vNodes);
                      vNodes.push_back(pnode);
                  }
                  // The peer is the chosen masternode, so the client's branches run as well.
                  VeilmixPool.SetMixingMasternode(CTxIn(COutPoint(uint256(778), 0)), pnode->addr);
                  for (int i = 0; i < 8 && !in.empty(); i++) {
                      std::string strCommand = pszMixingCommands[in.Byte() % nMixingCommands];
                      size_t nLen = in.Byte();
                      nLen |= (size_t)in.Byte() << 8;
                      const FuzzBuffer vPayload = in.Bytes(nLen);
                      CDataStream ss(vPayload, SER_NETWORK, PROTOCOL_VERSION);
                      // Only the stream's read error is swallowed; another exception escapes. The
                      // loop goes on after a refusal, so the next message meets whatever state the
                      // refused one left.
                      try {
                          VeilmixPool.ProcessMessageVeilmix(pnode, strCommand, ss);
                      } catch (const std::ios_base::failure&) {
                      }
                  }
                  {
                      // The peer leaves vNodes before it is deleted, otherwise the list would keep
                      // a dangling pointer.
                      LOCK(cs_vNodes);
                      vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
                  }
                  pnode->Release();
                  delete pnode;
                  {
                      // The pool, the chosen masternode and the queue list outlive one input, so
                      // they are emptied here under the pool's lock; leftovers would make a result
                      // depend on the inputs before it.
                      LOCK(VeilmixPool.cs_Veilmix);
                      assert(VeilmixPool.Reset());
                      VeilmixPool.ClearMixingMasternode();
                      vecVeilmixQueue.clear();
                  }
                  fMasterNode = fMasterNodeSaved;
              },
              [] { StartMixingNode(); }, [] {
                  StartMixingNode();
                  CMutableTransaction txCollateral;
                  txCollateral.vin.push_back(CTxIn(COutPoint(uint256(5), 0)));
                  txCollateral.vout.push_back(CTxOut(30 * COIN, CScript()));
                  const CTransaction tx(txCollateral);
                  const std::vector<CTxIn> vin{CTxIn(COutPoint(uint256(6), 1))};
                  const std::vector<CTxOut> vout{CTxOut(1000010000LL, CScript())};
                  CVeilmixQueue q(24, CTxIn(COutPoint(uint256(7), 1)), 1600000000, false);
                  q.vchSig.assign(65, 0x1c);
                  // The first seed runs as a masternode with vma, vmi and vms, the second as a
                  // client with vmq, vmsu, vmf and vmc, so together they name all seven commands.
                  return std::vector<FuzzBuffer>{
                      Script(true, {{0, Payload(24, tx)}, {2, Payload(vin, (CAmount)0, tx, vout)}, {4, Payload(vin)}}),
                      Script(false, {{1, Payload(q)}, {3, Payload(5, 2, 1, 1, 19)}, {5, Payload(5, tx)},
                                     {6, Payload(5, false, 20)}}),
                  };
              }});
