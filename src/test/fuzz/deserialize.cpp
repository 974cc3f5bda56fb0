// Readers of what peers send and what the node keeps on disk: every input either decodes or
// throws std::ios_base::failure, and what decodes writes back to the same object.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "addrman.h"
#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "coins.h"
#include "main.h"
#include "merkleblock.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "protocol.h"
#include "streams.h"
#include "txmempool.h"
#include "txverify.h"
#include "undo.h"
#include "validationstate.h"
#include "version.h"

#include <cassert>
#include <cstdio>
#include <ios>

namespace {

// Type and version must match those used for reading, since both can change the layout; the
// defaults are the network form, and the readers of disk records pass SER_DISK with
// CLIENT_VERSION.
template <typename T>
FuzzBuffer Serialized(const T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return FuzzBuffer(ss.begin(), ss.end());
}

/**
 * Decodes a T; when it decodes (and fCheck says it is of a kind the node writes), its encoding
 * must decode to an object with the same encoding.
 */
template <typename T, typename F>
bool DecodeStable(const uint8_t* pch, size_t n, T& obj, int nType, int nVersion, F fCheck)
{
    // Bytes left in the stream after the object are ignored, so a valid prefix followed by junk
    // counts as decoded.
    CDataStream ss((const char*)pch, (const char*)pch + n, nType, nVersion);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        // A refused input is a normal outcome. The object may be half filled by now, so callers
        // stop when they get false.
        return false;
    }
    // True here means decoded but not compared: an object that fCheck turns down is still usable
    // by the caller, it is just not held to the round trip.
    if (!fCheck(obj)) return true;
    // The comparison starts from the first re-encoding and not from the input, so an input that
    // spells the same object in another way does not trip the assertion.
    const FuzzBuffer v1 = Serialized(obj, nType, nVersion);
    T obj2;
    CDataStream ss2(v1, nType, nVersion);
    // This read is outside the try block on purpose of the check: bytes the node wrote itself must
    // decode, and a failure thrown here escapes to the fuzzer as a crash.
    ss2 >> obj2;
    assert(Serialized(obj2, nType, nVersion) == v1);
    return true;
}

template <typename T>
bool DecodeStable(const uint8_t* pch, size_t n, T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    // Without a predicate each decoded object has to survive the round trip.
    return DecodeStable(pch, n, obj, nType, nVersion, [](const T&) { return true; });
}

CBlock SeedBlock()
{
    // The network has to be selected before Params() is read. The block is returned by value, so
    // callers may change their copy without touching the chain parameters.
    FuzzSelectRegtest();
    return Params().GenesisBlock();
}

void InitRegtest() { FuzzSelectRegtest(); }

// Past the round trip, the accessors are run for crashes alone and their results dropped. The one
// property asserted is that a transaction accepted by CheckTransaction has a total output inside
// the money range; for a rejected one the total is not even asked for.
FUZZ_REGISTER("transaction", {[](const uint8_t* pch, size_t n) {
                  CTransaction tx;
                  if (!DecodeStable(pch, n, tx)) return;
                  (void)tx.GetHash();
                  (void)tx.IsCoinBase();
                  (void)tx.IsCoinStake();
                  (void)tx.ToString();
                  CValidationState state;
                  if (CheckTransaction(tx, state))
                      assert(MoneyRange(tx.GetValueOut()));
              },
              InitRegtest, [] {
                  CBlock block = SeedBlock();
                  CMutableTransaction mtx;
                  // Input 0 gets a script and input 1 keeps an empty one; likewise output 0 has a
                  // script and output 1 none. The seed thereby shows the fuzzer both empty and
                  // filled length-prefixed fields.
                  mtx.vin.resize(2);
                  mtx.vin[0].prevout = COutPoint(block.vtx[0].GetHash(), 0);
                  mtx.vin[0].scriptSig = CScript() << OP_TRUE;
                  mtx.vin[1].prevout = COutPoint(block.vtx[0].GetHash(), 1);
                  mtx.vout.resize(2);
                  mtx.vout[0].nValue = 5 * COIN;
                  mtx.vout[0].scriptPubKey = CScript() << OP_DUP << OP_HASH160 << FuzzBuffer(20, 7) << OP_EQUALVERIFY << OP_CHECKSIG;
                  mtx.vout[1].nValue = 1;
                  mtx.nLockTime = 100;
                  return std::vector<FuzzBuffer>{Serialized(block.vtx[0]), Serialized(CTransaction(mtx))};
              }});

