#include "rpcmining.h"

#include "rpcserver.h"

#include "base58.h"
#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "connectblock.h"
#include "core_io.h"
#include "main.h"
#include "miner.h"
#include "net.h"
#include "pow.h"
#include "primitives/block.h"
#include "script/script.h"
#include "script/standard.h"
#include "shutdown.h"
#include "sync.h"
#include "tinyformat.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "wallet.h"
#include "warnings.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

using namespace json_spirit;

// The mining switches that setgenerate changes at run time. They live here rather than in the
// option map, which other threads read without a lock; until setgenerate runs they read the
// options as start-up left them.
static CCriticalSection cs_generateOptions;
static bool fGenerateOptionSet = false;
static bool fGenerateOption = false;
static int64_t nGenProcLimitOption = -1;

static bool GetGenerateOption()
{
    LOCK(cs_generateOptions);
    return fGenerateOptionSet ? fGenerateOption : GetBoolArg("-gen", false);
}

static int64_t GetGenProcLimitOption()
{
    LOCK(cs_generateOptions);
    return fGenerateOptionSet ? nGenProcLimitOption : GetArg("-genproclimit", -1);
}

static void SetGenerateOptions(bool fGenerate, int64_t nGenProcLimit)
{
    LOCK(cs_generateOptions);
    fGenerateOptionSet = true;
    fGenerateOption = fGenerate;
    nGenProcLimitOption = nGenProcLimit;
}

void ResetGenerateOptions()
{
    LOCK(cs_generateOptions);
    fGenerateOptionSet = false;
    fGenerateOption = false;
    nGenProcLimitOption = -1;
}

// An integer parameter of these commands: any 64-bit JSON integer, cut to its low 32 bits.
static int Int32Param(const Value& value)
{
    return (int)(uint32_t)(uint64_t)value.get_int64();
}

Value GetNetworkHashPS(int lookup, int height)
{
    CBlockIndex* pb = chainActive.Tip();

    if (height >= 0 && height < chainActive.Height())
        pb = chainActive[height];

    if (pb == nullptr || !pb->nHeight)
        return 0;

    // Since the last difficulty change.
    if (lookup <= 0)
        lookup = pb->nHeight % 2016 + 1;

    if (lookup > pb->nHeight)
        lookup = pb->nHeight;

    CBlockIndex* pb0 = pb;
    int64_t minTime = pb0->GetBlockTime();
    int64_t maxTime = minTime;
    for (int i = 0; i < lookup; i++) {
        pb0 = pb0->pprev;
        const int64_t time = pb0->GetBlockTime();
        minTime = std::min(time, minTime);
        maxTime = std::max(time, maxTime);
    }

    // Equal times would divide by zero.
    if (minTime == maxTime)
        return 0;

    const uint256 workDiff = pb->nChainWork - pb0->nChainWork;
    const int64_t timeDiff = maxTime - minTime;
    return (int64_t)(workDiff.getdouble() / timeDiff);
}

Value getnetworkhashps(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "getnetworkhashps ( blocks height )\n"
            "\nReturns the estimated network hashes per second based on the last n blocks.\n"
            "Pass in [blocks] to override # of blocks, -1 specifies since last difficulty change.\n"
            "Pass in [height] to estimate the network speed at the time when a certain block was found.\n"
            "\nArguments:\n"
            "1. blocks     (numeric, optional, default=120) The number of blocks, or -1 for blocks since last difficulty change.\n"
            "2. height     (numeric, optional, default=-1) To estimate at the time of the given height.\n"
            "\nResult:\n"
            "x             (numeric) Hashes per second estimated\n"
            "\nExamples:\n" +
            HelpExampleCli("getnetworkhashps", "") + HelpExampleRpc("getnetworkhashps", ""));

    return GetNetworkHashPS(params.size() > 0 ? Int32Param(params[0]) : 120, params.size() > 1 ? Int32Param(params[1]) : -1);
}

Value getgenerate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getgenerate\n"
            "\nReturn if the server is set to generate coins or not. The default is false.\n"
            "It is set with the command line argument -gen (or tolva.conf setting gen)\n"
            "It can also be set with the setgenerate call.\n"
            "\nResult\n"
            "true|false      (boolean) If the server is set to generate coins or not\n"
            "\nExamples:\n" +
            HelpExampleCli("getgenerate", "") + HelpExampleRpc("getgenerate", ""));

    return GetGenerateOption();
}

