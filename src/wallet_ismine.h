#ifndef TOLVA_WALLET_ISMINE_H
#define TOLVA_WALLET_ISMINE_H

/**
 * Script ownership: whether a key store can spend an output script, only watches it, or has
 * nothing to do with it. Every amount the wallet reports rests on this answer.
 */

#include "script/standard.h"

#include <cstdint>
#include <vector>

class CKeyStore;
class CScript;

/**
 * How a key store owns a script. The values are bits: OWNED_WATCH is both watch-only bits, of
 * which coin selection tests the one of value 2. IsMine returns only NONE, WATCH or SPENDABLE.
 */
enum OwnershipType : uint8_t {
    OWNED_NONE = 0,
    OWNED_WATCH = 3,
    OWNED_SPENDABLE = 4,
    /** Only as a filter: every kind of ownership. */
    OWNED_ALL = OWNED_WATCH | OWNED_SPENDABLE,
};

/** Which ownership an amount query counts; an output matches when a bit is shared. */
typedef uint8_t OwnershipFilter;

/**
 * Ownership of an output script: OWNED_SPENDABLE when the store holds every key needed to
 * spend its standard form (for pay-to-script-hash: the redeem script, itself spendable), else
 * OWNED_WATCH when the script itself is watched, else OWNED_NONE. Takes no lock itself; the
 * key store's queries guard themselves.
 */
OwnershipType IsMine(const CKeyStore& keystore, const CScript& scriptPubKey);
/** IsMine of the standard script paying the destination. */
OwnershipType IsMine(const CKeyStore& keystore, const CTxDestination& dest);

/** How many of the public keys (given as their encoded bytes) the store holds; malformed keys count as not held. */
unsigned int HaveKeys(const std::vector<std::vector<unsigned char>>& pubkeys, const CKeyStore& keystore);

#endif // TOLVA_WALLET_ISMINE_H
