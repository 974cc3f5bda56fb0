/*
 * Sorts output scripts into a few known shapes and converts between scripts and destinations.
 * Solver is the centre: it compares a script with fixed templates and returns the type plus the
 * data pulled out of it, such as keys or hashes. The policy test and the extraction functions call
 * Solver first and read those items by position, so the layout of vSolutionsRet is a contract
 * between them. The builders at the end work the other way, from a destination or keys to a
 * script.
 */
#include "script/standard.h"

#include "pubkey.h"
#include "util.h"

#include <map>

typedef std::vector<unsigned char> valtype;

// IsStandard compares this with the size of the whole script, OP_RETURN and push opcodes included,
// not just the carried data.
unsigned nMaxDatacarrierBytes = MAX_OP_RETURN_RELAY;

const char* GetTxnOutputType(txnouttype t)
{
    switch (t) {
    case TXOUT_NONSTANDARD: return "nonstandard";
    case TXOUT_PUBKEY: return "pubkey";
    case TXOUT_PUBKEYHASH: return "pubkeyhash";
    case TXOUT_SCRIPTHASH: return "scripthash";
    case TXOUT_MULTISIG: return "multisig";
    case TXOUT_NULLDATA: return "nulldata";
    }
    // Reached only by a value with no case above; the caller then gets null rather than a name.
    return nullptr;
}

namespace
{
typedef std::multimap<txnouttype, CScript> TemplateMap;

/** The output templates, built once (thread-safe static initialisation) and never changed. */
const TemplateMap& Templates()
{
    static const TemplateMap mTemplates = [] {
        TemplateMap m;
        // Pay to public key: the key and OP_CHECKSIG.
        m.insert(std::make_pair(TXOUT_PUBKEY, CScript() << OP_TPL_PUBKEY << OP_CHECKSIG));
        // Pay to key hash: the plain address form.
        m.insert(std::make_pair(TXOUT_PUBKEYHASH, CScript() << OP_DUP << OP_HASH160 << OP_TPL_PUBKEYHASH
                                                            << OP_EQUALVERIFY << OP_CHECKSIG));
        // Bare multisig: m, the keys, n, OP_CHECKMULTISIG.
        m.insert(std::make_pair(TXOUT_MULTISIG, CScript() << OP_TPL_SMALLINT << OP_TPL_PUBKEYS << OP_TPL_SMALLINT
                                                          << OP_CHECKMULTISIG));
        return m;
    }();
    return mTemplates;
}

// An opcode up to OP_PUSHDATA4 pushes data, and 33 and 65 bytes are the compressed and
// uncompressed key sizes. Only the length is tested, so a 40-byte push passes too.
bool IsKeyPush(opcodetype opcode, const valtype& vch)
{
    return opcode <= OP_PUSHDATA4 && vch.size() >= 33 && vch.size() <= 65;
}
} // namespace

bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet)
{
    const TemplateMap& mTemplates = Templates();

    vSolutionsRet.clear();

    // Pay to script hash is matched by its exact bytes: it is the most constrained shape.
    if (scriptPubKey.IsPayToScriptHash()) {
        typeRet = TXOUT_SCRIPTHASH;
        // The script is OP_HASH160, a length byte, 20 hash bytes and OP_EQUAL, so the hash
        // occupies offsets 2 to 21.
        vSolutionsRet.push_back(valtype(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    // Provably unspendable data carrier: OP_RETURN followed only by pushes.
    if (!scriptPubKey.empty() && scriptPubKey[0] == OP_RETURN && scriptPubKey.IsPushOnly(scriptPubKey.begin() + 1)) {
        typeRet = TXOUT_NULLDATA;
        return true;
    }

    for (const auto& tplate : mTemplates) {
        const CScript& script2 = tplate.second;
        // Drops items that a previous template collected before it failed to match.
        vSolutionsRet.clear();

        opcodetype opcode1, opcode2;
        valtype vch1, vch2;

        CScript::const_iterator pc1 = scriptPubKey.begin();
        CScript::const_iterator pc2 = script2.begin();
        while (true) {
            if (pc1 == scriptPubKey.end() && pc2 == script2.end()) {
                typeRet = tplate.first;
                if (typeRet == TXOUT_MULTISIG) {
                    const unsigned char m = vSolutionsRet.front()[0];
                    const unsigned char n = vSolutionsRet.back()[0];
                    // A 2-of-3 script leaves {2}, three keys and {3}: five items, and 5 - 2 equals
                    // n. The size test also rejects a script with no keys, since the key run below
                    // may be empty. On this failure typeRet and the items stay set.
                    if (m < 1 || n < 1 || m > n || vSolutionsRet.size() - 2 != n)
                        return false;
                }
                return true;
            }
            // If one script ends before the other, its read fails, so leftover opcodes on either
            // side prevent a match.
            if (!scriptPubKey.ReadOp(pc1, opcode1, &vch1))
                break;
            if (!script2.ReadOp(pc2, opcode2, &vch2))
                break;

            // One template opcode stands for a whole run of keys. When the run ends, opcode1 holds
            // the first opcode that is not a key, so the template must advance too; for 2-of-3
            // that pairs OP_3 with the second OP_TPL_SMALLINT.
            if (opcode2 == OP_TPL_PUBKEYS) {
                while (IsKeyPush(opcode1, vch1)) {
                    vSolutionsRet.push_back(vch1);
                    // A failed read leaves OP_INVALIDOPCODE, which ends the run and matches nothing.
                    scriptPubKey.ReadOp(pc1, opcode1, &vch1);
                }
                if (!script2.ReadOp(pc2, opcode2, &vch2))
                    break;
                // The current pair is judged by the rules below.
            }

            if (opcode2 == OP_TPL_PUBKEY) {
                if (!IsKeyPush(opcode1, vch1))
                    break;
                vSolutionsRet.push_back(vch1);
            } else if (opcode2 == OP_TPL_PUBKEYHASH) {
                if (opcode1 > OP_PUSHDATA4 || vch1.size() != 20)
                    break;
                vSolutionsRet.push_back(vch1);
            } else if (opcode2 == OP_TPL_SMALLINT) {
                // OP_0 is stored as a zero byte here, and the multisig range check then refuses
                // it.
                if (opcode1 == OP_0 || (opcode1 >= OP_1 && opcode1 <= OP_16)) {
                    const unsigned char n = static_cast<unsigned char>(CScript::DecodeOP_N(opcode1));
                    vSolutionsRet.push_back(valtype(1, n));
                } else {
                    break;
                }
            } else if (opcode1 != opcode2 || vch1 != vch2) {
                break;
            }
        }
    }

    vSolutionsRet.clear();
    typeRet = TXOUT_NONSTANDARD;
    return false;
}

int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions)
{
    switch (t) {
    case TXOUT_NONSTANDARD:
    case TXOUT_NULLDATA:
        return -1;
    case TXOUT_PUBKEY:
        return 1;
    case TXOUT_PUBKEYHASH:
        return 2;
    case TXOUT_MULTISIG:
        if (vSolutions.empty() || vSolutions[0].empty())
            return -1;
        // The m signatures plus the extra item OP_CHECKMULTISIG consumes: 2-of-3 gives 3.
        return vSolutions[0][0] + 1;
    case TXOUT_SCRIPTHASH:
        // Counts the redeem script alone; the items that script itself needs come on top.
        return 1;
    }
    return -1;
}

bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType)
{
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TXOUT_MULTISIG) {
        const unsigned char m = vSolutions.front()[0];
        const unsigned char n = vSolutions.back()[0];
        // Solver matches up to 16 keys, but bare multisig counts as standard only up to 3.
        if (n < 1 || n > 3)
            return false;
        if (m < 1 || m > n)
            return false;
    } else if (whichType == TXOUT_NULLDATA) {
        if (!GetBoolArg("-datacarrier", DEFAULT_ACCEPT_DATACARRIER) || scriptPubKey.size() > nMaxDatacarrierBytes)
            return false;
    }

    return whichType != TXOUT_NONSTANDARD;
}

bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TXOUT_PUBKEY) {
        CPubKey pubKey(vSolutions[0]);
        // Solver checked only the length of the push, so the key can still be invalid.
        if (!pubKey.IsValid())
            return false;
        addressRet = pubKey.GetID();
        return true;
    } else if (whichType == TXOUT_PUBKEYHASH) {
        addressRet = CKeyID(uint160(vSolutions[0]));
        return true;
    } else if (whichType == TXOUT_SCRIPTHASH) {
        addressRet = CScriptID(uint160(vSolutions[0]));
        return true;
    }
    // Multisig and data carriers have no single destination.
    return false;
}

bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet)
{
    addressRet.clear();
    typeRet = TXOUT_NONSTANDARD;
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, typeRet, vSolutions))
        return false;
    if (typeRet == TXOUT_NULLDATA)
        return false;

    if (typeRet == TXOUT_MULTISIG) {
        nRequiredRet = vSolutions.front()[0];
        // The first and last items are m and n, so 2-of-3 visits indices 1 to 3. Invalid keys are
        // skipped, so addressRet can hold fewer than n entries.
        for (unsigned int i = 1; i < vSolutions.size() - 1; i++) {
            CPubKey pubKey(vSolutions[i]);
            if (!pubKey.IsValid())
                continue;
            addressRet.push_back(pubKey.GetID());
        }
        if (addressRet.empty())
            return false;
    } else {
        nRequiredRet = 1;
        CTxDestination address;
        if (!ExtractDestination(scriptPubKey, address))
            return false;
        addressRet.push_back(address);
    }

    return true;
}

namespace
{
class CScriptVisitor : public boost::static_visitor<bool>
{
private:
    // Borrowed, not owned: the target must outlive the visitor. Each overload clears it before
    // writing.
    CScript* script;

public:
    explicit CScriptVisitor(CScript* scriptin) : script(scriptin) {}

    bool operator()(const CNoDestination&) const
    {
        script->clear();
        return false;
    }

    bool operator()(const CKeyID& keyID) const
    {
        script->clear();
        *script << OP_DUP << OP_HASH160 << ToByteVector(keyID) << OP_EQUALVERIFY << OP_CHECKSIG;
        return true;
    }

    bool operator()(const CScriptID& scriptID) const
    {
        script->clear();
        *script << OP_HASH160 << ToByteVector(scriptID) << OP_EQUAL;
        return true;
    }
};
} // namespace

CScript GetScriptForDestination(const CTxDestination& dest)
{
    CScript script;
    // The visitor's result is ignored, so CNoDestination yields an empty script.
    boost::apply_visitor(CScriptVisitor(&script), dest);
    return script;
}

// Two required of three keys gives OP_2, three key pushes, OP_3 and OP_CHECKMULTISIG. Solver
// classifies the result as multisig only if nRequired lies between 1 and the number of keys, and
// keys keep the order given.
CScript GetScriptForMultisig(int nRequired, const std::vector<CPubKey>& keys)
{
    CScript script;
    script << CScript::EncodeOP_N(nRequired);
    for (const CPubKey& key : keys)
        script << ToByteVector(key);
    script << CScript::EncodeOP_N(static_cast<int>(keys.size())) << OP_CHECKMULTISIG;
    return script;
}