Value setgenerate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "setgenerate generate ( genproclimit )\n"
            "\nSet 'generate' true or false to turn generation on or off.\n"
            "Generation is limited to 'genproclimit' processors, -1 is unlimited.\n"
            "See the getgenerate call for the current setting.\n"
            "\nArguments:\n"
            "1. generate         (boolean, required) Set to true to turn on generation, false to turn off.\n"
            "2. genproclimit     (numeric, optional) Set the processor limit for when generation is on. Can be -1 for unlimited.\n"
            "                    Note: in -regtest mode, genproclimit controls how many blocks are generated immediately;\n"
            "                    past the last proof-of-work height the wallet stakes them at the current (mock) time.\n"
            "\nResult\n"
            "[ blockhashes ]     (array, -regtest only) hashes of blocks generated\n"
            "\nExamples:\n"
            "\nSet the generation on with a limit of one processor\n" +
            HelpExampleCli("setgenerate", "true 1") + "\nCheck the setting\n" + HelpExampleCli("getgenerate", "") +
            "\nTurn off generation\n" + HelpExampleCli("setgenerate", "false") + "\nUsing json rpc\n" +
            HelpExampleRpc("setgenerate", "true, 1"));

    if (pwalletMain == nullptr)
        throw JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found (disabled)");

    bool fGenerate = true;
    if (params.size() > 0)
        fGenerate = params[0].get_bool();

    int nGenProcLimit = -1;
    if (params.size() > 1) {
        nGenProcLimit = Int32Param(params[1]);
        if (nGenProcLimit == 0)
            fGenerate = false;
    }

    // On the network that mines on demand: mine the blocks now and answer their hashes.
    if (fGenerate && Params().MineBlocksOnDemand()) {
        const int nGenerate = (nGenProcLimit > 0 ? nGenProcLimit : 1);
        // Every block of the call pays this key, which goes back to the pool when the call ends.
        CReserveKey reservekey(pwalletMain);

        int nHeightStart = 0;
        int nHeightEnd = 0;
        int nHeight = 0;
        {
            LOCK(cs_main);
            nHeightStart = chainActive.Height();
            nHeight = nHeightStart;
            nHeightEnd = nHeightStart + nGenerate;
        }
        unsigned int nExtraNonce = 0;
        Array blockHashes;
        while (nHeight < nHeightEnd) {
            // A stop or SIGTERM ends the call between blocks and inside the nonce search, so the
            // node does not mine every requested block before it exits.
            if (ShutdownRequested())
                throw JSONRPCError(RPCERR_CLIENT_NOT_CONNECTED, "Shutting down");
            // Past the last work height only stake blocks connect: the wallet stakes the block
            // now, at the (mock) time the caller set, rather than when its staking loop wakes.
            if (nHeight >= Params().LastPOWBlock()) {
                std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlockWithKey(reservekey, pwalletMain, true));
                if (!pblocktemplate)
                    throw JSONRPCError(RPCERR_WALLET, "No stake found: the wallet holds no coin that can stake now");
                CBlock* pblock = &pblocktemplate->block;
                {
                    LOCK(cs_main);
                    IncrementExtraNonce(pblock, chainActive.Tip(), nExtraNonce);
                }
                if (!pblock->SignBlock(*pwalletMain))
                    throw JSONRPCError(RPCERR_WALLET, "The stake block could not be signed");
                CValidationState state;
                if (!ProcessNewBlock(state, nullptr, pblock))
                    throw JSONRPCError(RPCERR_INTERNAL, "ProcessNewBlock, block not accepted");
                ++nHeight;
                blockHashes.push_back(pblock->GetHash().GetHex());
                continue;
            }
            std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlockWithKey(reservekey, pwalletMain, false));
            if (!pblocktemplate)
                throw JSONRPCError(RPCERR_INTERNAL, "Wallet keypool empty");
            CBlock* pblock = &pblocktemplate->block;
            {
                LOCK(cs_main);
                IncrementExtraNonce(pblock, chainActive.Tip(), nExtraNonce);
            }
            // Every nonce failing for one extra nonce is possible in principle: after 2^32 tries
            // take the next extra nonce and search again.
            // The target is compared directly: the full check logs every miss, and on-demand
            // mining would spend its time writing the log.
            uint256 hashTarget;
            hashTarget.SetCompact(pblock->nBits);
            uint64_t nTries = 0;
            while (pblock->GetHash() > hashTarget) {
                ++pblock->nNonce;
                if ((nTries & 0xFFF) == 0 && ShutdownRequested())
                    throw JSONRPCError(RPCERR_CLIENT_NOT_CONNECTED, "Shutting down");
                if (++nTries >= (uint64_t(1) << 32)) {
                    LOCK(cs_main);
                    IncrementExtraNonce(pblock, chainActive.Tip(), nExtraNonce);
                    nTries = 0;
                }
            }
            CValidationState state;
            if (!ProcessNewBlock(state, nullptr, pblock))
                throw JSONRPCError(RPCERR_INTERNAL, "ProcessNewBlock, block not accepted");
            ++nHeight;
            blockHashes.push_back(pblock->GetHash().GetHex());
        }
        return blockHashes;
    }

    SetGenerateOptions(fGenerate, nGenProcLimit);
    GenerateNorvanes(fGenerate, pwalletMain, nGenProcLimit);
    return Value::null;
}

