/*
 * Lets RPC clients look up, build, decode, sign and submit raw transactions as hex text. Each
 * handler throws its usage text when asked for help or given a wrong number of parameters, checks
 * its arguments, and reports failures by throwing JSONRPCError objects. Two shared helpers turn
 * scripts and transactions into JSON, and the lookup and decoding commands fill their replies
 * through them. Signing works on a private cache of previous outputs and draws keys either from
 * the caller or from a wallet reached through two function pointers. Submission consults the coin
 * database and the memory pool before it relays anything.
 */
#include "rpcserver.h"

#include "base58.h"
#include "blockstore.h"
#include "chain.h"
#include "coins.h"
#include "core_io.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "net.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/sign.h"
#include "script/standard.h"
#include "streams.h"
#include "tinyformat.h"
#include "txaccept.h"
#include "txmempool.h"
#include "utilstrencodings.h"
#include "validationstate.h"
#include "version.h"

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

using namespace json_spirit;

// Appends to out instead of replacing it, so a caller can put members before and after these. The
// order of the push_back calls is the order of the members in the reply.
void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out, bool fIncludeHex)
{
    out.push_back(Pair("asm", ScriptToAsmStr(scriptPubKey)));
    if (fIncludeHex)
        out.push_back(Pair("hex", HexStr(scriptPubKey.begin(), scriptPubKey.end())));

    // ExtractDestinations fills type even when it returns false, and the failure branch relies on
    // that. The address list and nRequired are used only after success.
    txnouttype type;
    std::vector<CTxDestination> vAddresses;
    int nRequired;
    // A script without extractable addresses still gets its "type" but neither "reqSigs" nor
    // "addresses", so clients must treat those two as optional.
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

// Appends the transaction's members to entry, which may already hold some: getrawtransaction puts
// "hex" there first. A hashBlock of 0 means that no block is known, and all block members are then
// left out.
void TxToJSON(const CTransaction& tx, const uint256& hashBlock, Object& entry)
{
    entry.push_back(Pair("txid", tx.GetHash().GetHex()));
    entry.push_back(Pair("version", tx.nVersion));
    entry.push_back(Pair("locktime", tx.nLockTime));

    Array vin;
    // Decided once for the whole transaction, because a coinbase has a single input that spends no
    // earlier output. That input shows its script as plain hex under "coinbase", without "txid",
    // "vout" or "scriptSig".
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
    // The index is written out as "n", the number that a later transaction names as "vout" to
    // spend this output, so it must stay the position in tx.vout.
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
    // The hash is reported before the index lookup, so a block missing from mapBlockIndex still
    // yields "blockhash", but no "confirmations" or times.
    entry.push_back(Pair("blockhash", hashBlock.GetHex()));
    const BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        return;
    const CBlockIndex* pindex = mi->second;
    if (chainActive.Contains(pindex)) {
        // The containing block counts as the first confirmation. With the active chain at height
        // 100, a block at height 98 gives 1 + 100 - 98 = 3, and the tip block itself gives 1.
        entry.push_back(Pair("confirmations", 1 + chainActive.Height() - pindex->nHeight));
        // "time" and "blocktime" carry the same value, the time of the block.
        entry.push_back(Pair("time", int64_t(pindex->GetBlockTime())));
        entry.push_back(Pair("blocktime", int64_t(pindex->GetBlockTime())));
    } else {
        // The block is known but lies off the active chain. Zero confirmations without any time
        // tells this case apart from a confirmed transaction.
        entry.push_back(Pair("confirmations", 0));
    }
}

// These hooks are the only way this code reaches a wallet. Both start null, which means no wallet,
// so each must be tested before it is called.
CKeyStore* (*pfnRPCWalletKeyStore)() = nullptr;
void (*pfnRPCEnsureWalletIsUnlocked)() = nullptr;

// Returns null when no hook is set. Callers test the result and fall back to keys given in the
// request.
CKeyStore* RPCWalletKeyStore()
{
    return pfnRPCWalletKeyStore ? pfnRPCWalletKeyStore() : nullptr;
}

// The sample address of decoderawtransaction's help.
static const char* const EXAMPLE_ADDRESS = "yBRmCLfCHAxhrpHyCxcPpfqNjkdG1Zw1Vh";

// Looks the transaction up by id and returns either its hex string or an object, so the JSON kind
// of the reply depends on the second parameter.
Value getrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getrawtransaction \"txid\" ( verbose )\n"
            "\nNOTE: By default this function only works sometimes. This is when the tx is in the mempool\n"
            "or there is an unspent output in the utxo for this transaction. To make it always work,\n"
            "you need to maintain a transaction index, using the -txindex command line option.\n"
            "\nReturn the raw transaction data.\n"
            "\nIf verbose=0, returns a string that is serialized, hex-encoded data for 'txid'.\n"
            "If verbose is non-zero, returns an Object with information about 'txid'.\n"
            "\nArguments:\n"
            "1. \"txid\"      (string, required) The transaction id\n"
            "2. verbose       (numeric, optional, default=0) If 0, return a string, other return a json object\n"
            "\nResult (if verbose is not set or set to 0):\n"
            "\"data\"      (string) The serialized, hex-encoded data for 'txid'\n"
            "\nResult (if verbose > 0):\n"
            "{\n"
            "  \"hex\" : \"data\",       (string) The serialized, hex-encoded data for 'txid'\n"
            "  \"txid\" : \"id\",        (string) The transaction id (same as provided)\n"
            "  \"version\" : n,          (numeric) The version\n"
            "  \"locktime\" : ttt,       (numeric) The lock time\n"
            "  \"vin\" : [               (array of json objects)\n"
            "     {\n"
            "       \"txid\": \"id\",    (string) The transaction id\n"
            "       \"vout\": n,         (numeric) \n"
            "       \"scriptSig\": {     (json object) The script\n"
            "         \"asm\": \"asm\",  (string) asm\n"
            "         \"hex\": \"hex\"   (string) hex\n"
            "       },\n"
            "       \"sequence\": n      (numeric) The script sequence number\n"
            "     }\n"
            "     ,...\n"
            "  ],\n"
            "  \"vout\" : [              (array of json objects)\n"
            "     {\n"
            "       \"value\" : x.xxx,            (numeric) The value in nrv\n"
            "       \"n\" : n,                    (numeric) index\n"
            "       \"scriptPubKey\" : {          (json object)\n"
            "         \"asm\" : \"asm\",          (string) the asm\n"
            "         \"hex\" : \"hex\",          (string) the hex\n"
            "         \"reqSigs\" : n,            (numeric) The required sigs\n"
            "         \"type\" : \"pubkeyhash\",  (string) The type, eg 'pubkeyhash'\n"
            "         \"addresses\" : [           (json array of string)\n"
            "           \"tolvaaddress\"          (string) tolva address\n"
            "           ,...\n"
            "         ]\n"
            "       }\n"
            "     }\n"
            "     ,...\n"
            "  ],\n"
            "  \"blockhash\" : \"hash\",   (string) the block hash\n"
            "  \"confirmations\" : n,      (numeric) The confirmations\n"
            "  \"time\" : ttt,             (numeric) The transaction time in seconds since epoch (Jan 1 1970 GMT)\n"
            "  \"blocktime\" : ttt         (numeric) The block time in seconds since epoch (Jan 1 1970 GMT)\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getrawtransaction", "\"mytxid\"") + HelpExampleCli("getrawtransaction", "\"mytxid\" 1") +
            HelpExampleRpc("getrawtransaction", "\"mytxid\", 1"));

    const uint256 hash = ParseHashV(params[0], "parameter 1");
    bool fVerbose = false;
    // Any nonzero number asks for the object, negative ones included; without the parameter the
    // reply is the plain hex string.
    if (params.size() > 1)
        fVerbose = params[1].get_int() != 0;

    CTransaction tx;
    // Starts at 0 so that a transaction found without a block, such as one still in the memory
    // pool, reaches TxToJSON with the value that suppresses the block members.
    uint256 hashBlock = 0;
    if (!GetTransaction(hash, tx, hashBlock, true))
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "No information available about transaction");

    const std::string strHex = EncodeHexTx(tx);
    if (!fVerbose)
        return strHex;

    // "hex" goes in first and TxToJSON appends the rest, so the verbose reply holds everything the
    // short one does.
    Object result;
    result.push_back(Pair("hex", strHex));
    TxToJSON(tx, hashBlock, result);
    return result;
}