// CheckBlock runs twice on the same block, with both optional checks on and then off, because an
// arbitrary block seldom gets past the first of them and the second pass lets it reach the later
// rules. Neither verdict is asserted.
FUZZ_REGISTER("block", {[](const uint8_t* pch, size_t n) {
                  CBlock block;
                  if (!DecodeStable(pch, n, block)) return;
                  (void)block.GetHash();
                  (void)block.IsProofOfStake();
                  bool fMutated = false;
                  (void)block.BuildMerkleTree(&fMutated);
                  CValidationState state;
                  // Held until the body ends, so both CheckBlock calls run under it.
                  LOCK(cs_main);
                  (void)CheckBlock(block, state, true, true);
                  // A separate state, so that a rejection recorded by the first call does not
                  // colour the second.
                  CValidationState state2;
                  (void)CheckBlock(block, state2, false, false);
              },
              FuzzStartChain, [] {
                  // Returns at once if the chain is already up. The seeds are the genesis block
                  // and a freshly built block on the tip, which is not connected to the chain.
                  FuzzStartChain();
                  return std::vector<FuzzBuffer>{Serialized(SeedBlock()), Serialized(FuzzMineBlock())};
              }});

// The header alone needs chain parameters but no chain, so its init only selects the network.
FUZZ_REGISTER("block_header", {[](const uint8_t* pch, size_t n) {
                   CBlockHeader header;
                   if (!DecodeStable(pch, n, header)) return;
                   (void)header.GetHash();
                   CValidationState state;
                   (void)CheckBlockHeader(header, state, true);
               },
               InitRegtest, [] { return std::vector<FuzzBuffer>{Serialized(SeedBlock().GetBlockHeader())}; }});

FUZZ_REGISTER("address", {[](const uint8_t* pch, size_t n) {
                  // Without this guard pch[0] would be read past the end and n - 1 would wrap to a
                  // huge length. A single byte is fine: the payload is then empty and the decode
                  // fails normally.
                  if (n == 0) return;
                  // The first byte picks the form: with the time (address exchange) or without (version message).
                  const int nVersion = (pch[0] & 1) ? PROTOCOL_VERSION : INIT_PROTO_VERSION;
                  CAddress addr;
                  if (!DecodeStable(pch + 1, n - 1, addr, SER_NETWORK, nVersion)) return;
                  (void)addr.ToString();
                  (void)addr.IsRoutable();
                  (void)addr.GetNetwork();
                  (void)addr.GetGroup();
                  // The same payload is read again as a list. The result is ignored because a
                  // refusal is acceptable and the stability assertion sits inside DecodeStable.
                  // This is reached only when the payload also decoded as a single address.
                  std::vector<CAddress> vAddr;
                  DecodeStable(pch + 1, n - 1, vAddr, SER_NETWORK, nVersion);
              },
              nullptr, [] {
                  CAddress addr(CService("1.2.3.4", 51474), NODE_NETWORK);
                  addr.nTime = 1500000000;
                  CAddress addr6(CService("[2001:db8::1]:8333"), NODE_NETWORK);
                  FuzzBuffer v1 = Serialized(addr), v2 = Serialized(std::vector<CAddress>{addr, addr6});
                  // The prefix must agree with the version used for encoding: 1 is odd and selects
                  // PROTOCOL_VERSION, as in v1 and v2, while v3 is written with INIT_PROTO_VERSION
                  // and gets the even prefix 0.
                  v1.insert(v1.begin(), 1);
                  v2.insert(v2.begin(), 1);
                  FuzzBuffer v3 = Serialized(addr6, SER_NETWORK, INIT_PROTO_VERSION);
                  v3.insert(v3.begin(), 0);
                  return std::vector<FuzzBuffer>{v1, v2, v3};
              }});

FUZZ_REGISTER("inv", {[](const uint8_t* pch, size_t n) {
                  std::vector<CInv> vInv;
                  if (!DecodeStable(pch, n, vInv)) return;
                  // An empty list also decodes, and then nothing is left to do here.
                  for (const CInv& inv : vInv) {
                      (void)inv.IsKnownType();
                      (void)inv.ToString();
                  }
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{Serialized(std::vector<CInv>{CInv(MSG_TX, uint256(1)), CInv(MSG_BLOCK, uint256(2))}),
                                                 Serialized(std::vector<CInv>{CInv(99, uint256(3))})};
              }});

FUZZ_REGISTER("message_header", {[](const uint8_t* pch, size_t n) {
                  CMessageHeader hdr;
                  if (!DecodeStable(pch, n, hdr)) return;
                  (void)hdr.GetCommand();
                  (void)hdr.IsValid();
              },
              InitRegtest, [] {
                  // Repeated here so that building the headers does not depend on init having run;
                  // a second selection does nothing.
                  FuzzSelectRegtest();
                  return std::vector<FuzzBuffer>{Serialized(CMessageHeader("version", 100)), Serialized(CMessageHeader("inv", 37))};
              }});

