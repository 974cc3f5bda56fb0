#include "wallet_ismine.h"

#include "keystore.h"
#include "pubkey.h"
#include "script/script.h"

namespace {

/** The key id of a pushed public key; a push that is no valid key encoding gives the id of no bytes. */
CKeyID PushedKeyID(const std::vector<unsigned char>& vch)
{
    return CPubKey(vch).GetID();
}

} // namespace

unsigned int HaveKeys(const std::vector<std::vector<unsigned char>>& pubkeys, const CKeyStore& keystore)
{
    unsigned int nResult = 0;
    for (const auto& vch : pubkeys) {
        if (keystore.HaveKey(PushedKeyID(vch)))
            ++nResult;
    }
    return nResult;
}

OwnershipType IsMine(const CKeyStore& keystore, const CTxDestination& dest)
{
    return IsMine(keystore, GetScriptForDestination(dest));
}

OwnershipType IsMine(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    std::vector<std::vector<unsigned char>> vSolutions;
    txnouttype whichType;
    if (Solver(scriptPubKey, whichType, vSolutions)) {
        switch (whichType) {
        case TXOUT_NONSTANDARD:
        case TXOUT_NULLDATA:
            break;
        case TXOUT_PUBKEY:
            if (keystore.HaveKey(PushedKeyID(vSolutions[0])))
                return OWNED_SPENDABLE;
            break;
        case TXOUT_PUBKEYHASH:
            if (keystore.HaveKey(CKeyID(uint160(vSolutions[0]))))
                return OWNED_SPENDABLE;
            break;
        case TXOUT_SCRIPTHASH: {
            CScript subscript;
            // A redeem script that is only watched does not make the outer script spendable.
            if (keystore.GetCScript(CScriptID(uint160(vSolutions[0])), subscript) &&
                IsMine(keystore, subscript) == OWNED_SPENDABLE)
                return OWNED_SPENDABLE;
            break;
        }
        case TXOUT_MULTISIG: {
            // Only all of the keys make it spendable: first and last pushes are the counts.
            const std::vector<std::vector<unsigned char>> keys(vSolutions.begin() + 1, vSolutions.end() - 1);
            if (HaveKeys(keys, keystore) == keys.size())
                return OWNED_SPENDABLE;
            break;
        }
        }
    }

    if (keystore.HaveWatchOnly(scriptPubKey))
        return OWNED_WATCH;
    return OWNED_NONE;
}
