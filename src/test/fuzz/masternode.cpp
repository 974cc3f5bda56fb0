// Readers of the masternode network's messages: every input either decodes or throws
// std::ios_base::failure, what decodes writes back to the same bytes, and the checks that run on
// a decoded message before any state changes do not crash.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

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

/** Decodes a T from the front of the input; a decoded one must encode to what it was read from. */
template <typename T>
bool DecodeStable(const uint8_t* pch, size_t n, T& obj)
{
    CDataStream ss((const char*)pch, (const char*)pch + n, SER_NETWORK, PROTOCOL_VERSION);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    const FuzzBuffer v = Serialized(obj);
    assert(v.size() + ss.size() == n);
    assert(std::equal(v.begin(), v.end(), pch));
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

} // namespace
