/*
 * Implements the RPC commands that report on the block chain, the unspent outputs and the memory
 * pool, and the two that override a block's validity. A handler first answers a help request or a
 * wrong parameter count by throwing its usage text, then reads its parameters and builds a JSON
 * value from the shared chainActive, mapBlockIndex, pcoinsTip and mempool. GetDifficulty() and
 * blockToJSON() also serve other callers, such as the REST code. Most handlers take no cs_main
 * themselves; ChangeBlockValidity() does, because it must release the lock between its two steps.
 */
#include "rpcserver.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "coins.h"
#include "connectblock.h"
#include "main.h"
#include "primitives/block.h"
#include "serialize.h"
#include "streams.h"
#include "tinyformat.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"
#include "validationstate.h"
#include "version.h"

#include <set>
#include <stdexcept>

using namespace json_spirit;

// The block hash of the help examples.
static const char* const EXAMPLE_BLOCK_HASH = "\"00000b7e804f0de87e7752550ff04d7686a4599509897feefd7f03904eb45633\"";

// Expands the compact target in nBits, whose top byte is a base-256 exponent and whose low 24 bits
// are the mantissa, and compares it with the target 0x1d00ffff, which has difficulty 1. The result
// is 65535 / mantissa * 256^(29 - exponent). For 0x1b0404cb the exponent is 27 and the mantissa
// 263371, so 0.24883 is multiplied by 256 twice, giving about 16307.42.
double GetDifficulty(const CBlockIndex* blockindex)
{
    // A null entry stands for the active tip. A chain without a tip yet reports the minimum
    // difficulty instead of failing.
    if (blockindex == nullptr) {
        if (chainActive.Tip() == nullptr)
            return 1.0;
        blockindex = chainActive.Tip();
    }

    int nShift = (blockindex->nBits >> 24) & 0xff;
    double dDiff = 65535.0 / double(blockindex->nBits & 0x00ffffff);
    while (nShift < 29) {
        dDiff *= 256.0;
        nShift++;
    }
    // An exponent above 29 means a target easier than the reference, so the result drops below 1:
    // 0x1e0fffff gives 65535 / 1048575 / 256, about 0.000244. The factor is exactly 1/256, a power
    // of two, so these steps add no rounding of their own.
    while (nShift > 29) {
        dDiff *= 0.00390625;
        nShift--;
    }
    return dDiff;
}

// The caller passes a non-null entry that belongs to the block, and keeps the chain from changing
// during the call: confirmations and the next hash both come from chainActive, and no lock is
// taken here. The block supplies its own header fields and transactions; height, chain work and
// neighbours come from the entry.
Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool txDetails)
{
    Object result;
    result.push_back(Pair("hash", block.GetHash().GetHex()));
    // Stays -1 for a block off the active chain. On it the tip itself counts as one confirmation:
    // with the tip at height 105, a block at height 100 has 105 - 100 + 1 = 6.
    int confirmations = -1;
    if (chainActive.Contains(blockindex))
        confirmations = chainActive.Height() - blockindex->nHeight + 1;
    result.push_back(Pair("confirmations", confirmations));
    result.push_back(Pair("size", int64_t(::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION))));
    result.push_back(Pair("height", blockindex->nHeight));
    result.push_back(Pair("version", block.nVersion));
    result.push_back(Pair("merkleroot", block.hashMerkleRoot.GetHex()));
    Array txs;
    for (const CTransaction& tx : block.vtx) {
        // With details each transaction becomes an object, otherwise only its id. TxToJSON() is
        // given a default-constructed block hash here, whereas rest_tx() passes the one its lookup
        // found; the enclosing result already describes the block.
        if (txDetails) {
            Object objTx;
            TxToJSON(tx, uint256(), objTx);
            txs.push_back(objTx);
        } else {
            txs.push_back(tx.GetHash().GetHex());
        }
    }
    result.push_back(Pair("tx", txs));
    // The 64-bit casts keep a time or nonce above 2147483647 a positive number in the JSON.
    result.push_back(Pair("time", int64_t(block.nTime)));
    result.push_back(Pair("nonce", uint64_t(block.nNonce)));
    // Padded to eight digits, so a value with a small exponent byte keeps its leading zero:
    // 0x0a00ffff prints as "0a00ffff".
    result.push_back(Pair("bits", strprintf("%08x", block.nBits)));
    result.push_back(Pair("difficulty", GetDifficulty(blockindex)));
    result.push_back(Pair("chainwork", blockindex->nChainWork.GetHex()));
    // The first block has no predecessor, so the key is left out rather than sent empty. The next
    // hash below is handled the same way when chainActive gives no successor, so clients must
    // expect either key to be absent.
    if (blockindex->pprev)
        result.push_back(Pair("previousblockhash", blockindex->pprev->GetBlockHash().GetHex()));
    const CBlockIndex* pnext = chainActive.Next(blockindex);
    if (pnext)
        result.push_back(Pair("nextblockhash", pnext->GetBlockHash().GetHex()));
    return result;
}

