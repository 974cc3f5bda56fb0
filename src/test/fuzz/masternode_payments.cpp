// Readers of the payment votes: the "mnw" message, the payment vote file "mnpayments.dat" (with
// a valid checksum, so that the object decoder itself is reached), and the payee test of
// received blocks with any reward transactions.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "cachefile.h"
#include "chainparams.h"
#include "hash.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "primitives/block.h"
#include "protocol.h"
#include "streams.h"
#include "util.h"
#include "version.h"

#include <boost/filesystem.hpp>

#include <cassert>
#include <fstream>
#include <ios>

namespace {

FuzzBuffer SerializedVote(const CMasternodePaymentWinner& winner)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << winner;
    return FuzzBuffer(ss.begin(), ss.end());
}

CMasternodePaymentWinner ExampleVote(uint32_t n)
{
    CMasternodePaymentWinner winner(CTxIn(COutPoint(uint256(7), n)));
    winner.nHeight = 1000 + (int)n;
    winner.payee = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x11) << OP_EQUALVERIFY
                             << OP_CHECKSIG;
    winner.vchSig.assign(65, 0x1b);
    return winner;
}

FUZZ_REGISTER("payment_vote", {[](const uint8_t* pch, size_t n) {
                  CDataStream ss((const char*)pch, (const char*)pch + n, SER_NETWORK, PROTOCOL_VERSION);
                  CMasternodePaymentWinner winner;
                  try {
                      ss >> winner;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  // What decodes writes the form it was read from, and hashes without the signature.
                  const FuzzBuffer v = SerializedVote(winner);
                  assert(v.size() == n - ss.size());
                  assert(std::equal(v.begin(), v.end(), pch));
                  CMasternodePaymentWinner resigned = winner;
                  resigned.vchSig.clear();
                  assert(resigned.GetHash() == winner.GetHash());
                  (void)winner.GetSignatureMessage();
                  // No masternode is listed, so no signature can be valid.
                  assert(!winner.SignatureValid());
              },
              [] { FuzzSelectRegtest(); }, [] {
                  return std::vector<FuzzBuffer>{SerializedVote(ExampleVote(1)),
                                                 SerializedVote(CMasternodePaymentWinner())};
              }});

/** The file's bytes around an object: magic text, message start, object, checksum. */
std::string FileImage(const FuzzBuffer& vObject)
{
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    ss << std::string("MasternodePayments");
    ss.write((const char*)Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE);
    ss.write((const char*)vObject.data(), vObject.size());
    const uint256 hash = Hash(ss.begin(), ss.end());
    ss << hash;
    return std::string(ss.begin(), ss.end());
}

FUZZ_REGISTER("payment_vote_file", {[](const uint8_t* pch, size_t n) {
                  const std::string strImage = FileImage(FuzzBuffer(pch, pch + n));
                  const boost::filesystem::path path = GetDataDir() / "mnpayments.dat";
                  {
                      std::ofstream f(path.string(), std::ios::binary | std::ios::trunc);
                      f.write(strImage.data(), strImage.size());
                  }
                  CMasternodePayments store;
                  const int nResult = CMasternodePaymentDB().Read(store, false);
                  // Checksum, magic and network are right: the object reads or the store is emptied.
                  assert(nResult == CACHE_READ_OK || nResult == CACHE_READ_BAD_FORMAT);
                  if (nResult == CACHE_READ_BAD_FORMAT) {
                      assert(store.ToString() == "Votes: 0, Blocks: 0");
                      return;
                  }
                  // What was read (and cleaned) writes and reads back the same.
                  CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
                  ss << store;
                  CMasternodePayments again;
                  ss >> again;
                  assert(ss.empty());
                  assert(again.ToString() == store.ToString());
                  (void)store.GetOldestBlock();
                  (void)store.GetNewestBlock();
              },
              FuzzStartChain, [] {
                  FuzzStartChain();
                  CMasternodePayments store;
                  for (uint32_t i = 0; i < 2; i++) {
                      const CMasternodePaymentWinner winner = ExampleVote(i);
                      store.mapMasternodePayeeVotes[winner.GetHash()] = winner;
                      store.mapMasternodeBlocks[winner.nHeight] = CMasternodeBlockPayees(winner.nHeight);
                      store.mapMasternodeBlocks[winner.nHeight].AddPayee(winner.payee, 1 + (int)i);
                  }
                  CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
                  ss << store;
                  return std::vector<FuzzBuffer>{FuzzBuffer(ss.begin(), ss.end()), FuzzBuffer{0, 0}};
              }});

// A received block's payee test against a tally that requires a payee, at a work height or a
// stake height chosen by the first byte: whatever the block holds, nothing is read out of range.
FUZZ_REGISTER("block_payee", {[](const uint8_t* pch, size_t n) {
                  CFuzzInput input(pch, n);
                  const int nHeight = (input.Byte() & 1) ? Params().LastPOWBlock() + 1 : Params().LastPOWBlock();
                  const FuzzBuffer vBlock = input.Rest();
                  CDataStream ss((const char*)vBlock.data(), (const char*)vBlock.data() + vBlock.size(), SER_NETWORK,
                                 PROTOCOL_VERSION);
                  CBlock block;
                  try {
                      ss >> block;
                  } catch (const std::ios_base::failure&) {
                      return;
                  }
                  masternodePayments.Clear();
                  const CScript payee = ExampleVote(0).payee;
                  {
                      LOCK(masternodePayments.cs_mapMasternodeBlocks);
                      masternodePayments.mapMasternodeBlocks[nHeight] = CMasternodeBlockPayees(nHeight);
                      masternodePayments.mapMasternodeBlocks[nHeight].AddPayee(payee, 6);
                  }
                  masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
                  // Enforcement is off: the block passes, whatever it pays.
                  assert(IsBlockPayeeValid(block, nHeight));
                  masternodePayments.Clear();
              },
              FuzzStartChain, [] {
                  FuzzStartChain();
                  CBlock block = FuzzMineBlock();
                  CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
                  ss << block;
                  FuzzBuffer v{1};
                  v.insert(v.end(), ss.begin(), ss.end());
                  return std::vector<FuzzBuffer>{v, FuzzBuffer{0}};
              }});

} // namespace
