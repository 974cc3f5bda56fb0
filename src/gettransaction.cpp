/*
 * Finds a transaction by its id and adds up the coin age of a transaction's inputs. GetTransaction
 * tries the memory pool, then the on-disk index, and with fAllowSlow searches the block whose
 * height the coin set gives; a pool hit leaves hashBlock as it came in. GetCoinAge calls it for
 * each input and passes over inputs it cannot resolve, so its result may cover only some of them.
 */
#include "blockstore.h"

#include "clientversion.h"
#include "coins.h"
#include "inputcheck.h"
#include "main.h"
#include "primitives/block.h"
#include "streams.h"
#include "sync.h"
#include "txdb.h"
#include "txmempool.h"
#include "util.h"

#include <exception>

// Not built yet: GetTransaction needs CTxMemPool::lookup and CBlockTreeDB::ReadTxIndex. The pool and index
// look-ups hold cs_main; the slow block read runs without it.
bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow)
{
    CBlockIndex* pindexSlow = nullptr;
    {
        LOCK(cs_main);
        if (mempool.lookup(hash, txOut))
            return true;

        if (fTxIndex) {
            CDiskTxPos postx;
            if (pblocktree->ReadTxIndex(hash, postx)) {
                CAutoFile file(OpenBlockFile(postx, true), SER_DISK, CLIENT_VERSION);
                if (file.IsNull())
                    return error("%s: OpenBlockFile failed", "GetTransaction");
                CBlockHeader header;
                try {
                    file >> header;
                    // SEEK_CUR counts from the end of the header just read, so nOffsetInBlock is
                    // an offset behind the header and the header has to be read first.
                    if (fseek(file.Get(), postx.nOffsetInBlock, SEEK_CUR))
                        throw CStreamFailure("fseek failed");
                    file >> txOut;
                } catch (const std::exception& e) {
                    return error("%s : Deserialize or I/O error - %s", "GetTransaction", e.what());
                }
                hashBlock = header.GetHash();
                if (txOut.GetHash() != hash)
                    return error("%s : txid mismatch", "GetTransaction");
                return true;
            }
        }

        // The coin set names the block only while it still holds coins of the transaction.
        if (fAllowSlow) {
            const CCoins* coins = pcoinsTip->AccessCoins(hash);
            if (coins && coins->nHeight > 0)
                pindexSlow = chainActive[coins->nHeight];
        }
    }

    // Set only when the first two look-ups missed and the coin set gave a height above 0.
    if (pindexSlow) {
        CBlock block;
        if (ReadBlockFromDisk(block, pindexSlow)) {
            for (const CTransaction& tx : block.vtx) {
                if (tx.GetHash() == hash) {
                    txOut = tx;
                    hashBlock = pindexSlow->GetBlockHash();
                    return true;
                }
            }
        }
    }
    return false;
}

bool GetCoinAge(const CTransaction& tx, unsigned int nTxTime, uint64_t& nCoinAge)
{
    uint256 bnCentSecond = 0;
    nCoinAge = 0;

    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        uint256 hashBlockPrev;
        if (!GetTransaction(txin.prevout.hash, txPrev, hashBlockPrev, true)) {
            LogPrintf("GetCoinAge: failed to find vin transaction \n");
            continue;
        }
        unsigned int nBlockTime;
        {
            LOCK(cs_main);
            BlockMap::iterator it = mapBlockIndex.find(hashBlockPrev);
            if (it == mapBlockIndex.end()) {
                LogPrintf("GetCoinAge() failed to find block index \n");
                continue;
            }
            nBlockTime = it->second->nTime;
        }
        if (nBlockTime + nStakeMinAge > nTxTime)
            continue;
        if (txin.prevout.n >= txPrev.vout.size())
            continue;
        CAmount nValueIn = txPrev.vout[txin.prevout.n].nValue;
        // Both factors fit in 64 bits, so the 256-bit product of value and seconds cannot
        // overflow.
        bnCentSecond += uint256((uint64_t)nValueIn) * uint256((uint64_t)(nTxTime - nBlockTime));
    }

    // Dividing once, after the sum, keeps the fractions: two inputs of half a coin-day give 1,
    // where dividing each would give 0.
    uint256 bnCoinDay = bnCentSecond / uint256((uint64_t)COIN) / uint256((uint64_t)(24 * 60 * 60));
    LogPrintf("coin age bnCoinDay=%s\n", bnCoinDay.ToString());
    nCoinAge = bnCoinDay.GetCompact();
    return true;
}