// Unlike blockToJSON() this reads nothing from chainActive, so the result does not change as the
// chain grows. The entry is used only for the hash of the predecessor.
Object blockHeaderToJSON(const CBlock& block, const CBlockIndex* blockindex)
{
    Object result;
    result.push_back(Pair("version", block.nVersion));
    if (blockindex->pprev)
        result.push_back(Pair("previousblockhash", blockindex->pprev->GetBlockHash().GetHex()));
    result.push_back(Pair("merkleroot", block.hashMerkleRoot.GetHex()));
    result.push_back(Pair("time", int64_t(block.nTime)));
    result.push_back(Pair("bits", strprintf("%08x", block.nBits)));
    result.push_back(Pair("nonce", uint64_t(block.nNonce)));
    return result;
}

Value getblockcount(const Array& params, bool fHelp)
{
    // The handlers share this convention: help requests and wrong parameter counts both leave
    // through a std::runtime_error whose message is the usage text. The test comes before any
    // parameter is read, so the code after it can index params within the accepted count.
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getblockcount\n"
            "\nReturns the number of blocks in the longest block chain.\n"
            "\nResult:\n"
            "n    (numeric) The current block count\n"
            "\nExamples:\n" +
            HelpExampleCli("getblockcount", "") + HelpExampleRpc("getblockcount", ""));

    // Lock-free: a poller of the height waits for no block's connection and no wallet's work.
    return chainActive.HeightNoLock();
}

Value getbestblockhash(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getbestblockhash\n"
            "\nReturns the hash of the best (tip) block in the longest block chain.\n"
            "\nResult:\n"
            "\"hex\"      (string) the block hash hex encoded\n"
            "\nExamples:\n" +
            HelpExampleCli("getbestblockhash", "") + HelpExampleRpc("getbestblockhash", ""));

    // The active chain must have a tip by the time this runs, since the pointer is used directly;
    // GetDifficulty() is the one that has an answer for an empty chain.
    return chainActive.Tip()->GetBlockHash().GetHex();
}

Value getdifficulty(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getdifficulty\n"
            "\nReturns the proof-of-work difficulty as a multiple of the minimum difficulty.\n"
            "\nResult:\n"
            "n.nnn       (numeric) the proof-of-work difficulty as a multiple of the minimum difficulty.\n"
            "\nExamples:\n" +
            HelpExampleCli("getdifficulty", "") + HelpExampleRpc("getdifficulty", ""));

    // Called without an entry, so the difficulty is that of the active tip, or 1.0 before there is
    // one.
    return GetDifficulty();
}

Value getblockhash(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getblockhash index\n"
            "\nReturns hash of block in best-block-chain at index provided.\n"
            "\nArguments:\n"
            "1. index         (numeric, required) The block index\n"
            "\nResult:\n"
            "\"hash\"         (string) The block hash\n"
            "\nExamples:\n" +
            HelpExampleCli("getblockhash", "1000") + HelpExampleRpc("getblockhash", "1000"));

    // Read as 64 bits so that the range test sees the number the client sent. Narrowed first,
    // 4294967296 would turn into 0 and return the first block's hash.
    const int64_t nHeight = params[0].get_int64();
    // Both ends are included: with the tip at height 500, 0 and 500 are accepted and 501 is
    // refused. Passing this test is also what makes the cast to int below lossless.
    if (nHeight < 0 || nHeight > chainActive.Height())
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Block height out of range");
    return chainActive[int(nHeight)]->GetBlockHash().GetHex();
}