// Here the input is decoded and searched but not re-encoded, so this target makes no claim about a
// stable form.
FUZZ_REGISTER("partial_merkle_tree", {[](const uint8_t* pch, size_t n) {
                  CPartialMerkleTree tree;
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_NETWORK, PROTOCOL_VERSION);
                  try {
                      ss >> tree;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  std::vector<uint256> vMatch;
                  // The tree comes from arbitrary bytes, so its counts, hashes and flag bits need
                  // not fit together. Extraction has to end normally whatever they say; neither
                  // the root nor the matches are judged.
                  const uint256 root = tree.ExtractMatches(vMatch);
                  (void)root;
              },
              nullptr, [] {
                  std::vector<uint256> vTxid;
                  std::vector<bool> vMatch;
                  // Seven leaves, an odd number at the lowest level, with i = 0, 3 and 6 matched,
                  // which are the ids 1, 4 and 7. The second seed is the smallest tree, one
                  // matched leaf.
                  for (int i = 0; i < 7; i++) {
                      vTxid.push_back(uint256(i + 1));
                      vMatch.push_back(i % 3 == 0);
                  }
                  return std::vector<FuzzBuffer>{Serialized(CPartialMerkleTree(vTxid, vMatch)),
                                                 Serialized(CPartialMerkleTree({uint256(5)}, {true}))};
              }});

// The disk form is used on both sides: the reader and the seeds pass SER_DISK and CLIENT_VERSION,
// and changing one without the other would make the seeds useless.
FUZZ_REGISTER("peers_dat", {[](const uint8_t* pch, size_t n) {
                  CAddrMan addrman;
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_DISK, CLIENT_VERSION);
                  try {
                      ss >> addrman;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  // Decoding without an exception is not enough: the tables read must also agree
                  // with each other, and zero means that Check found no inconsistency. It comes
                  // before the queries, which rely on those tables.
                  assert(addrman.Check() == 0);
                  (void)addrman.size();
                  (void)addrman.Select();
                  (void)addrman.GetAddr();
              },
              nullptr, [] {
                  CAddrMan addrman;
                  const CNetAddr source("5.6.7.8");
                  for (int i = 1; i < 6; i++) {
                      CAddress addr(CService(strprintf("10.%d.%d.1", i, i * 7), 51474 + i), NODE_NETWORK);
                      addr.nTime = 1500000000 + i;
                      addrman.Add(addr, source);
                  }
                  // Must name the i = 1 entry exactly, address and port, so that the seed holds
                  // one address marked good next to others that were merely added. Changing the
                  // formula in the loop means changing this line.
                  addrman.Good(CService("10.1.7.1", 51475));
                  return std::vector<FuzzBuffer>{Serialized(CAddrMan(), SER_DISK, CLIENT_VERSION),
                                                 Serialized(addrman, SER_DISK, CLIENT_VERSION)};
              }});

FUZZ_REGISTER("fee_estimates", {[](const uint8_t* pch, size_t n) {
                  FILE* file = tmpfile();
                  if (file == nullptr) return;
                  if (n) fwrite(pch, 1, n, file);
                  // Moves back to the start so the reader sees the input; C also requires a
                  // reposition or flush between writing and reading the same stream.
                  rewind(file);
                  // Takes over the file and closes it at the end of the body, which also deletes
                  // it, as tmpfile promises.
                  CAutoFile filein(file, SER_DISK, CLIENT_VERSION);
                  CTxMemPool pool(CFeeRate(1000));
                  if (pool.ReadFeeEstimates(filein)) {
                      // Targets 0 to 29 are asked for, so zero is included as an edge case. A file
                      // that was refused skips the queries.
                      for (int i = 0; i < 30; i++) {
                          (void)pool.estimateFee(i);
                          (void)pool.estimatePriority(i);
                      }
                  }
              },
              nullptr, [] {
                  // A pool that has seen no blocks, so the seed is the estimator's empty record.
                  CTxMemPool pool(CFeeRate(1000));
                  FILE* file = tmpfile();
                  FuzzBuffer v;
                  {
                      CAutoFile fileout(file, SER_DISK, CLIENT_VERSION);
                      pool.WriteFeeEstimates(fileout);
                      FILE* f = fileout.Get();
                      // The writes may still be in the stream's buffer; they are flushed and the
                      // position reset before the same handle is read back.
                      fflush(f);
                      rewind(f);
                      // Has to be an int: stored in a char, a data byte 0xff could not be told
                      // from EOF and would cut the seed short.
                      int c;
                      while ((c = fgetc(f)) != EOF)
                          v.push_back((unsigned char)c);
                  }
                  return std::vector<FuzzBuffer>{v};
              }});

