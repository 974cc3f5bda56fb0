#include "rpcserver.h"

#include "base58.h"
#include "chain.h"
#include "core_io.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "utilstrencodings.h"

#include <vector>

using namespace json_spirit;

void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out, bool fIncludeHex)
{
    out.push_back(Pair("asm", ScriptToAsmStr(scriptPubKey)));
    if (fIncludeHex)
        out.push_back(Pair("hex", HexStr(scriptPubKey.begin(), scriptPubKey.end())));

    txnouttype type;
    std::vector<CTxDestination> vAddresses;
    int nRequired;
    if (!ExtractDestinations(scriptPubKey, type, vAddresses, nRequired)) {
        out.push_back(Pair("type", GetTxnOutputType(type)));
        return;
    }

    out.push_back(Pair("reqSigs", nRequired));
    out.push_back(Pair("type", GetTxnOutputType(type)));
    Array a;
    for (const CTxDestination& addr : vAddresses)
        a.push_back(CNorvaneAddress(addr).ToString());
    out.push_back(Pair("addresses", a));
}

void TxToJSON(const CTransaction& tx, const uint256& hashBlock, Object& entry)
{
    entry.push_back(Pair("txid", tx.GetHash().GetHex()));
    entry.push_back(Pair("version", tx.nVersion));
    entry.push_back(Pair("locktime", tx.nLockTime));

    Array vin;
    const bool fCoinBase = tx.IsCoinBase();
    for (const CTxIn& txin : tx.vin) {
        Object in;
        if (fCoinBase) {
            in.push_back(Pair("coinbase", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
        } else {
            in.push_back(Pair("txid", txin.prevout.hash.GetHex()));
            in.push_back(Pair("vout", txin.prevout.n));
            Object o;
            o.push_back(Pair("asm", ScriptToAsmStr(txin.scriptSig)));
            o.push_back(Pair("hex", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
            in.push_back(Pair("scriptSig", o));
        }
        in.push_back(Pair("sequence", txin.nSequence));
        vin.push_back(in);
    }
    entry.push_back(Pair("vin", vin));

    Array vout;
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        Object out;
        out.push_back(Pair("value", ValueFromAmount(txout.nValue)));
        out.push_back(Pair("n", i));
        Object o;
        ScriptPubKeyToJSON(txout.scriptPubKey, o, true);
        out.push_back(Pair("scriptPubKey", o));
        vout.push_back(out);
    }
    entry.push_back(Pair("vout", vout));

    if (hashBlock == 0)
        return;
    entry.push_back(Pair("blockhash", hashBlock.GetHex()));
    const BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        return;
    const CBlockIndex* pindex = mi->second;
    if (chainActive.Contains(pindex)) {
        entry.push_back(Pair("confirmations", 1 + chainActive.Height() - pindex->nHeight));
        entry.push_back(Pair("time", int64_t(pindex->GetBlockTime())));
        entry.push_back(Pair("blocktime", int64_t(pindex->GetBlockTime())));
    } else {
        entry.push_back(Pair("confirmations", 0));
    }
}