/** The entry of a block hash parameter and the block read from its file; throws the command's errors. */
static const CBlockIndex* ReadBlockParam(const std::string& strHash, CBlock& block)
{
    // The string is not tested for length or digits as ParseHashStr() does in the REST code.
    // Whatever hash SetHex() makes of it goes to the lookup, so a mistyped hash normally ends as
    // "Block not found".
    uint256 hash;
    hash.SetHex(strHash);
    const BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Block not found");
    const CBlockIndex* pblockindex = mi->second;
    // An entry can be known while its block cannot be read, for instance when only the header has
    // arrived. That case gets its own error code, so a client can tell it from an unknown hash.
    // The caller may use block only when this function returns.
    if (!ReadBlockFromDisk(block, pblockindex))
        throw JSONRPCError(RPCERR_INTERNAL, "Can't read block from disk");
    return pblockindex;
}

Value getblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getblock \"hash\" ( verbose )\n"
            "\nIf verbose is false, returns a string that is serialized, hex-encoded data for block 'hash'.\n"
            "If verbose is true, returns an Object with information about block <hash>.\n"
            "\nArguments:\n"
            "1. \"hash\"          (string, required) The block hash\n"
            "2. verbose           (boolean, optional, default=true) true for a json object, false for the hex encoded data\n"
            "\nResult (for verbose = true):\n"
            "{\n"
            "  \"hash\" : \"hash\",     (string) the block hash (same as provided)\n"
            "  \"confirmations\" : n,   (numeric) The number of confirmations, or -1 if the block is not on the main chain\n"
            "  \"size\" : n,            (numeric) The block size\n"
            "  \"height\" : n,          (numeric) The block height or index\n"
            "  \"version\" : n,         (numeric) The block version\n"
            "  \"merkleroot\" : \"xxxx\", (string) The merkle root\n"
            "  \"tx\" : [               (array of string) The transaction ids\n"
            "     \"transactionid\"     (string) The transaction id\n"
            "     ,...\n"
            "  ],\n"
            "  \"time\" : ttt,          (numeric) The block time in seconds since epoch (Jan 1 1970 GMT)\n"
            "  \"nonce\" : n,           (numeric) The nonce\n"
            "  \"bits\" : \"1d00ffff\", (string) The bits\n"
            "  \"difficulty\" : x.xxx,  (numeric) The difficulty\n"
            "  \"chainwork\" : \"xxxx\",  (string) Expected number of hashes required to produce the chain up to this block (in hex)\n"
            "  \"previousblockhash\" : \"hash\",  (string) The hash of the previous block\n"
            "  \"nextblockhash\" : \"hash\"       (string) The hash of the next block\n"
            "}\n"
            "\nResult (for verbose=false):\n"
            "\"data\"             (string) A string that is serialized, hex-encoded data for block 'hash'.\n"
            "\nExamples:\n" +
            HelpExampleCli("getblock", EXAMPLE_BLOCK_HASH) + HelpExampleRpc("getblock", EXAMPLE_BLOCK_HASH));

    // json_spirit's typed getters throw when the JSON type differs, so the string "false" is an
    // error for verbose and not a false value.
    const std::string strHash = params[0].get_str();
    bool fVerbose = true;
    if (params.size() > 1)
        fVerbose = params[1].get_bool();

    CBlock block;
    const CBlockIndex* pblockindex = ReadBlockParam(strHash, block);
    // The hex form is the whole block in network serialization, transactions included, the same
    // bytes that the REST code sends for its binary format. It holds nothing that depends on the
    // chain, such as confirmations.
    if (!fVerbose) {
        CDataStream ssBlock(SER_NETWORK, PROTOCOL_VERSION);
        ssBlock << block;
        return HexStr(ssBlock.begin(), ssBlock.end());
    }
    return blockToJSON(block, pblockindex);
}