Value gethashespersec(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "gethashespersec\n"
            "\nReturns a recent hashes per second performance measurement while generating.\n"
            "See the getgenerate and setgenerate calls to turn generation on and off.\n"
            "\nResult:\n"
            "n            (numeric) The recent hashes per second when generation is on (will return 0 if generation is off)\n"
            "\nExamples:\n" +
            HelpExampleCli("gethashespersec", "") + HelpExampleRpc("gethashespersec", ""));

    if (GetTimeMillis() - nHPSTimerStart.load() > 8000)
        return (int64_t)0;
    return (int64_t)dHashesPerSec.load();
}

Value getmininginfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getmininginfo\n"
            "\nReturns a json object containing mining-related information."
            "\nResult:\n"
            "{\n"
            "  \"blocks\": nnn,             (numeric) The current block\n"
            "  \"currentblocksize\": nnn,   (numeric) The last block size\n"
            "  \"currentblocktx\": nnn,     (numeric) The last block transaction\n"
            "  \"difficulty\": xxx.xxxxx    (numeric) The current difficulty\n"
            "  \"errors\": \"...\"          (string) Current errors\n"
            "  \"generate\": true|false     (boolean) If the generation is on or off (see getgenerate or setgenerate calls)\n"
            "  \"genproclimit\": n          (numeric) The processor limit for generation. -1 if no generation. (see getgenerate or setgenerate calls)\n"
            "  \"hashespersec\": n          (numeric) The hashes per second of the generation, or 0 if no generation.\n"
            "  \"pooledtx\": n              (numeric) The size of the mem pool\n"
            "  \"testnet\": true|false      (boolean) If using testnet or not\n"
            "  \"chain\": \"xxxx\",         (string) current network name as defined in BIP70 (main, test, regtest)\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getmininginfo", "") + HelpExampleRpc("getmininginfo", ""));

    Object obj;
    obj.push_back(Pair("blocks", (int)chainActive.Height()));
    obj.push_back(Pair("currentblocksize", (uint64_t)nLastBlockSize));
    obj.push_back(Pair("currentblocktx", (uint64_t)nLastBlockTx));
    obj.push_back(Pair("difficulty", (double)GetDifficulty()));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    obj.push_back(Pair("genproclimit", GetGenProcLimitOption()));
    obj.push_back(Pair("networkhashps", getnetworkhashps(Array(), false)));
    obj.push_back(Pair("pooledtx", (uint64_t)mempool.size()));
    obj.push_back(Pair("testnet", Params().TestnetToBeDeprecatedFieldRPC()));
    obj.push_back(Pair("chain", Params().NetworkIDString()));
    obj.push_back(Pair("generate", getgenerate(Array(), false)));
    obj.push_back(Pair("hashespersec", gethashespersec(Array(), false)));
    return obj;
}