FUZZ_REGISTER("coins_record", {[](const uint8_t* pch, size_t n) {
                  CCoins coins;
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_DISK, CLIENT_VERSION);
                  try {
                      ss >> coins;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  (void)coins.IsPruned();
                  // Goes one index past the end, so with two outputs it asks for 0, 1 and 2, and
                  // the last must be answered without reading outside the vector.
                  for (unsigned int i = 0; i < coins.vout.size() + 1; i++)
                      (void)coins.IsAvailable(i);
                  // The size is computed by a separate call from the writing, and the two must
                  // agree to the byte. The bytes themselves are not compared with the input.
                  const FuzzBuffer v = Serialized(coins, SER_DISK, CLIENT_VERSION);
                  assert(v.size() == coins.GetSerializeSize(SER_DISK, CLIENT_VERSION));
              },
              InitRegtest, [] {
                  CCoins coins(SeedBlock().vtx[0], 0);
                  CMutableTransaction mtx;
                  mtx.vout.resize(20);
                  // Values run from 0 to 19000 and the 20-byte hashes are filled with i, so each
                  // output differs from the others.
                  for (int i = 0; i < 20; i++) {
                      mtx.vout[i].nValue = i * 1000;
                      mtx.vout[i].scriptPubKey = CScript() << OP_DUP << OP_HASH160 << FuzzBuffer(20, i) << OP_EQUALVERIFY << OP_CHECKSIG;
                  }
                  CCoins coins2(CTransaction(mtx), 77);
                  // Leaves a hole between unspent outputs, so the record has to say which
                  // positions are still available and cannot just give a count.
                  coins2.vout[3].SetNull();
                  return std::vector<FuzzBuffer>{Serialized(coins, SER_DISK, CLIENT_VERSION), Serialized(coins2, SER_DISK, CLIENT_VERSION)};
              }});

// A decoded record must be printable, hashable and writable, but the written bytes are dropped and
// no stable form is asserted.
FUZZ_REGISTER("block_index_record", {[](const uint8_t* pch, size_t n) {
                  CDiskBlockIndex index;
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_DISK, CLIENT_VERSION);
                  try {
                      ss >> index;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  (void)index.GetBlockHash();
                  (void)index.ToString();
                  (void)Serialized(index, SER_DISK, CLIENT_VERSION);
              },
              FuzzStartChain, [] {
                  FuzzStartChain();
                  // chainActive is read below, and cs_main guards it.
                  LOCK(cs_main);
                  // The two seeds differ in kind: the tip has a predecessor, the genesis block has
                  // none.
                  return std::vector<FuzzBuffer>{Serialized(CDiskBlockIndex(chainActive.Tip()), SER_DISK, CLIENT_VERSION),
                                                 Serialized(CDiskBlockIndex(chainActive.Genesis()), SER_DISK, CLIENT_VERSION)};
              }});

FUZZ_REGISTER("undo_record", {[](const uint8_t* pch, size_t n) {
                  CBlockUndo undo;
                  // Compressed amounts are exact only within the money range.
                  DecodeStable(pch, n, undo, SER_DISK, CLIENT_VERSION, [](const CBlockUndo& u) {
                      // One amount out of range anywhere exempts the whole record from the round
                      // trip, though it must still decode or throw cleanly. A record with no
                      // entries passes and is compared.
                      for (const CTxUndo& txundo : u.vTxUndo)
                          for (const CTxInUndo& in : txundo.vSpent)
                              if (!MoneyRange(in.spentOut.nValue)) return false;
                      return true;
                  });
              },
              InitRegtest, [] {
                  CBlockUndo undo;
                  CTxUndo txundo;
                  // A copy, because the block returned by SeedBlock is a temporary and a reference
                  // into its vtx would dangle after this line.
                  const CTransaction tx = SeedBlock().vtx[0];
                  // The same output is stored twice, first with explicit metadata and then with
                  // the constructor's defaults, so the seed holds both kinds of entry.
                  txundo.vSpent.push_back(CTxInUndo(tx.vout[0], true, false, 5, 1));
                  txundo.vSpent.push_back(CTxInUndo(tx.vout[0]));
                  undo.vTxUndo.push_back(txundo);
                  return std::vector<FuzzBuffer>{Serialized(undo, SER_DISK, CLIENT_VERSION)};
              }});

} // namespace