Value getblockheader(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getblockheader \"hash\" ( verbose )\n"
            "\nIf verbose is false, returns a string that is serialized, hex-encoded data for block 'hash' header.\n"
            "If verbose is true, returns an Object with information about block <hash> header.\n"
            "\nArguments:\n"
            "1. \"hash\"          (string, required) The block hash\n"
            "2. verbose           (boolean, optional, default=true) true for a json object, false for the hex encoded data\n"
            "\nResult (for verbose = true):\n"
            "{\n"
            "  \"version\" : n,         (numeric) The block version\n"
            "  \"previousblockhash\" : \"hash\",  (string) The hash of the previous block\n"
            "  \"merkleroot\" : \"xxxx\", (string) The merkle root\n"
            "  \"time\" : ttt,          (numeric) The block time in seconds since epoch (Jan 1 1970 GMT)\n"
            "  \"bits\" : \"1d00ffff\", (string) The bits\n"
            "  \"nonce\" : n,           (numeric) The nonce\n"
            "}\n"
            "\nResult (for verbose=false):\n"
            "\"data\"             (string) A string that is serialized, hex-encoded data for block 'hash' header.\n"
            "\nExamples:\n" +
            HelpExampleCli("getblockheader", EXAMPLE_BLOCK_HASH) + HelpExampleRpc("getblockheader", EXAMPLE_BLOCK_HASH));

    const std::string strHash = params[0].get_str();
    bool fVerbose = true;
    if (params.size() > 1)
        fVerbose = params[1].get_bool();

    CBlock block;
    // Reads the complete block although only header fields are returned, so the command fails in
    // the same cases as getblock, including a known header whose block data cannot be read.
    const CBlockIndex* pblockindex = ReadBlockParam(strHash, block);
    if (!fVerbose) {
        CDataStream ssBlock(SER_NETWORK, PROTOCOL_VERSION);
        // GetBlockHeader() leaves the transactions out of the stream. Serializing block itself
        // would produce the output of getblock.
        ssBlock << block.GetBlockHeader();
        return HexStr(ssBlock.begin(), ssBlock.end());
    }
    return blockHeaderToJSON(block, pblockindex);
}

Value getblockchaininfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getblockchaininfo\n"
            "\nReturns an object containing various state info regarding block chain processing.\n"
            "\nResult:\n"
            "{\n"
            "  \"chain\": \"xxxx\",        (string) current network name (main, test, regtest)\n"
            "  \"blocks\": xxxxxx,         (numeric) the current number of blocks processed in the server\n"
            "  \"headers\": xxxxxx,        (numeric) the current number of headers we have validated\n"
            "  \"bestblockhash\": \"...\", (string) the hash of the currently best block\n"
            "  \"difficulty\": xxxxxx,     (numeric) the current difficulty\n"
            "  \"verificationprogress\": xxxx, (numeric) estimate of verification progress [0..1]\n"
            "  \"chainwork\": \"xxxx\"     (string) total amount of work in active chain, in hexadecimal\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getblockchaininfo", "") + HelpExampleRpc("getblockchaininfo", ""));

    // The tip is taken once and used for the hash, progress and chain work, while the height and
    // difficulty ask chainActive again. They agree only while the chain stays unchanged during the
    // call.
    const CBlockIndex* pindexTip = chainActive.Tip();
    Object obj;
    obj.push_back(Pair("chain", Params().NetworkIDString()));
    obj.push_back(Pair("blocks", chainActive.Height()));
    // Headers are tracked apart from connected blocks, so this can be above "blocks" while block
    // data is still being fetched. It is -1 when there is no best header.
    obj.push_back(Pair("headers", pindexBestHeader ? pindexBestHeader->nHeight : -1));
    obj.push_back(Pair("bestblockhash", pindexTip->GetBlockHash().GetHex()));
    obj.push_back(Pair("difficulty", GetDifficulty()));
    obj.push_back(Pair("verificationprogress", Checkpoints::GuessVerificationProgress(pindexTip)));
    obj.push_back(Pair("chainwork", pindexTip->nChainWork.GetHex()));
    return obj;
}

/** Greater heights first; equal heights by address, so the order is fixed within one call. */
struct CompareBlocksByHeight {
    bool operator()(const CBlockIndex* a, const CBlockIndex* b) const
    {
        // The address comparison is more than a matter of order. A std::set treats two elements as
        // duplicates when neither sorts before the other, so with heights alone two competing tips
        // at the same height would collapse into one and a branch would vanish from the result.
        if (a->nHeight != b->nHeight)
            return a->nHeight > b->nHeight;
        return a < b;
    }
};