Value prioritisetransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error(
            "prioritisetransaction <txid> <priority delta> <fee delta>\n"
            "Accepts the transaction into mined blocks at a higher (or lower) priority\n"
            "\nArguments:\n"
            "1. \"txid\"       (string, required) The transaction id.\n"
            "2. priority delta (numeric, required) The priority to add or subtract.\n"
            "                  The transaction selection algorithm considers the tx as it would have a higher priority.\n"
            "                  (priority of a transaction is calculated: coinage * value_in_quibs / txsize) \n"
            "3. fee delta      (numeric, required) The fee value (in quibs) to add (or subtract, if negative).\n"
            "                  The fee is not actually paid, only the algorithm for selecting transactions into a block\n"
            "                  considers the transaction as it would have paid a higher (or lower) fee.\n"
            "\nResult\n"
            "true              (boolean) Returns true\n"
            "\nExamples:\n" +
            HelpExampleCli("prioritisetransaction", "\"txid\" 0.0 10000") +
            HelpExampleRpc("prioritisetransaction", "\"txid\", 0.0, 10000"));

    const uint256 hash = ParseHashStr(params[0].get_str(), "txid");
    const CAmount nAmount = params[2].get_int64();
    mempool.PrioritiseTransaction(hash, params[0].get_str(), params[1].get_real(), nAmount);
    return true;
}

// The BIP 22 answer for a block check: null when valid, the reason when refused.
static Value BIP22ValidationResult(const CValidationState& state)
{
    if (state.IsOk())
        return Value::null;

    const std::string strRejectReason = state.GetReason();
    if (state.IsFailed())
        throw JSONRPCError(RPCERR_TRANSACTION, strRejectReason);
    if (state.IsRejected()) {
        if (strRejectReason.empty())
            return "rejected";
        return strRejectReason;
    }
    // Only the three modes exist.
    return "valid?";
}

// The template every caller shares; cs_main guards it.
static CBlockIndex* pindexPrevTemplate = nullptr;
static unsigned int nTransactionsUpdatedLast = 0;
static int64_t nStartTemplate = 0;
static std::unique_ptr<CBlockTemplate> pblocktemplateCached;

void ResetBlockTemplateCache()
{
    LOCK(cs_main);
    pindexPrevTemplate = nullptr;
    nTransactionsUpdatedLast = 0;
    nStartTemplate = 0;
    pblocktemplateCached.reset();
}

