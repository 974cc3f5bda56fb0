/*
 * Checks a basic key store through its results: private keys are stored and found by key id,
 * redeem scripts by script id, and watch-only scripts by the script itself. The keys come from
 * fixed bytes, so runs are repeatable, and lookups write into output variables whose earlier
 * content shows whether a miss left them alone. The lock tests use a derived store that exposes
 * its mutex, so one thread can hold it while another calls in. The final test changes the store or
 * a returned object and checks that the other side does not follow.
 */
#include "keystore.h"

#include "key.h"
#include "pubkey.h"
#include "script/standard.h"
#include "test/test_tolva.h"
#include "util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

// The secret is 0x11, thirty zero bytes, then nLast. Different nLast values therefore give
// different keys, and the leading byte keeps the number nonzero even for nLast 0.
CKey KeyFromSecret(unsigned char nLast, bool fCompressed)
{
    valtype secret(32, 0);
    secret[0] = 0x11;
    secret[31] = nLast;
    CKey key;
    key.SetFromBytes(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

// The compression flag counts as well as the bytes, because the same 32 bytes yield a different
// public key encoding, and so a different id, when it changes.
bool SameSecret(const CKey& a, const CKey& b)
{
    return a.IsValid() == b.IsValid() && a.IsCompressed() == b.IsCompressed() &&
           valtype(a.begin(), a.end()) == valtype(b.begin(), b.end());
}

/** A store whose lock a test can hold from outside, as the derived wallet stores do. */
class CLockableKeyStore : public CBasicKeyStore
{
public:
    // Returns a reference, so LOCK on it takes the very mutex the store's own methods use.
    CCriticalSection& Lock() { return cs_KeyStore; }
};
} // namespace

TEST(keystore_tests, keys)
{
    CBasicKeyStore store;
    const CKey key1 = KeyFromSecret(1, true);
    const CKey key2 = KeyFromSecret(2, false);
    const CKeyID id1 = key1.GetPubKey().GetID(), id2 = key2.GetPubKey().GetID();

    EXPECT_FALSE(store.HaveKey(id1));
    CKey out;
    EXPECT_FALSE(store.GetKey(id1, out));
    EXPECT_FALSE(out.IsValid()); // untouched
    CPubKey pubOut;
    EXPECT_FALSE(store.GetPubKey(id1, pubOut));
    EXPECT_FALSE(pubOut.IsValid()); // untouched

    // AddKey receives no public key, yet the key must be found under id1, the id of the public key
    // derived from it.
    EXPECT_TRUE(store.AddKey(key1));
    EXPECT_TRUE(store.AddKeyPubKey(key2, key2.GetPubKey()));
    EXPECT_TRUE(store.HaveKey(id1));
    EXPECT_TRUE(store.HaveKey(id2));
    ASSERT_TRUE(store.GetKey(id1, out));
    EXPECT_TRUE(SameSecret(out, key1));
    ASSERT_TRUE(store.GetPubKey(id1, pubOut));
    // A compressed public key is a prefix byte and one 32-byte coordinate, 33 in all; key2 is
    // uncompressed and carries both coordinates, hence 65 below.
    EXPECT_EQ(pubOut.size(), 33u);
    EXPECT_TRUE(pubOut == key1.GetPubKey());
    ASSERT_TRUE(store.GetPubKey(id2, pubOut));
    EXPECT_EQ(pubOut.size(), 65u);

    // A second key under the same id replaces the first.
    EXPECT_TRUE(store.AddKeyPubKey(key2, key1.GetPubKey()));
    // The pair was mismatched on purpose: key2's secret went in with key1's public key. Finding it
    // under id1 shows that the id comes from the public key passed in.
    ASSERT_TRUE(store.GetKey(id1, out));
    EXPECT_TRUE(SameSecret(out, key2));

    // GetKeys replaces what the output set held.
    std::set<CKeyID> ids{CKeyID(uint160(12345))};
    store.GetKeys(ids);
    EXPECT_TRUE(ids == (std::set<CKeyID>{id1, id2}));
}

TEST(keystore_tests, redeem_scripts)
{
    CBasicKeyStore store;
    struct Case {
        size_t nSize;
        bool fStored;
    };
    // The limit is inclusive: 520 bytes is stored and 521 refused. The empty script is a legal
    // entry too.
    const Case cases[] = {{0, true}, {1, true}, {520, true}, {521, false}, {10000, false}};
    for (const Case& c : cases) {
        const valtype bytes(c.nSize, static_cast<unsigned char>(c.nSize & 0xff));
        const CScript script(bytes.begin(), bytes.end());
        ASSERT_EQ(script.size(), c.nSize);
        EXPECT_EQ(store.AddCScript(script), c.fStored) << c.nSize;
        EXPECT_EQ(store.HaveCScript(CScriptID(script)), c.fStored) << c.nSize;
        // The OP_NOP marker makes both outcomes visible. A refused script must leave it in place,
        // and the stored empty script must overwrite it, which an initially empty variable could
        // not show.
        CScript out = CScript() << OP_NOP;
        EXPECT_EQ(store.GetCScript(CScriptID(script), out), c.fStored) << c.nSize;
        EXPECT_TRUE(out == (c.fStored ? script : CScript() << OP_NOP)) << c.nSize;
    }
    // Adding the same script again keeps one entry under its id.
    const CScript redeem = CScript() << OP_1 << OP_CHECKSIG;
    EXPECT_TRUE(store.AddCScript(redeem));
    EXPECT_TRUE(store.AddCScript(redeem));
    CScript out;
    EXPECT_TRUE(store.GetCScript(CScriptID(redeem), out));
    EXPECT_TRUE(out == redeem);
}

TEST(keystore_tests, oversized_redeem_script_is_logged)
{
    CBasicKeyStore store;
    const valtype bytes(521, 0x51);
    testing::internal::CaptureStdout();
    // The console flag is global, so it is put back before any expectation runs and later tests
    // see the old setting.
    const bool fPrev = fPrintToConsole;
    fPrintToConsole = true;
    const bool fAdded = store.AddCScript(CScript(bytes.begin(), bytes.end()));
    fPrintToConsole = fPrev;
    const std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fAdded);
    EXPECT_NE(strLog.find("ERROR: CBasicKeyStore::AddCScript() : redeemScripts > 520 bytes are invalid\n"),
              std::string::npos)
        << strLog;
}