Value getchaintips(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getchaintips\n"
            "\nReturn information about all known tips in the block tree,"
            " including the main chain as well as orphaned branches.\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"height\": xxxx,         (numeric) height of the chain tip\n"
            "    \"hash\": \"xxxx\",         (string) block hash of the tip\n"
            "    \"branchlen\": 0          (numeric) zero for main chain\n"
            "    \"status\": \"active\"      (string) \"active\" for the main chain\n"
            "  },\n"
            "  {\n"
            "    \"height\": xxxx,\n"
            "    \"hash\": \"xxxx\",\n"
            "    \"branchlen\": 1          (numeric) length of branch connecting the tip to the main chain\n"
            "    \"status\": \"xxxx\"        (string) status of the chain (active, valid-fork, valid-headers, headers-only, invalid)\n"
            "  }\n"
            "]\n"
            "Possible values for status:\n"
            "1.  \"invalid\"               This branch contains at least one invalid block\n"
            "2.  \"headers-only\"          Not all blocks for this branch are available, but the headers are valid\n"
            "3.  \"valid-headers\"         All blocks are available for this branch, but they were never fully validated\n"
            "4.  \"valid-fork\"            This branch is not part of the active chain, but is fully validated\n"
            "5.  \"active\"                This is the tip of the active main chain, which is certainly valid\n"
            "\nExamples:\n" +
            HelpExampleCli("getchaintips", "") + HelpExampleRpc("getchaintips", ""));

    // Every entry without a known child is a tip.
    std::set<const CBlockIndex*, CompareBlocksByHeight> setTips;
    // Two passes are needed because the map is not ordered by height: in a single pass a child
    // could erase its parent before the parent was inserted, and the parent would then stay. For a
    // chain A-B-C with a second child D on B, the first pass collects all four, the second erases
    // A and B, and C and D remain. Erasing B a second time does nothing.
    for (const auto& item : mapBlockIndex)
        setTips.insert(item.second);
    for (const auto& item : mapBlockIndex) {
        const CBlockIndex* pprev = item.second->pprev;
        if (pprev)
            setTips.erase(pprev);
    }
    // A known child of the active tip (an invalid block, a header without data) removed it above.
    setTips.insert(chainActive.Tip());

    Array res;
    for (const CBlockIndex* block : setTips) {
        Object obj;
        obj.push_back(Pair("height", block->nHeight));
        obj.push_back(Pair("hash", block->GetBlockHash().GetHex()));
        // FindFork() gives the last block that the branch shares with the active chain. A tip at
        // height 105 that left the chain at 102 has length 3, and the active tip is its own fork
        // point and gets 0. Without a shared block the -1 makes the length height + 1, so the
        // branch's first block is counted too.
        const CBlockIndex* pfork = chainActive.FindFork(block);
        obj.push_back(Pair("branchlen", block->nHeight - (pfork ? pfork->nHeight : -1)));

        // The first match decides, so the order carries meaning. A failure mark outranks
        // everything that was validated before it, and missing data, seen as nChainTx being 0,
        // outranks the validity level. Among the levels, the script threshold is tested before the
        // linked one, so a block that reaches both is reported as "valid-fork". "unknown" is left
        // for an entry that fits none of the tests.
        std::string status;
        if (chainActive.Contains(block))
            status = "active";
        else if (block->nStatus & BLOCK_FAILED_MASK)
            status = "invalid";
        else if (block->nChainTx == 0)
            status = "headers-only";
        else if ((block->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_SCRIPTS)
            status = "valid-fork";
        else if ((block->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_LINKED)
            status = "valid-headers";
        else
            status = "unknown";
        obj.push_back(Pair("status", status));
        res.push_back(obj);
    }
    return res;
}

// Chain-state and memory-pool commands.

Value gettxout(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "gettxout \"txid\" n ( includemempool )\n"
            "\nReturns details about an unspent transaction output.\n"
            "\nArguments:\n"
            "1. \"txid\"       (string, required) The transaction id\n"
            "2. n              (numeric, required) vout value\n"
            "3. includemempool  (boolean, optional) Whether to included the mem pool\n"
            "\nResult:\n"
            "{\n"
            "  \"bestblock\" : \"hash\",    (string) the block hash\n"
            "  \"confirmations\" : n,       (numeric) The number of confirmations\n"
            "  \"value\" : x.xxx,           (numeric) The transaction value in nrv\n"
            "  \"scriptPubKey\" : {         (json object)\n"
            "     \"asm\" : \"code\",       (string) \n"
            "     \"hex\" : \"hex\",        (string) \n"
            "     \"reqSigs\" : n,          (numeric) Number of required signatures\n"
            "     \"type\" : \"pubkeyhash\", (string) The type, eg pubkeyhash\n"
            "     \"addresses\" : [          (array of string) array of tolva addresses\n"
            "        \"tolvaaddress\"        (string) tolva address\n"
            "        ,...\n"
            "     ]\n"
            "  },\n"
            "  \"version\" : n,            (numeric) The version\n"
            "  \"coinbase\" : true|false   (boolean) Coinbase or not\n"
            "}\n"
            "\nExamples:\n"
            "\nGet unspent transactions\n" +
            HelpExampleCli("listunspent", "") +
            "\nView the details\n" + HelpExampleCli("gettxout", "\"txid\" 1") +
            "\nAs a json rpc call\n" + HelpExampleRpc("gettxout", "\"txid\", 1"));

    // An unknown transaction, an index out of range and a spent output all give null rather than
    // an error, so a client cannot tell these cases apart from the reply.
    uint256 hash;
    hash.SetHex(params[0].get_str());
    const int n = params[1].get_int();
    bool fMempool = true;
    if (params.size() > 2)
        fMempool = params[2].get_bool();

    CCoins coins;
    // The view lays the pool over the chain's coins, so outputs of unconfirmed transactions are
    // found too. pruneSpent() then removes the outputs that pool transactions already spend, so
    // such an output ends as null. With includemempool false the same output is still reported,
    // because only the chain counts. The lock covers both steps, so they see one state of the
    // pool; coins is a local object and stays usable after it is released.
    if (fMempool) {
        LOCK(mempool.cs);
        CCoinsViewMemPool view(pcoinsTip, mempool);
        if (!view.GetCoins(hash, coins))
            return Value::null;
        mempool.pruneSpent(hash, coins);
    } else {
        if (!pcoinsTip->GetCoins(hash, coins))
            return Value::null;
    }
    // The order of the tests matters: negative values are caught before the cast to unsigned, and
    // the bound is tested before vout is indexed. A null entry is an output that has been spent.
    if (n < 0 || (unsigned int)n >= coins.vout.size() || coins.vout[n].IsNull())
        return Value::null;

    Object ret;
    // The best block is that of the coin set, even when the output came from the pool, so the hash
    // and the confirmations below refer to the same block. If its entry is not in the index, the
    // hash is still reported and the height counts as 0.
    const BlockMap::iterator it = mapBlockIndex.find(pcoinsTip->GetBestBlock());
    const CBlockIndex* pindex = it == mapBlockIndex.end() ? nullptr : it->second;
    ret.push_back(Pair("bestblock", pindex ? pindex->GetBlockHash().GetHex() : pcoinsTip->GetBestBlock().GetHex()));
    // MEMPOOL_HEIGHT is a marker for coins from the pool, not a real height, so it must not enter
    // the subtraction. For a confirmed output at height 100 and a best block at 105 the result is
    // 105 - 100 + 1 = 6.
    if ((unsigned int)coins.nHeight == MEMPOOL_HEIGHT)
        ret.push_back(Pair("confirmations", 0));
    else
        ret.push_back(Pair("confirmations", (pindex ? pindex->nHeight : 0) - coins.nHeight + 1));
    ret.push_back(Pair("value", ValueFromAmount(coins.vout[n].nValue)));
    Object o;
    ScriptPubKeyToJSON(coins.vout[n].scriptPubKey, o, true);
    ret.push_back(Pair("scriptPubKey", o));
    ret.push_back(Pair("version", coins.nVersion));
    ret.push_back(Pair("coinbase", coins.fCoinBase));
    return ret;
}