Value getblocktemplate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getblocktemplate ( \"jsonrequestobject\" )\n"
            "\nIf the request parameters include a 'mode' key, that is used to explicitly select between the default 'template' request or a 'proposal'.\n"
            "It returns data needed to construct a block to work on.\n"

            "\nArguments:\n"
            "1. \"jsonrequestobject\"       (string, optional) A json object with the following members\n"
            "     {\n"
            "       \"mode\":\"template\"    (string, optional) This must be set to \"template\" or omitted\n"
            "       \"capabilities\":[       (array, optional) A list of strings\n"
            "           \"support\"           (string) client side supported feature, 'longpoll', 'coinbasetxn', 'coinbasevalue', 'proposal', 'serverlist', 'workid'\n"
            "           ,...\n"
            "         ]\n"
            "     }\n"
            "\n"

            "\nResult:\n"
            "{\n"
            "  \"version\" : n,                    (numeric) The block version\n"
            "  \"previousblockhash\" : \"xxxx\",    (string) The hash of current highest block\n"
            "  \"transactions\" : [                (array) contents of non-coinbase transactions that should be included in the next block\n"
            "      {\n"
            "         \"data\" : \"xxxx\",          (string) transaction data encoded in hexadecimal (byte-for-byte)\n"
            "         \"hash\" : \"xxxx\",          (string) hash/id encoded in little-endian hexadecimal\n"
            "         \"depends\" : [              (array) array of numbers \n"
            "             n                        (numeric) transactions before this one (by 1-based index in 'transactions' list) that must be present in the final block if this one is\n"
            "             ,...\n"
            "         ],\n"
            "         \"fee\": n,                   (numeric) difference in value between transaction inputs and outputs (in quibs); for coinbase transactions, this is a negative Number of the total collected block fees (ie, not including the block subsidy); if key is not present, fee is unknown and clients MUST NOT assume there isn't one\n"
            "         \"sigops\" : n,               (numeric) total number of SigOps, as counted for purposes of block limits; if key is not present, sigop count is unknown and clients MUST NOT assume there aren't any\n"
            "         \"required\" : true|false     (boolean) if provided and true, this transaction must be in the final block\n"
            "      }\n"
            "      ,...\n"
            "  ],\n"
            "  \"coinbaseaux\" : {                  (json object) data that should be included in the coinbase's scriptSig content\n"
            "      \"flags\" : \"flags\"            (string) \n"
            "  },\n"
            "  \"coinbasevalue\" : n,               (numeric) maximum allowable input to coinbase transaction, including the generation award and transaction fees (in quibs)\n"
            "  \"coinbasetxn\" : { ... },           (json object) information for coinbase transaction\n"
            "  \"target\" : \"xxxx\",               (string) The hash target\n"
            "  \"mintime\" : xxx,                   (numeric) The minimum timestamp appropriate for next block time in seconds since epoch (Jan 1 1970 GMT)\n"
            "  \"mutable\" : [                      (array of string) list of ways the block template may be changed \n"
            "     \"value\"                         (string) A way the block template may be changed, e.g. 'time', 'transactions', 'prevblock'\n"
            "     ,...\n"
            "  ],\n"
            "  \"noncerange\" : \"00000000ffffffff\",   (string) A range of valid nonces\n"
            "  \"sigoplimit\" : n,                 (numeric) limit of sigops in blocks\n"
            "  \"sizelimit\" : n,                  (numeric) limit of block size\n"
            "  \"curtime\" : ttt,                  (numeric) current timestamp in seconds since epoch (Jan 1 1970 GMT)\n"
            "  \"bits\" : \"xxx\",                 (string) compressed target of next block\n"
            "  \"height\" : n                      (numeric) The height of the next block\n"
            "  \"payee\" : \"xxx\",                (string) required payee for the next block\n"
            "  \"payee_amount\" : n,               (numeric) required amount to pay\n"
            "  \"votes\" : [\n                     (array) show vote candidates\n"
            "        { ... }                       (json object) vote candidate\n"
            "        ,...\n"
            "  ],\n"
            "  \"masternode_payments\" : true|false,         (boolean) true, if masternode payments are enabled\n"
            "  \"enforce_masternode_payments\" : true|false  (boolean) true, if masternode payments are enforced\n"
            "}\n"

            "\nExamples:\n" +
            HelpExampleCli("getblocktemplate", "") + HelpExampleRpc("getblocktemplate", ""));

    std::string strMode = "template";
    Value lpval = Value::null;
    if (params.size() > 0) {
        const Object& oparam = params[0].get_obj();
        const Value& modeval = find_value(oparam, "mode");
        if (modeval.type() == str_type)
            strMode = modeval.get_str();
        else if (modeval.type() == null_type) {
            // Template mode by default.
        } else
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid mode");
        lpval = find_value(oparam, "longpollid");

        if (strMode == "proposal") {
            const Value& dataval = find_value(oparam, "data");
            if (dataval.type() != str_type)
                throw JSONRPCError(RPCERR_TYPE, "Missing data String key for proposal");

            CBlock block;
            if (dataval.get_str().size() > MAX_RPC_HEX_LENGTH || !DecodeHexBlk(block, dataval.get_str()))
                throw JSONRPCError(RPCERR_DESERIALIZATION, "Block decode failed");

            const uint256 hash = block.GetHash();
            const BlockMap::iterator mi = mapBlockIndex.find(hash);
            if (mi != mapBlockIndex.end()) {
                const CBlockIndex* pindex = mi->second;
                if (pindex->nStatus & BLOCK_FAILED_MASK)
                    return "duplicate-invalid";
                if (pindex->IsValid(BLOCK_VALID_SCRIPTS))
                    return "duplicate";
                return "duplicate-inconclusive";
            }

            CBlockIndex* const pindexPrev = chainActive.Tip();
            // Only a block on the current tip can be checked.
            if (block.hashPrevBlock != pindexPrev->GetBlockHash())
                return "inconclusive-not-best-prevblk";
            CValidationState state;
            TestBlockValidity(state, block, pindexPrev, false, true);
            return BIP22ValidationResult(state);
        }
    }

    if (strMode != "template")
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid mode");

    {
        LOCK(cs_vNodes);
        if (vNodes.empty())
            throw JSONRPCError(RPCERR_CLIENT_NOT_CONNECTED, "TLX is not connected!");
    }

    if (IsInitialBlockDownload())
        throw JSONRPCError(RPCERR_CLIENT_IN_INITIAL_DOWNLOAD, "TLX is downloading blocks...");

    if (lpval.type() != null_type) {
        // Wait for a new tip, or for a pool change once a minute has passed.
        uint256 hashWatchedChain;
        unsigned int nTransactionsUpdatedLastLP;

        if (lpval.type() == str_type) {
            // The format of longpollid is the tip's hash followed by the pool counter.
            const std::string lpstr = lpval.get_str();
            hashWatchedChain.SetHex(lpstr.substr(0, 64));
            nTransactionsUpdatedLastLP = (unsigned int)atoi64(lpstr.substr(64));
        } else {
            hashWatchedChain = chainActive.Tip()->GetBlockHash();
            nTransactionsUpdatedLastLP = nTransactionsUpdatedLast;
        }
        {
            // Start from the tip as it is now; the tip update publishes every later one.
            WAIT_LOCK(csBestBlock, lock);
            hashBestBlockPublished = chainActive.Tip()->GetBlockHash();
        }

        // Release the locks the table took while waiting, in the reverse order.
        CCriticalSection* pcsWallet = pfnRPCWalletLock ? pfnRPCWalletLock() : nullptr;
        if (pcsWallet != nullptr)
            pcsWallet->unlock();
        cs_main.unlock();
        {
            boost::system_time checktxtime = boost::get_system_time() + boost::posix_time::minutes(1);

            WAIT_LOCK(csBestBlock, lock);
            while (hashBestBlockPublished == hashWatchedChain && IsRPCRunning()) {
                if (!cvBlockChange.timed_wait(lock, checktxtime)) {
                    // Timed out: a pool change ends the wait, else wait another ten seconds.
                    if (mempool.GetTransactionsUpdated() != nTransactionsUpdatedLastLP)
                        break;
                    checktxtime += boost::posix_time::seconds(10);
                }
            }
        }
        cs_main.lock();
        if (pcsWallet != nullptr)
            pcsWallet->lock();

        if (!IsRPCRunning())
            throw JSONRPCError(RPCERR_CLIENT_NOT_CONNECTED, "Shutting down");
    }

    // A new tip always rebuilds; a pool change alone rebuilds at most every five seconds.
    if (pindexPrevTemplate != chainActive.Tip() ||
        (mempool.GetTransactionsUpdated() != nTransactionsUpdatedLast && GetTime() - nStartTemplate > 5)) {
        // A failed build leaves no tip recorded, so that the next call builds again.
        pindexPrevTemplate = nullptr;

        nTransactionsUpdatedLast = mempool.GetTransactionsUpdated();
        CBlockIndex* pindexPrevNew = chainActive.Tip();
        nStartTemplate = GetTime();

        pblocktemplateCached.reset();
        CScript scriptDummy = CScript() << OP_TRUE;
        pblocktemplateCached.reset(CreateNewBlock(scriptDummy, pwalletMain, false));
        if (!pblocktemplateCached)
            throw JSONRPCError(RPCERR_OUT_OF_MEMORY, "Out of memory");

        pindexPrevTemplate = pindexPrevNew;
    }
    CBlock* pblock = &pblocktemplateCached->block;

    UpdateTime(pblock, pindexPrevTemplate);
    pblock->nNonce = 0;

    static const Array aCaps = [] {
        Array a;
        a.push_back("proposal");
        return a;
    }();

    Array transactions;
    std::map<uint256, int64_t> setTxIndex;
    int i = 0;
    for (const CTransaction& tx : pblock->vtx) {
        const uint256 txHash = tx.GetHash();
        setTxIndex[txHash] = i++;

        if (tx.IsCoinBase())
            continue;

        Object entry;
        entry.push_back(Pair("data", EncodeHexTx(tx)));
        entry.push_back(Pair("hash", txHash.GetHex()));

        Array deps;
        for (const CTxIn& in : tx.vin) {
            if (setTxIndex.count(in.prevout.hash))
                deps.emplace_back(setTxIndex[in.prevout.hash]);
        }
        entry.push_back(Pair("depends", deps));

        const int index_in_template = i - 1;
        entry.push_back(Pair("fee", pblocktemplateCached->vTxFees[index_in_template]));
        entry.push_back(Pair("sigops", pblocktemplateCached->vTxSigOps[index_in_template]));

        transactions.push_back(entry);
    }

    Object aux;
    aux.push_back(Pair("flags", HexStr(COINBASE_FLAGS.begin(), COINBASE_FLAGS.end())));

    uint256 hashTarget = uint256().SetCompact(pblock->nBits);

    static const Array aMutable = [] {
        Array a;
        a.push_back("time");
        a.push_back("transactions");
        a.push_back("prevblock");
        return a;
    }();

    Array aVotes;

    Object result;
    result.push_back(Pair("capabilities", aCaps));
    result.push_back(Pair("version", pblock->nVersion));
    result.push_back(Pair("previousblockhash", pblock->hashPrevBlock.GetHex()));
    result.push_back(Pair("transactions", transactions));
    result.push_back(Pair("coinbaseaux", aux));
    result.push_back(Pair("coinbasevalue", (int64_t)pblock->vtx[0].GetValueOut()));
    result.push_back(Pair("longpollid", chainActive.Tip()->GetBlockHash().GetHex() + i64tostr(nTransactionsUpdatedLast)));
    result.push_back(Pair("target", hashTarget.GetHex()));
    result.push_back(Pair("mintime", (int64_t)pindexPrevTemplate->GetMedianTimePast() + 1));
    result.push_back(Pair("mutable", aMutable));
    result.push_back(Pair("noncerange", "00000000ffffffff"));
    result.push_back(Pair("sigoplimit", (int64_t)MAX_BLOCK_SIGOPS));
    result.push_back(Pair("sizelimit", (int64_t)MAX_BLOCK_SIZE));
    result.push_back(Pair("curtime", (int64_t)pblock->GetBlockTime()));
    result.push_back(Pair("bits", strprintf("%08x", pblock->nBits)));
    result.push_back(Pair("height", (int64_t)(pindexPrevTemplate->nHeight + 1)));
    result.push_back(Pair("votes", aVotes));

    if (pblock->payee != CScript()) {
        CTxDestination address1;
        ExtractDestination(pblock->payee, address1);
        CNorvaneAddress address2(address1);
        result.push_back(Pair("payee", address2.ToString()));
        result.push_back(Pair("payee_amount", (int64_t)pblock->vtx[0].vout[1].nValue));
    } else {
        result.push_back(Pair("payee", ""));
        result.push_back(Pair("payee_amount", ""));
    }

    result.push_back(Pair("masternode_payments", pblock->nTime > Params().StartMasternodePayments()));
    result.push_back(Pair("enforce_masternode_payments", true));

    return result;
}