// Builds an unsigned transaction purely from the arguments. It does not look up whether the inputs
// exist, nor compare their value with the outputs, so whatever the outputs leave over becomes the
// fee once the transaction is mined.
Value createrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createrawtransaction [{\"txid\":\"id\",\"vout\":n},...] {\"address\":amount,...}\n"
            "\nCreate a transaction spending the given inputs and sending to the given addresses.\n"
            "Returns hex-encoded raw transaction.\n"
            "Note that the transaction's inputs are not signed, and\n"
            "it is not stored in the wallet or transmitted to the network.\n"
            "\nArguments:\n"
            "1. \"transactions\"        (string, required) A json array of json objects\n"
            "     [\n"
            "       {\n"
            "         \"txid\":\"id\",  (string, required) The transaction id\n"
            "         \"vout\":n        (numeric, required) The output number\n"
            "       }\n"
            "       ,...\n"
            "     ]\n"
            "2. \"addresses\"           (string, required) a json object with addresses as keys and amounts as values\n"
            "    {\n"
            "      \"address\": x.xxx   (numeric, required) The key is the tolva address, the value is the nrv amount\n"
            "      ,...\n"
            "    }\n"
            "\nResult:\n"
            "\"transaction\"            (string) hex string of the transaction\n"
            "\nExamples\n" +
            HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"{\\\"address\\\":0.01}\"") +
            HelpExampleRpc("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\", \"{\\\"address\\\":0.01}\""));

    // Both arguments must have the right JSON kind before get_array and get_obj are called on
    // them. The references taken below point into params, which outlives them.
    RPCTypeCheck(params, {array_type, obj_type});

    const Array& inputs = params[0].get_array();
    const Object& sendTo = params[1].get_obj();

    CMutableTransaction rawTx;
    for (const Value& input : inputs) {
        const Object& o = input.get_obj();
        const uint256 txid = ParseHashO(o, "txid");
        const Value& vout_v = find_value(o, "vout");
        // find_value gives a null value for an absent member, so this one test refuses both a
        // missing "vout" and one that is not an integer.
        if (vout_v.type() != int_type)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int nOutput = vout_v.get_int();
        // Output numbers count from 0, so 0 is accepted and only negative numbers are refused. The
        // check must precede the COutPoint, whose index is unsigned: -1 would otherwise turn into
        // a huge output number.
        if (nOutput < 0)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");
        rawTx.vin.push_back(CTxIn(COutPoint(txid, nOutput)));
    }

    // A json_spirit Object is a list of pairs and can hold the same key twice, so repeated
    // addresses have to be caught here. The set compares parsed addresses.
    std::set<CNorvaneAddress> setAddress;
    for (const Pair& s : sendTo) {
        CNorvaneAddress address(s.name_);
        // Validity is tested before Get() is used to build the script, since an invalid address
        // has no destination to pay to.
        if (!address.IsValid())
            throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, std::string("Invalid TLX address: ") + s.name_);
        if (setAddress.count(address))
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, std::string("Invalid parameter, duplicated address: ") + s.name_);
        setAddress.insert(address);

        const CScript scriptPubKey = GetScriptForDestination(address.Get());
        const CAmount nAmount = AmountFromValue(s.value_);
        // Outputs are appended in the order of the members in the request, so the caller controls
        // their numbering.
        rawTx.vout.push_back(CTxOut(nAmount, scriptPubKey));
    }

    // The inputs still have empty scripts at this point. The hex is meant to go through
    // signrawtransaction before sendrawtransaction.
    return EncodeHexTx(CTransaction(rawTx));
}