Value gettxoutsetinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "gettxoutsetinfo\n"
            "\nReturns statistics about the unspent transaction output set.\n"
            "Note this call may take some time.\n"
            "\nResult:\n"
            "{\n"
            "  \"height\":n,     (numeric) The current block height (index)\n"
            "  \"bestblock\": \"hex\",   (string) the best block hash hex\n"
            "  \"transactions\": n,      (numeric) The number of transactions\n"
            "  \"txouts\": n,            (numeric) The number of output transactions\n"
            "  \"bytes_serialized\": n,  (numeric) The serialized size\n"
            "  \"hash_serialized\": \"hash\",   (string) The serialized hash\n"
            "  \"total_amount\": x.xxx          (numeric) The total amount\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("gettxoutsetinfo", "") + HelpExampleRpc("gettxoutsetinfo", ""));

    Object ret;
    CCoinsStats stats;
    // Pending chain state is written out before the statistics are taken; keep this order, so that
    // the figures do not depend on when the last flush happened.
    FlushStateToDisk();
    // When the statistics cannot be gathered the reply is an empty object, not an error, so
    // clients have to look for the keys.
    if (pcoinsTip->GetStats(stats)) {
        ret.push_back(Pair("height", (int64_t)stats.nHeight));
        ret.push_back(Pair("bestblock", stats.hashBlock.GetHex()));
        ret.push_back(Pair("transactions", (int64_t)stats.nTransactions));
        ret.push_back(Pair("txouts", (int64_t)stats.nTransactionOutputs));
        ret.push_back(Pair("bytes_serialized", (int64_t)stats.nSerializedSize));
        ret.push_back(Pair("hash_serialized", stats.hashSerialized.GetHex()));
        ret.push_back(Pair("total_amount", ValueFromAmount(stats.nTotalAmount)));
    }
    return ret;
}