// Catches the connect-time verdict on one block while submitblock's ProcessNewBlock runs.
class submitblock_StateCatcher : public CValidationInterface
{
public:
    uint256 hashBlock;
    bool fFound;
    CValidationState stateCaught;

    explicit submitblock_StateCatcher(const uint256& hashBlockIn) : hashBlock(hashBlockIn), fFound(false), stateCaught() {}

protected:
    void BlockChecked(const CBlock& block, const CValidationState& stateIn) override
    {
        if (block.GetHash() != hashBlock)
            return;
        fFound = true;
        stateCaught = stateIn;
    }
};

Value submitblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "submitblock \"hexdata\" ( \"jsonparametersobject\" )\n"
            "\nAttempts to submit new block to network.\n"
            "The 'jsonparametersobject' parameter is currently ignored.\n"

            "\nArguments\n"
            "1. \"hexdata\"    (string, required) the hex-encoded block data to submit\n"
            "2. \"jsonparametersobject\"     (string, optional) object of optional parameters\n"
            "    {\n"
            "      \"workid\" : \"id\"    (string, optional) if the server provided a workid, it MUST be included with submissions\n"
            "    }\n"
            "\nResult:\n"
            "\nExamples:\n" +
            HelpExampleCli("submitblock", "\"mydata\"") + HelpExampleRpc("submitblock", "\"mydata\""));

    CBlock block;
    // A text longer than the largest block is no block; it is not read.
    if (params[0].get_str().size() > MAX_RPC_HEX_LENGTH || !DecodeHexBlk(block, params[0].get_str()))
        throw JSONRPCError(RPCERR_DESERIALIZATION, "Block decode failed");

    const uint256 hash = block.GetHash();
    bool fBlockPresent = false;
    {
        LOCK(cs_main);
        const BlockMap::iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end()) {
            const CBlockIndex* pindex = mi->second;
            if (pindex->nStatus & BLOCK_FAILED_MASK)
                return "duplicate-invalid";
            if (pindex->IsValid(BLOCK_VALID_SCRIPTS))
                return "duplicate";
            // Perhaps only its header is known: process the block all the same.
            fBlockPresent = true;
        }
    }

    CValidationState state;
    submitblock_StateCatcher sc(hash);
    RegisterValidationInterface(&sc);
    const bool fAccepted = ProcessNewBlock(state, nullptr, &block);
    UnregisterValidationInterface(&sc);
    if (fBlockPresent) {
        if (fAccepted && !sc.fFound)
            return "duplicate-inconclusive";
        return "duplicate";
    }
    if (!fAccepted) {
        // A refusal that left the state valid is still a refusal.
        if (state.IsOk())
            return "rejected";
        return BIP22ValidationResult(state);
    }
    if (sc.fFound)
        return BIP22ValidationResult(sc.stateCaught);
    return "inconclusive";
}