// Works from the given text alone: neither the chain nor the memory pool is asked, so the
// transaction need not be known or valid, only decodable.
Value decoderawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decoderawtransaction \"hexstring\"\n"
            "\nReturn a JSON object representing the serialized, hex-encoded transaction.\n"
            "\nArguments:\n"
            "1. \"hex\"      (string, required) The transaction hex string\n"
            "\nResult:\n"
            "{\n"
            "  \"txid\" : \"id\",        (string) The transaction id\n"
            "  \"version\" : n,          (numeric) The version\n"
            "  \"locktime\" : ttt,       (numeric) The lock time\n"
            "  \"vin\" : [               (array of json objects)\n"
            "     {\n"
            "       \"txid\": \"id\",    (string) The transaction id\n"
            "       \"vout\": n,         (numeric) The output number\n"
            "       \"scriptSig\": {     (json object) The script\n"
            "         \"asm\": \"asm\",  (string) asm\n"
            "         \"hex\": \"hex\"   (string) hex\n"
            "       },\n"
            "       \"sequence\": n     (numeric) The script sequence number\n"
            "     }\n"
            "     ,...\n"
            "  ],\n"
            "  \"vout\" : [             (array of json objects)\n"
            "     {\n"
            "       \"value\" : x.xxx,            (numeric) The value in nrv\n"
            "       \"n\" : n,                    (numeric) index\n"
            "       \"scriptPubKey\" : {          (json object)\n"
            "         \"asm\" : \"asm\",          (string) the asm\n"
            "         \"hex\" : \"hex\",          (string) the hex\n"
            "         \"reqSigs\" : n,            (numeric) The required sigs\n"
            "         \"type\" : \"pubkeyhash\",  (string) The type, eg 'pubkeyhash'\n"
            "         \"addresses\" : [           (json array of string)\n"
            "           \"" + std::string(EXAMPLE_ADDRESS) + "\"   (string) tolva address\n"
            "           ,...\n"
            "         ]\n"
            "       }\n"
            "     }\n"
            "     ,...\n"
            "  ],\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("decoderawtransaction", "\"hexstring\"") + HelpExampleRpc("decoderawtransaction", "\"hexstring\""));

    RPCTypeCheck(params, {str_type});

    CTransaction tx;
    // A text longer than the largest block is no transaction; it is not read.
    if (params[0].get_str().size() > MAX_RPC_HEX_LENGTH || !DecodeHexTx(tx, params[0].get_str()))
        throw JSONRPCError(RPCERR_DESERIALIZATION, "TX decode failed");

    Object result;
    // Passing 0 as the block hash makes TxToJSON stop after "vout", so the reply never has
    // confirmations or block times.
    TxToJSON(tx, 0, result);
    return result;
}