TEST(keystore_tests, watch_only)
{
    CBasicKeyStore store;
    const CScript a = CScript() << OP_1, b = CScript() << OP_1 << OP_2;
    EXPECT_FALSE(store.HaveWatchOnly());
    EXPECT_FALSE(store.HaveWatchOnly(a));
    EXPECT_TRUE(store.RemoveWatchOnly(a)); // absent: true, no change
    EXPECT_FALSE(store.HaveWatchOnly());

    EXPECT_TRUE(store.AddWatchOnly(a));
    EXPECT_TRUE(store.AddWatchOnly(a));
    EXPECT_TRUE(store.HaveWatchOnly());
    EXPECT_TRUE(store.HaveWatchOnly(a));
    EXPECT_FALSE(store.HaveWatchOnly(b)); // a prefix is not the script

    EXPECT_TRUE(store.RemoveWatchOnly(a)); // one removal empties it: the second add kept one entry
    EXPECT_FALSE(store.HaveWatchOnly(a));
    EXPECT_FALSE(store.HaveWatchOnly());
}

TEST(keystore_tests, lock_is_recursive_and_guards_every_operation)
{
    CLockableKeyStore store;
    const CKey key = KeyFromSecret(3, true);
    const CKeyID id = key.GetPubKey().GetID();

    // The holder of the lock may call every operation (the lock is recursive).
    {
        // Each call below locks the same mutex again on this thread; with a non-recursive lock the
        // first AddKey would never return.
        LOCK(store.Lock());
        EXPECT_TRUE(store.AddKey(key));
        EXPECT_TRUE(store.HaveKey(id));
        EXPECT_TRUE(store.AddWatchOnly(CScript() << OP_1));
        EXPECT_TRUE(store.AddCScript(CScript() << OP_2));
    }

    // Another thread waits while the lock is held elsewhere.
    std::atomic<bool> fDone(false);
    // Declared outside the locked block because the destructor of a std::async future waits for
    // its task. Destroyed while the lock was still held, it would wait for a thread that is itself
    // waiting for the lock.
    std::future<void> other;
    {
        LOCK(store.Lock());
        other = std::async(std::launch::async, [&] {
            store.AddWatchOnly(CScript() << OP_3);
            fDone = true;
        });
        // Gives the other thread time to reach the lock. If it starts late, fDone is still false,
        // so a slow machine does not break the expectation.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(fDone.load());
        EXPECT_FALSE(store.HaveWatchOnly(CScript() << OP_3));
    }
    other.get();
    EXPECT_TRUE(fDone.load());
    EXPECT_TRUE(store.HaveWatchOnly(CScript() << OP_3));

    // The size check of AddCScript comes before the lock: a refused script never waits.
    std::promise<void> held, release;
    std::thread holder([&] {
        LOCK(store.Lock());
        held.set_value();
        release.get_future().wait();
    });
    // Waits until the holder really owns the lock; otherwise the refused add could run before
    // there was anything to wait for.
    held.get_future().wait();
    std::future<bool> refused = std::async(std::launch::async, [&] {
        const valtype big(521, 0x51);
        return store.AddCScript(CScript(big.begin(), big.end()));
    });
    // The bounded wait turns a blocked call into a failed expectation instead of a hang. The
    // result is kept until the holder is released and joined, since destroying a joinable
    // std::thread ends the program.
    const bool fReturned = refused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(fReturned);
    EXPECT_FALSE(refused.get());
}

TEST(keystore_tests, results_are_copies)
{
    CBasicKeyStore store;
    const CKey key = KeyFromSecret(4, true);
    store.AddKey(key);
    CKey out;
    ASSERT_TRUE(store.GetKey(key.GetPubKey().GetID(), out));
    // Replacing the stored key does not change the copy already handed out.
    store.AddKeyPubKey(KeyFromSecret(5, true), key.GetPubKey());
    EXPECT_TRUE(SameSecret(out, key));

    const CScript script = CScript() << OP_DUP;
    store.AddCScript(script);
    CScript scriptOut;
    ASSERT_TRUE(store.GetCScript(CScriptID(script), scriptOut));
    // Appends to the returned script only; the second lookup must still give the single OP_DUP.
    scriptOut << OP_NOP;
    CScript again;
    ASSERT_TRUE(store.GetCScript(CScriptID(script), again));
    EXPECT_TRUE(again == script);
}
