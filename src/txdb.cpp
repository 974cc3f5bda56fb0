#include "txdb.h"

#include "chain.h"
#include "hash.h"
#include "main.h"
#include "util.h"
#include "version.h"

#include <boost/thread/thread.hpp>

#include <memory>
#include <utility>

namespace {
const char DB_COINS = 'c';
const char DB_BEST_BLOCK = 'B';
} // namespace

CCoinsViewDB::CCoinsViewDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : db(GetDataDir() / "chainstate", nCacheSize, fMemory, fWipe)
{
}

bool CCoinsViewDB::GetCoins(const uint256& txid, CCoins& coins) const
{
    return db.Read(std::make_pair(DB_COINS, txid), coins);
}

bool CCoinsViewDB::HaveCoins(const uint256& txid) const
{
    return db.Exists(std::make_pair(DB_COINS, txid));
}

uint256 CCoinsViewDB::GetBestBlock() const
{
    uint256 hashBestChain;
    if (!db.Read(DB_BEST_BLOCK, hashBestChain))
        return uint256(0);
    return hashBestChain;
}

bool CCoinsViewDB::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock)
{
    CLevelDBBatch batch;
    size_t nCount = 0;
    size_t nChanged = 0;
    for (CCoinsMap::iterator it = mapCoins.begin(); it != mapCoins.end();) {
        if (it->second.flags & CCoinsCacheEntry::DIRTY) {
            if (it->second.coins.IsPruned())
                batch.Erase(std::make_pair(DB_COINS, it->first));
            else
                batch.Write(std::make_pair(DB_COINS, it->first), it->second.coins);
            nChanged++;
        }
        nCount++;
        it = mapCoins.erase(it);
    }
    // The coin changes and the block they bring the set to land in one atomic write.
    if (hashBlock != 0)
        batch.Write(DB_BEST_BLOCK, hashBlock);

    LogPrint("coindb", "Committing %u changed transactions (out of %u) to coin database...\n", (unsigned int)nChanged, (unsigned int)nCount);
    return db.WriteBatch(batch);
}

bool CCoinsViewDB::GetStats(CCoinsStats& stats) const
{
    // The walk reads through a snapshot and keeps LevelDB's block cache for the working set.
    std::unique_ptr<leveldb::Iterator> pcursor(const_cast<CLevelDBWrapper*>(&db)->NewIterator());
    pcursor->SeekToFirst();

    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    stats.hashBlock = GetBestBlock();
    ss << stats.hashBlock;
    CAmount nTotalAmount = 0;
    try {
        for (; pcursor->Valid(); pcursor->Next()) {
            boost::this_thread::interruption_point();
            const leveldb::Slice slKey = pcursor->key();
            if (slKey.size() < 1 || slKey[0] != DB_COINS)
                continue;
            CDataStream ssKey(slKey.data(), slKey.data() + slKey.size(), SER_DISK, CLIENT_VERSION);
            char chType;
            uint256 txhash;
            ssKey >> chType;
            ssKey >> txhash;

            const leveldb::Slice slValue = pcursor->value();
            CDataStream ssValue(slValue.data(), slValue.data() + slValue.size(), SER_DISK, CLIENT_VERSION);
            CCoins coins;
            ssValue >> coins;

            ss << txhash;
            WriteVarInt<CHashWriter, int>(ss, coins.nVersion);
            ss << (coins.fCoinBase ? 'c' : 'n');
            WriteVarInt<CHashWriter, int>(ss, coins.nHeight);
            stats.nTransactions++;
            for (unsigned int i = 0; i < coins.vout.size(); i++) {
                const CTxOut& out = coins.vout[i];
                if (!out.IsNull()) {
                    stats.nTransactionOutputs++;
                    WriteVarInt<CHashWriter, unsigned int>(ss, i + 1);
                    ss << out;
                    nTotalAmount += out.nValue;
                }
            }
            stats.nSerializedSize += 32 + slValue.size();
            WriteVarInt<CHashWriter, unsigned int>(ss, 0);
        }
        if (!pcursor->status().ok())
            throw leveldb_error(pcursor->status().ToString());
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", "GetStats", e.what());
    }
    BlockMap::const_iterator mi = mapBlockIndex.find(stats.hashBlock);
    stats.nHeight = (mi != mapBlockIndex.end() && mi->second) ? mi->second->nHeight : -1;
    stats.hashSerialized = ss.GetHash();
    stats.nTotalAmount = nTotalAmount;
    return true;
}