// Describes a bare script in the same terms as an output's script, and adds the address that would
// pay to its hash.
Value decodescript(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decodescript \"hex\"\n"
            "\nDecode a hex-encoded script.\n"
            "\nArguments:\n"
            "1. \"hex\"     (string) the hex encoded script\n"
            "\nResult:\n"
            "{\n"
            "  \"asm\":\"asm\",   (string) Script public key\n"
            "  \"hex\":\"hex\",   (string) hex encoded public key\n"
            "  \"type\":\"type\", (string) The output type\n"
            "  \"reqSigs\": n,    (numeric) The required signatures\n"
            "  \"addresses\": [   (json array of string)\n"
            "     \"address\"     (string) tolva address\n"
            "     ,...\n"
            "  ],\n"
            "  \"p2sh\",\"address\" (string) script address\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("decodescript", "\"hexstring\"") + HelpExampleRpc("decodescript", "\"hexstring\""));

    RPCTypeCheck(params, {str_type});

    Object r;
    CScript script;
    // An empty string is accepted and stands for the empty script; the hex parser is called only
    // when there is text to parse.
    if (params[0].get_str().size() > 0) {
        const std::vector<unsigned char> scriptData(ParseHexV(params[0], "argument"));
        script = CScript(scriptData.begin(), scriptData.end());
    }
    ScriptPubKeyToJSON(script, r, false);
    // Computed from the hash of the script's bytes whatever its type, so it is present even when
    // no addresses could be extracted.
    r.push_back(Pair("p2sh", CNorvaneAddress(CScriptID(script)).ToString()));
    return r;
}