Value verifychain(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "verifychain ( checklevel numblocks )\n"
            "\nVerifies blockchain database.\n"
            "\nArguments:\n"
            "1. checklevel   (numeric, optional, 0-4, default=3) How thorough the block verification is.\n"
            "2. numblocks    (numeric, optional, default=288, 0=all) The number of blocks to check.\n"
            "\nResult:\n"
            "true|false       (boolean) Verified or not\n"
            "\nExamples:\n" +
            HelpExampleCli("verifychain", "") + HelpExampleRpc("verifychain", ""));

    // A parameter outranks the command-line option, which outranks the built-in value. With
    // -checkblocks=50 set, "verifychain 4" checks at level 4 to a depth of 50. The parameters are
    // positional, so a depth can be given only together with a level. Neither number is checked
    // against a range here.
    int nCheckLevel = GetArg("-checklevel", 3);
    int nCheckDepth = GetArg("-checkblocks", 288);
    if (params.size() > 0)
        nCheckLevel = params[0].get_int();
    if (params.size() > 1)
        nCheckDepth = params[1].get_int();

    return CVerifyDB().VerifyDB(pcoinsTip, nCheckLevel, nCheckDepth);
}

// The block-validity overrides: mark or clear under cs_main, then re-select the best chain,
// which takes cs_main itself.
static Value ChangeBlockValidity(const Array& params, bool fInvalidate)
{
    uint256 hash;
    hash.SetHex(params[0].get_str());
    CValidationState state;
    {
        // The inner block ends this lock before ActivateBestChain() is called. The throw for an
        // unknown hash also leaves the scope, which releases the lock, and nothing has been marked
        // by then.
        LOCK(cs_main);
        const BlockMap::iterator it = mapBlockIndex.find(hash);
        if (it == mapBlockIndex.end() || it->second == nullptr)
            throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Block not found");
        if (fInvalidate)
            InvalidateBlock(state, it->second);
        else
            ReconsiderBlock(state, it->second);
    }
    // One state object carries the outcome of both steps. If marking fails, the activation is
    // skipped and the first reason is what the client sees; if only the activation fails, the
    // error is raised as well, but the mark already made is not taken back here.
    if (state.IsOk())
        ActivateBestChain(state);
    if (!state.IsOk())
        throw JSONRPCError(RPCERR_DATABASE, state.GetReason());
    return Value::null;
}

Value invalidateblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "invalidateblock \"hash\"\n"
            "\nPermanently marks a block as invalid, as if it violated a consensus rule.\n"
            "\nArguments:\n"
            "1. hash   (string, required) the hash of the block to mark as invalid\n"
            "\nResult:\n"
            "\nExamples:\n" +
            HelpExampleCli("invalidateblock", "\"blockhash\"") + HelpExampleRpc("invalidateblock", "\"blockhash\""));
    // Marking the block is only half of the command: the shared function then selects the best
    // chain again, so the active tip may have changed by the time null is returned.
    return ChangeBlockValidity(params, true);
}

Value reconsiderblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "reconsiderblock \"hash\"\n"
            "\nRemoves invalidity status of a block and its descendants, reconsider them for activation.\n"
            "This can be used to undo the effects of invalidateblock.\n"
            "\nArguments:\n"
            "1. hash   (string, required) the hash of the block to reconsider\n"
            "\nResult:\n"
            "\nExamples:\n" +
            HelpExampleCli("reconsiderblock", "\"blockhash\"") + HelpExampleRpc("reconsiderblock", "\"blockhash\""));
    // Runs the same two steps with the mark cleared instead of set, so the branch can become
    // active again within this call if it is now the best one.
    return ChangeBlockValidity(params, false);
}