Value estimatefee(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "estimatefee nblocks\n"
            "\nEstimates the approximate fee per kilobyte\n"
            "needed for a transaction to begin confirmation\n"
            "within nblocks blocks.\n"
            "\nArguments:\n"
            "1. nblocks     (numeric)\n"
            "\nResult:\n"
            "n :    (numeric) estimated fee-per-kilobyte\n"
            "\n"
            "-1.0 is returned if not enough transactions and\n"
            "blocks have been observed to make an estimate.\n"
            "\nExample:\n" +
            HelpExampleCli("estimatefee", "6"));

    RPCTypeCheck(params, {int_type});

    int nBlocks = Int32Param(params[0]);
    if (nBlocks < 1)
        nBlocks = 1;

    const CFeeRate feeRate = mempool.estimateFee(nBlocks);
    if (feeRate == CFeeRate(0))
        return -1.0;

    return ValueFromAmount(feeRate.GetFeePerK());
}

Value estimatepriority(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "estimatepriority nblocks\n"
            "\nEstimates the approximate priority\n"
            "a zero-fee transaction needs to begin confirmation\n"
            "within nblocks blocks.\n"
            "\nArguments:\n"
            "1. nblocks     (numeric)\n"
            "\nResult:\n"
            "n :    (numeric) estimated priority\n"
            "\n"
            "-1.0 is returned if not enough transactions and\n"
            "blocks have been observed to make an estimate.\n"
            "\nExample:\n" +
            HelpExampleCli("estimatepriority", "6"));

    RPCTypeCheck(params, {int_type});

    int nBlocks = Int32Param(params[0]);
    if (nBlocks < 1)
        nBlocks = 1;

    return mempool.estimatePriority(nBlocks);
}

// The rows of the mining commands; they join the node's table at start-up.
static const CRPCCommand vMiningRPCCommands[] = {
    //  category       name                      handler                  safe   lock-free  wallet  (wallet lock)
    {"mining", "getblocktemplate", &getblocktemplate, true, false, false},
    {"mining", "submitblock", &submitblock, true, true, false},
    {"mining", "getmininginfo", &getmininginfo, true, false, false, false},
    {"mining", "getnetworkhashps", &getnetworkhashps, true, false, false, false},
    {"mining", "prioritisetransaction", &prioritisetransaction, true, false, false, false},
    {"generating", "getgenerate", &getgenerate, true, false, false, false},
    {"generating", "gethashespersec", &gethashespersec, true, false, false, false},
    {"generating", "setgenerate", &setgenerate, true, true, false},
    {"util", "estimatefee", &estimatefee, true, true, false},
    {"util", "estimatepriority", &estimatepriority, true, true, false},
};

void RegisterMiningRPCCommands(CRPCTable& table)
{
    table.AppendCommands(vMiningRPCCommands, sizeof(vMiningRPCCommands) / sizeof(vMiningRPCCommands[0]));
}