// The signature-hash names signrawtransaction accepts.
static const std::map<std::string, int>& SigHashValues()
{
    // Built once, on the first call, and shared afterwards. Returning a reference matters to the
    // caller, which compares an iterator from one call with end() from another: both must belong
    // to the same map. Names match exactly, including case.
    static const std::map<std::string, int> mapSigHashValues = {
        {"ALL", int(SIGHASH_ALL)},
        {"ALL|ANYONECANPAY", int(SIGHASH_ALL | SIGHASH_ANYONECANPAY)},
        {"NONE", int(SIGHASH_NONE)},
        {"NONE|ANYONECANPAY", int(SIGHASH_NONE | SIGHASH_ANYONECANPAY)},
        {"SINGLE", int(SIGHASH_SINGLE)},
        {"SINGLE|ANYONECANPAY", int(SIGHASH_SINGLE | SIGHASH_ANYONECANPAY)},
    };
    return mapSigHashValues;
}

// Signs what the available keys allow and merges in signatures the caller already collected.
// Missing keys or unknown inputs are not errors: they leave "complete" false, and the partly
// signed hex can be passed on to another signer.
Value signrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 4)
        throw std::runtime_error(
            "signrawtransaction \"hexstring\" ( [{\"txid\":\"id\",\"vout\":n,\"scriptPubKey\":\"hex\",\"redeemScript\":\"hex\"},...] [\"privatekey1\",...] sighashtype )\n"
            "\nSign inputs for raw transaction (serialized, hex-encoded).\n"
            "The second optional argument (may be null) is an array of previous transaction outputs that\n"
            "this transaction depends on but may not yet be in the block chain.\n"
            "The third optional argument (may be null) is an array of base58-encoded private\n"
            "keys that, if given, will be the only keys used to sign the transaction.\n" +
            std::string(RPCWalletLoaded() ? "\nRequires wallet passphrase to be set with walletpassphrase call.\n" : "") +
            "\nArguments:\n"
            "1. \"hexstring\"     (string, required) The transaction hex string\n"
            "2. \"prevtxs\"       (string, optional) An json array of previous dependent transaction outputs\n"
            "     [               (json array of json objects, or 'null' if none provided)\n"
            "       {\n"
            "         \"txid\":\"id\",             (string, required) The transaction id\n"
            "         \"vout\":n,                  (numeric, required) The output number\n"
            "         \"scriptPubKey\": \"hex\",   (string, required) script key\n"
            "         \"redeemScript\": \"hex\"    (string, required for P2SH) redeem script\n"
            "       }\n"
            "       ,...\n"
            "    ]\n"
            "3. \"privatekeys\"     (string, optional) A json array of base58-encoded private keys for signing\n"
            "    [                  (json array of strings, or 'null' if none provided)\n"
            "      \"privatekey\"   (string) private key in base58-encoding\n"
            "      ,...\n"
            "    ]\n"
            "4. \"sighashtype\"     (string, optional, default=ALL) The signature hash type. Must be one of\n"
            "       \"ALL\"\n"
            "       \"NONE\"\n"
            "       \"SINGLE\"\n"
            "       \"ALL|ANYONECANPAY\"\n"
            "       \"NONE|ANYONECANPAY\"\n"
            "       \"SINGLE|ANYONECANPAY\"\n"
            "\nResult:\n"
            "{\n"
            "  \"hex\": \"value\",   (string) The raw transaction with signature(s) (hex-encoded string)\n"
            "  \"complete\": n       (numeric) if transaction has a complete set of signature (0 if not)\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("signrawtransaction", "\"myhex\"") + HelpExampleRpc("signrawtransaction", "\"myhex\""));

    // The final true lets null stand for an omitted argument, so a caller can give a hash type
    // without keys. This is why each optional argument is tested for null_type as well as for
    // presence below.
    RPCTypeCheck(params, {str_type, array_type, array_type, str_type}, true);

    const std::vector<unsigned char> txData(ParseHexV(params[0], "argument 1"));
    CDataStream ssData((const char*)txData.data(), (const char*)txData.data() + txData.size(), SER_NETWORK,
                       PROTOCOL_VERSION);
    std::vector<CMutableTransaction> txVariants;
    // The hex may hold several copies of a transaction one after another, each signed by a
    // different party. Reading continues until no byte is left, so trailing bytes that do not form
    // a transaction fail the whole call.
    while (!ssData.empty()) {
        try {
            CMutableTransaction tx;
            ssData >> tx;
            txVariants.push_back(tx);
        } catch (const std::exception&) {
            throw JSONRPCError(RPCERR_DESERIALIZATION, "TX decode failed");
        }
    }
    // Input of zero bytes never enters the loop. Without this check the access to txVariants[0]
    // below would be out of bounds.
    if (txVariants.empty())
        throw JSONRPCError(RPCERR_DESERIALIZATION, "Missing transaction");

    // Signatures of all variants are merged into a copy of the first.
    CMutableTransaction mergedTx(txVariants[0]);

    // The previous outputs, fetched once under the pool lock; later steps read only this cache.
    CCoinsView viewDummy;
    CCoinsViewCache view(&viewDummy);
    {
        // The lock covers the whole time the pool serves as backend, so all inputs are looked up
        // against one state of the pool.
        LOCK(mempool.cs);
        CCoinsViewMemPool viewMempool(pcoinsTip, mempool);
        view.SetBackend(viewMempool);
        // The results are not needed here; the calls are made to pull each input's coins into the
        // cache. Only the inputs of the first variant are fetched.
        for (const CTxIn& txin : mergedTx.vin)
            view.AccessCoins(txin.prevout.hash);
        // viewMempool is destroyed at the end of this block, so the cache must let go of it first.
        // From here on, anything not already cached is looked up in the empty dummy view and
        // counts as unknown.
        view.SetBackend(viewDummy);
    }

    bool fGivenKeys = false;
    CBasicKeyStore tempKeystore;
    if (params.size() > 2 && params[2].type() != null_type) {
        // Set by the presence of the array, not by its content: an empty array means signing with
        // no keys at all, and the wallet is not used instead.
        fGivenKeys = true;
        for (const Value& k : params[2].get_array()) {
            CNorvaneSecret vchSecret;
            if (!vchSecret.SetString(k.get_str()))
                throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid private key");
            const CKey key = vchSecret.GetKey();
            if (!key.IsValid())
                throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Private key outside allowed range");
            tempKeystore.AddKey(key);
        }
    } else if (RPCWalletKeyStore() != nullptr && pfnRPCEnsureWalletIsUnlocked != nullptr) {
        // Reached only when no keys were given and a wallet key store exists. With given keys a
        // locked wallet does not get in the way.
        pfnRPCEnsureWalletIsUnlocked();
    }

    // Runs after the lookup above, so that the caller's outputs can be checked against known ones
    // and can add those the node has not seen.
    if (params.size() > 1 && params[1].type() != null_type) {
        for (const Value& p : params[1].get_array()) {
            if (p.type() != obj_type)
                throw JSONRPCError(RPCERR_DESERIALIZATION, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
            const Object& prevOut = p.get_obj();
            RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type}});

            const uint256 txid = ParseHashO(prevOut, "txid");
            const int nOut = find_value(prevOut, "vout").get_int();
            if (nOut < 0)
                throw JSONRPCError(RPCERR_DESERIALIZATION, "vout must be positive");
            const std::vector<unsigned char> pkData(ParseHexO(prevOut, "scriptPubKey"));
            const CScript scriptPubKey(pkData.begin(), pkData.end());

            {
                // The modifier lives only within this inner block, so it is finished before the
                // next array entry asks the cache for another one.
                CCoinsModifier coins = view.ModifyCoins(txid);
                // An output the node knows as unspent must have the script the caller claims,
                // otherwise the signature would be made for the wrong script. An unknown or spent
                // output has nothing to compare with, and the caller's script is taken as it is.
                if (coins->IsAvailable(nOut) && coins->vout[nOut].scriptPubKey != scriptPubKey) {
                    std::string err("Previous output scriptPubKey mismatch:\n");
                    err = err + ScriptToAsmStr(coins->vout[nOut].scriptPubKey) + "\nvs:\n" + ScriptToAsmStr(scriptPubKey);
                    throw JSONRPCError(RPCERR_DESERIALIZATION, err);
                }
                if ((unsigned int)nOut >= coins->vout.size())
                    coins->vout.resize(nOut + 1);
                coins->vout[nOut].scriptPubKey = scriptPubKey;
                // A fresh output counts as null, hence unavailable, until it has a value. Zero
                // makes it available to the signing loop; the true amount is not needed, as
                // neither signing nor verifying below is passed one.
                coins->vout[nOut].nValue = 0;
            }

            // A pay-to-script-hash output needs its redeem script among the given keys.
            if (fGivenKeys && scriptPubKey.IsPayToScriptHash()) {
                // Repeats the check with "redeemScript" added, because that member is required
                // only in this case. It is not read when no keys were given.
                RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type},
                                       {"redeemScript", str_type}});
                const Value v = find_value(prevOut, "redeemScript");
                const std::vector<unsigned char> rsData(ParseHexV(v, "redeemScript"));
                // Puts the redeem script beside the given keys, where the signing code can find it
                // by the hash contained in the output's script.
                tempKeystore.AddCScript(CScript(rsData.begin(), rsData.end()));
            }
        }
    }

    const CKeyStore* pWalletKeys = RPCWalletKeyStore();
    // Given keys replace the wallet's instead of adding to them. Without keys and without a wallet
    // the store is empty, and the call can then only merge and check existing signatures.
    const CKeyStore& keystore = (fGivenKeys || pWalletKeys == nullptr) ? tempKeystore : *pWalletKeys;

    int nHashType = SIGHASH_ALL;
    if (params.size() > 3 && params[3].type() != null_type) {
        const auto it = SigHashValues().find(params[3].get_str());
        if (it == SigHashValues().end())
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid sighash param");
        nHashType = it->second;
    }
    // The ANYONECANPAY bit is masked off so that both SINGLE forms match: 0x83 & ~0x80 = 0x03.
    // SINGLE ties input i to output i, so with three inputs and two outputs the input at index 2
    // gets no new signature, though existing ones are still merged.
    const bool fHashSingle = ((nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE);

    bool fComplete = true;
    for (unsigned int i = 0; i < mergedTx.vin.size(); i++) {
        CTxIn& txin = mergedTx.vin[i];
        const CCoins* coins = view.AccessCoins(txin.prevout.hash);
        // One unknown input does not stop the others from being signed. It keeps the script it had
        // in the first variant, and signatures for it in later variants are not merged.
        if (coins == nullptr || !coins->IsAvailable(txin.prevout.n)) {
            fComplete = false;
            continue;
        }
        const CScript prevPubKey = coins->vout[txin.prevout.n].scriptPubKey;

        // Starts from an empty script so that only a new signature can be in it. A signature from
        // the first variant is not lost: txVariants still holds the original, and the loop below
        // merges it back.
        txin.scriptSig.clear();
        // Under SINGLE an input without a matching output has nothing to sign.
        if (!fHashSingle || i < mergedTx.vout.size())
            SignSignature(keystore, prevPubKey, mergedTx, i, nHashType);

        // A variant shorter than the merged transaction has nothing to add for this input.
        for (const CMutableTransaction& txv : txVariants) {
            if (i >= txv.vin.size())
                continue;
            // Folds the variants in one by one, each time combining the result so far with the
            // next script. For a two-of-three multisig output, one variant with the first
            // signature and another with the second yield a script holding both.
            txin.scriptSig = CombineSignatures(prevPubKey, CTransaction(mergedTx), i, txin.scriptSig, txv.vin[i].scriptSig);
        }
        // This check alone decides completeness, which is why the result of SignSignature can be
        // ignored: an input may be complete through merged signatures even when no key for it was
        // available here.
        if (!VerifyScript(txin.scriptSig, prevPubKey, STANDARD_VERIFY_FLAGS, MutableTransactionSignatureChecker(&mergedTx, i)))
            fComplete = false;
    }

    Object result;
    result.push_back(Pair("hex", EncodeHexTx(CTransaction(mergedTx))));
    result.push_back(Pair("complete", fComplete));
    return result;
}

