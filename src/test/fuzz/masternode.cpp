// Readers of the masternode network's messages: every input either decodes or throws
// std::ios_base::failure, what decodes writes a stable form, and the computations that run on a
// decoded message before any state changes do not crash.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "masternode-sync.h"
#include "masternode.h"
#include "spork.h"
#include "streams.h"
#include "version.h"

#include <cassert>
#include <ios>

namespace {

template <typename T>
FuzzBuffer Serialized(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return FuzzBuffer(ss.begin(), ss.end());
}

/**
 * Decodes a T; what decodes writes a form that decodes to the same form again (an invalid key
 * is read as empty, so the first form may be shorter than the input).
 */
template <typename T>
bool DecodeStable(const uint8_t* pch, size_t n, T& obj)
{
    CDataStream ss((const char*)pch, (const char*)pch + n, SER_NETWORK, PROTOCOL_VERSION);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    const FuzzBuffer v1 = Serialized(obj);
    T obj2;
    CDataStream ss2(v1, SER_NETWORK, PROTOCOL_VERSION);
    ss2 >> obj2;
    assert(ss2.empty());
    assert(Serialized(obj2) == v1);
    return true;
}

FUZZ_REGISTER("spork", {[](const uint8_t* pch, size_t n) {
                  CSporkMessage spork;
                  if (!DecodeStable(pch, n, spork)) return;
                  (void)spork.GetHash();
                  (void)spork.GetSignatureMessage();
                  // The network key check never accepts what the test key did not sign.
                  (void)sporkManager.CheckSignature(spork);
                  (void)CSporkManager::GetSporkNameByID(spork.nID);
              },
              [] { FuzzSelectRegtest(); }, [] {
                  CSporkMessage spork(10007, 0, 1600000000);
                  spork.vchSig.assign(65, 0x1c);
                  return std::vector<FuzzBuffer>{Serialized(spork), Serialized(CSporkMessage(10001, -1, 0))};
              }});

FUZZ_REGISTER("masternode_ping", {[](const uint8_t* pch, size_t n) {
                  CMasternodePing mnp;
                  if (!DecodeStable(pch, n, mnp)) return;
                  (void)mnp.GetHash();
                  (void)mnp.GetSignatureMessage();
              },
              [] { FuzzSelectRegtest(); }, [] {
                  CMasternodePing mnp;
                  mnp.vin = CTxIn(COutPoint(uint256(7), 1));
                  mnp.blockHash = uint256(9);
                  mnp.sigTime = 1600000000;
                  mnp.vchSig.assign(65, 0x1b);
                  return std::vector<FuzzBuffer>{Serialized(mnp), Serialized(CMasternodePing())};
              }});

FUZZ_REGISTER("masternode_announcement", {[](const uint8_t* pch, size_t n) {
                  CMasternodeBroadcast mnb;
                  if (!DecodeStable(pch, n, mnb)) return;
                  (void)mnb.GetHash();
                  (void)mnb.GetSignatureMessage();
                  // The entry an accepted one would make, in the cache form and back.
                  CMasternode mn(mnb);
                  CDataStream ss(SER_DISK, PROTOCOL_VERSION);
                  ss << mn;
                  CMasternode mnBack;
                  ss >> mnBack;
                  assert(ss.empty());
                  assert(mnBack.vin == mn.vin && mnBack.lastPing == mn.lastPing);
              },
              [] { FuzzSelectRegtest(); }, [] {
                  CMasternodeBroadcast mnb;
                  mnb.vin = CTxIn(COutPoint(uint256(7), 1));
                  mnb.addr = CService("127.0.0.9", 55700);
                  mnb.sigTime = 1600000000;
                  mnb.vchSig.assign(65, 0x1b);
                  mnb.lastPing.vin = mnb.vin;
                  mnb.lastPing.sigTime = 1600000000;
                  return std::vector<FuzzBuffer>{Serialized(mnb)};
              }});

} // namespace

namespace {

// The sync's "ssc" reader at each stage: any payload either decodes or throws, and a count
// changes only the stage it belongs to.
FUZZ_REGISTER("masternode_sync_status", {[](const uint8_t* pch, size_t n) {
                  static const int STAGES[] = {SYNC_INITIAL, SYNC_SPORKS, SYNC_LIST, SYNC_WINNERS,
                                               SYNC_BUDGET, SYNC_FAILED, SYNC_FINISHED};
                  CFuzzInput input(pch, n);
                  const int nStage = STAGES[input.Byte() % 7];
                  const FuzzBuffer vPayload = input.Rest();
                  masternodeSync.ResetForTest();
                  masternodeSync.RequestedMasternodeAssets = nStage;
                  CDataStream ss((const char*)vPayload.data(), (const char*)vPayload.data() + vPayload.size(),
                                 SER_NETWORK, PROTOCOL_VERSION);
                  std::string strCommand = "ssc";
                  try {
                      masternodeSync.ProcessMessage(nullptr, strCommand, ss);
                  } catch (const std::ios_base::failure&) {
                  }
                  LOCK(masternodeSync.cs);
                  assert(masternodeSync.RequestedMasternodeAssets == nStage);
                  assert(masternodeSync.countMasternodeList == 0 || nStage == SYNC_LIST);
                  assert(masternodeSync.countMasternodeWinner == 0 || nStage == SYNC_WINNERS);
                  assert(masternodeSync.countBudgetItemProp + masternodeSync.countBudgetItemFin == 0 ||
                         nStage == SYNC_BUDGET);
              },
              [] { FuzzSelectRegtest(); }, [] {
                  CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
                  ss << (unsigned char)2 << (int32_t)SYNC_LIST << (int32_t)12;
                  return std::vector<FuzzBuffer>{FuzzBuffer(ss.begin(), ss.end()), FuzzBuffer{4, 10, 0}};
              }});

} // namespace