Value getmempoolinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getmempoolinfo\n"
            "\nReturns details on the active state of the TX memory pool.\n"
            "\nResult:\n"
            "{\n"
            "  \"size\": xxxxx                (numeric) Current tx count\n"
            "  \"bytes\": xxxxx               (numeric) Sum of all tx sizes\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getmempoolinfo", "") + HelpExampleRpc("getmempoolinfo", ""));

    // The count and the byte total come from two separate calls, so they describe the same moment
    // only if the pool does not change in between.
    Object ret;
    ret.push_back(Pair("size", (int64_t)mempool.size()));
    ret.push_back(Pair("bytes", (int64_t)mempool.GetTotalTxSize()));
    return ret;
}

Value getrawmempool(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getrawmempool ( verbose )\n"
            "\nReturns all transaction ids in memory pool as a json array of string transaction ids.\n"
            "\nArguments:\n"
            "1. verbose           (boolean, optional, default=false) true for a json object, false for array of transaction ids\n"
            "\nResult: (for verbose = false):\n"
            "[                     (json array of string)\n"
            "  \"transactionid\"     (string) The transaction id\n"
            "  ,...\n"
            "]\n"
            "\nResult: (for verbose = true):\n"
            "{                           (json object)\n"
            "  \"transactionid\" : {       (json object)\n"
            "    \"size\" : n,             (numeric) transaction size in bytes\n"
            "    \"fee\" : n,              (numeric) transaction fee in nrv\n"
            "    \"time\" : n,             (numeric) local time transaction entered pool in seconds since 1 Jan 1970 GMT\n"
            "    \"height\" : n,           (numeric) block height when transaction entered pool\n"
            "    \"startingpriority\" : n, (numeric) priority when transaction entered pool\n"
            "    \"currentpriority\" : n,  (numeric) transaction priority now\n"
            "    \"depends\" : [           (array) unconfirmed transactions used as inputs for this transaction\n"
            "        \"transactionid\",    (string) parent transaction id\n"
            "       ... ]\n"
            "  }, ...\n"
            "]\n"
            "\nExamples\n" +
            HelpExampleCli("getrawmempool", "true") + HelpExampleRpc("getrawmempool", "true"));

    bool fVerbose = false;
    if (params.size() > 0)
        fVerbose = params[0].get_bool();

    // The short form copies the ids into a local vector and builds the array from that copy, so no
    // reference into the pool is held while the strings are made.
    if (!fVerbose) {
        std::vector<uint256> vtxid;
        mempool.queryHashes(vtxid);
        Array a;
        for (const uint256& hash : vtxid)
            a.push_back(hash.ToString());
        return a;
    }

    // Held for the whole walk: hash, e and tx below are references into mapTx, and a transaction
    // entering or leaving the pool would disturb the iteration and could leave them dangling.
    LOCK(mempool.cs);
    Object o;
    for (const auto& entry : mempool.mapTx) {
        const uint256& hash = entry.first;
        const CTxMemPoolEntry& e = entry.second;
        Object info;
        info.push_back(Pair("size", (int)e.GetTxSize()));
        info.push_back(Pair("fee", ValueFromAmount(e.GetFee())));
        info.push_back(Pair("time", e.GetTime()));
        info.push_back(Pair("height", (int)e.GetHeight()));
        // Both figures come from the same function, evaluated at different heights: first at the
        // height when the transaction entered the pool, then at the current chain height. If no
        // block has arrived since, the two are equal.
        info.push_back(Pair("startingpriority", e.GetPriority(e.GetHeight())));
        info.push_back(Pair("currentpriority", e.GetPriority(chainActive.Height())));
        const CTransaction& tx = e.GetTx();
        // A set, because a transaction can spend several outputs of one parent: inputs that spend
        // outputs 0 and 1 of the same pool transaction list it once. It also puts the ids in
        // sorted order.
        std::set<std::string> setDepends;
        for (const CTxIn& txin : tx.vin) {
            // Only parents still in the pool count as dependencies. Inputs that spend confirmed
            // outputs are passed over, so a transaction with none but those gets an empty array.
            if (mempool.mapTx.count(txin.prevout.hash))
                setDepends.insert(txin.prevout.hash.ToString());
        }
        Array depends(setDepends.begin(), setDepends.end());
        info.push_back(Pair("depends", depends));
        // A json_spirit Object is a list of pairs and does not reject a repeated key. The names
        // stay unique here because they come from the keys of mapTx.
        o.push_back(Pair(hash.ToString(), info));
    }
    return o;
}