// Submits a transaction to the memory pool and announces it to peers. Resubmitting one that is
// still in the pool succeeds and relays it again; one found in the chain is refused.
Value sendrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "sendrawtransaction \"hexstring\" ( allowhighfees )\n"
            "\nSubmits raw transaction (serialized, hex-encoded) to local node and network.\n"
            "\nAlso see createrawtransaction and signrawtransaction calls.\n"
            "\nArguments:\n"
            "1. \"hexstring\"    (string, required) The hex string of the raw transaction)\n"
            "2. allowhighfees    (boolean, optional, default=false) Allow high fees\n"
            "\nResult:\n"
            "\"hex\"             (string) The transaction hash in hex\n"
            "\nExamples:\n"
            "\nCreate a transaction\n" +
            HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
            "Sign the transaction, and get back the hex\n" + HelpExampleCli("signrawtransaction", "\"myhex\"") +
            "\nSend the transaction (signed hex)\n" + HelpExampleCli("sendrawtransaction", "\"signedhex\"") +
            "\nAs a json rpc call\n" + HelpExampleRpc("sendrawtransaction", "\"signedhex\""));

    RPCTypeCheck(params, {str_type, bool_type});

    CTransaction tx;
    // A text longer than the largest block is no transaction; it is not read.
    if (params[0].get_str().size() > MAX_RPC_HEX_LENGTH || !DecodeHexTx(tx, params[0].get_str()))
        throw JSONRPCError(RPCERR_DESERIALIZATION, "TX decode failed");
    // The id is the key for both lookups below and also the reply.
    const uint256 hashTx = tx.GetHash();

    bool fOverrideFees = false;
    if (params.size() > 1)
        fOverrideFees = params[1].get_bool();

    // Looks for outputs created by this very transaction, not for the ones it spends. The coin
    // database holds unspent outputs, so a mined transaction whose outputs are all spent is not
    // recognised here and goes on to the pool's own checks.
    const CCoins* existingCoins = pcoinsTip->AccessCoins(hashTx);
    const bool fHaveMempool = mempool.exists(hashTx);
    // Coins with a height at or above this limit do not count as being in the chain.
    const bool fHaveChain = existingCoins != nullptr && existingCoins->nHeight < 1000000000;
    if (!fHaveMempool && !fHaveChain) {
        CValidationState state;
        // The last argument asks for high fees to be rejected, hence the negation:
        // allowhighfees=true switches that check off. It is on by default.
        if (!AcceptToMemoryPool(mempool, state, tx, false, nullptr, !fOverrideFees)) {
            // A rejection carries a code, which is put before the reason and reported as -26.
            // Other failures have only a reason and are reported as -25.
            if (state.IsRejected())
                throw JSONRPCError(RPCERR_TRANSACTION_REJECTED, strprintf("%i: %s", state.GetCode(), state.GetReason()));
            throw JSONRPCError(RPCERR_TRANSACTION, state.GetReason());
        }
    } else if (fHaveChain) {
        // Takes precedence over presence in the pool: when both lookups succeed, the call still
        // fails and nothing is relayed.
        throw JSONRPCError(RPCERR_ALREADY_IN_CHAIN, "transaction already in block chain");
    }
    // Also when the pool already held it: a peer may have missed it.
    RelayTransaction(tx);
    return hashTx.GetHex();
}
