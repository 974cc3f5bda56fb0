/*
 * Keeps the unspent coins and the block tree in two LevelDB databases, where a one-character
 * prefix in the key tells the kinds of record apart. Coin changes arrive as a whole cache map and
 * leave as one batch together with the best block. Transaction positions are first collected in a
 * pending map under a mutex, which lookups consult before the database, and reach disk with a
 * block index batch, when the map grows too large, or on destruction. At startup the stored block
 * records are read back and linked into the in-memory block index.
 */
#include "txdb.h"

#include "chain.h"
#include "chainparams.h"
#include "hash.h"
#include "main.h"
#include "pow.h"
#include "util.h"
#include "version.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <memory>
#include <utility>

namespace {
// These characters are part of the disk format: changing one makes the existing records
// unreachable. This pair belongs to the coin database and the group below to the block tree
// database, so a letter has to be unique only within its own group.
const char DB_COINS = 'c';
const char DB_BEST_BLOCK = 'B';

const char DB_BLOCK_INDEX = 'b';
const char DB_BLOCK_FILES = 'f';
const char DB_LAST_BLOCK = 'l';
const char DB_REINDEX_FLAG = 'R';
const char DB_TXINDEX = 't';
const char DB_FLAG = 'F';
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
    // A database that has no best block yet answers with the zero hash rather than an error.
    if (!db.Read(DB_BEST_BLOCK, hashBestChain))
        return uint256(0);
    return hashBestChain;
}

// Empties mapCoins while building the batch, so the caller's entries are gone whatever the write
// returns. A zero hashBlock leaves the stored best block as it was.
bool CCoinsViewDB::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock)
{
    CLevelDBBatch batch;
    size_t nCount = 0;
    size_t nChanged = 0;
    for (CCoinsMap::iterator it = mapCoins.begin(); it != mapCoins.end();) {
        // Entries that are not dirty match what is stored and are dropped without a write. A dirty
        // entry with no outputs left is deleted from the database instead of being stored empty.
        if (it->second.flags & CCoinsCacheEntry::DIRTY) {
            if (it->second.coins.IsPruned())
                batch.Erase(std::make_pair(DB_COINS, it->first));
            else
                batch.Write(std::make_pair(DB_COINS, it->first), it->second.coins);
            nChanged++;
        }
        // Counts all entries, changed or not: ten entries with three dirty are logged as 3 out of
        // 10.
        nCount++;
        it = mapCoins.erase(it);
    }
    // The coin changes and the block they bring the set to land in one atomic write.
    if (hashBlock != 0)
        batch.Write(DB_BEST_BLOCK, hashBlock);

    LogPrint("coindb", "Committing %u changed transactions (out of %u) to coin database...\n", (unsigned int)nChanged, (unsigned int)nCount);
    return db.WriteBatch(batch);
}

// Walks the whole coin database and hashes it in key order, so equal coin sets at the same best
// block give equal hashes. The counters are added to and not reset here, so stats has to come in
// zeroed, and after a failure it is only partly filled.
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
            // The walk starts at the first key of the database, so other records, such as the best
            // block, are skipped rather than ending it.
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
                    // Output numbers are hashed plus one, which frees 0 to mark the end of a
                    // transaction. With outputs 0 and 2 unspent, the numbers hashed are 1, 3 and
                    // then 0.
                    WriteVarInt<CHashWriter, unsigned int>(ss, i + 1);
                    ss << out;
                    nTotalAmount += out.nValue;
                }
            }
            // 32 bytes for the transaction hash plus the stored value; the key's prefix byte is
            // not counted.
            stats.nSerializedSize += 32 + slValue.size();
            WriteVarInt<CHashWriter, unsigned int>(ss, 0);
        }
        // The cursor turns invalid on a read error as well as at the end, so without this check a
        // damaged database would pass for a shorter one.
        if (!pcursor->status().ok())
            throw leveldb_error(pcursor->status().ToString());
    } catch (const boost::thread_interrupted&) {
        // A request to stop the thread travels on to whoever runs it and is not reported as a
        // database error.
        throw;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", "GetStats", e.what());
    }
    BlockMap::const_iterator mi = mapBlockIndex.find(stats.hashBlock);
    // The height is -1 when the best block is not in the block index.
    stats.nHeight = (mi != mapBlockIndex.end() && mi->second) ? mi->second->nHeight : -1;
    stats.hashSerialized = ss.GetHash();
    stats.nTotalAmount = nTotalAmount;
    return true;
}

//
// CBlockTreeDB
//

namespace {
/** "blocks/index" in the network's data directory; "blocks" is made first for an on-disk database. */
boost::filesystem::path BlockTreePath(bool fMemory)
{
    const boost::filesystem::path pathBlocks = GetDataDir() / "blocks";
    // LevelDB creates only the last directory of its path, so the parent has to exist by the time
    // the base class constructor opens the database with this function's result.
    if (!fMemory)
        boost::filesystem::create_directories(pathBlocks);
    return pathBlocks / "index";
}
} // namespace

CBlockTreeDB::CBlockTreeDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : CLevelDBWrapper(BlockTreePath(fMemory), nCacheSize, fMemory, fWipe)
{
}

bool CBlockTreeDB::WriteBlockIndex(const CDiskBlockIndex& blockindex)
{
    return Write(std::make_pair(DB_BLOCK_INDEX, blockindex.GetBlockHash()), blockindex);
}

// Block files, last file number, block index entries and pending transaction positions go out in
// one batch, so a crash cannot leave some of them stored without the others.
bool CBlockTreeDB::WriteBatchSync(const std::vector<std::pair<int, const CBlockFileInfo*>>& vFileInfo,
                                  int nLastFile, const std::vector<const CBlockIndex*>& vBlockInfo)
{
    CLevelDBBatch batch;
    for (const std::pair<int, const CBlockFileInfo*>& item : vFileInfo)
        batch.Write(std::make_pair(DB_BLOCK_FILES, item.first), *item.second);
    batch.Write(DB_LAST_BLOCK, nLastFile);
    for (const CBlockIndex* pindex : vBlockInfo)
        batch.Write(std::make_pair(DB_BLOCK_INDEX, pindex->GetBlockHash()), CDiskBlockIndex(pindex));
    // Held until the map is cleared. Otherwise a position added by WriteTxIndex after the batch
    // was filled would be cleared without having been written.
    std::lock_guard<std::mutex> lock(csPendingTxIndex);
    BatchPendingTxIndex(batch);
    // The second argument asks for a synced write. On failure the pending positions stay in memory
    // for the next attempt.
    if (!WriteBatch(batch, true))
        return false;
    mapPendingTxIndex.clear();
    return true;
}

bool CBlockTreeDB::ReadBlockFileInfo(int nFile, CBlockFileInfo& info)
{
    return Read(std::make_pair(DB_BLOCK_FILES, nFile), info);
}

bool CBlockTreeDB::WriteBlockFileInfo(int nFile, const CBlockFileInfo& info)
{
    return Write(std::make_pair(DB_BLOCK_FILES, nFile), info);
}

bool CBlockTreeDB::ReadLastBlockFile(int& nFile)
{
    return Read(DB_LAST_BLOCK, nFile);
}

bool CBlockTreeDB::WriteLastBlockFile(int nFile)
{
    return Write(DB_LAST_BLOCK, nFile);
}

bool CBlockTreeDB::WriteReindexing(bool fReindexing)
{
    // The presence of the record is the signal, and ReadReindexing does not look at its value.
    if (fReindexing)
        return Write(DB_REINDEX_FLAG, '1');
    return Erase(DB_REINDEX_FLAG);
}

bool CBlockTreeDB::ReadReindexing(bool& fReindexing)
{
    // A missing record is a valid answer, meaning no reindex, so the function itself reports
    // success either way.
    fReindexing = Exists(DB_REINDEX_FLAG);
    return true;
}

bool CBlockTreeDB::ReadTxIndex(const uint256& txid, CDiskTxPos& pos)
{
    {
        // Pending positions are newer than those on disk and therefore win.
        std::lock_guard<std::mutex> lock(csPendingTxIndex);
        auto it = mapPendingTxIndex.find(txid);
        if (it != mapPendingTxIndex.end()) {
            pos = it->second;
            return true;
        }
    }
    // Reading without the mutex misses nothing: a flush clears the map only after its write
    // succeeded, so a position that has left the map is already in the database.
    return Read(std::make_pair(DB_TXINDEX, txid), pos);
}

// Success may mean only that the positions are held in memory. A later position for the same
// transaction replaces the earlier one.
bool CBlockTreeDB::WriteTxIndex(const std::vector<std::pair<uint256, CDiskTxPos>>& vect)
{
    {
        std::lock_guard<std::mutex> lock(csPendingTxIndex);
        for (const std::pair<uint256, CDiskTxPos>& item : vect)
            mapPendingTxIndex[item.first] = item.second;
        // A map of exactly MAX_PENDING_TX_INDEX entries still waits; one more triggers the flush.
        if (mapPendingTxIndex.size() <= MAX_PENDING_TX_INDEX)
            return true;
    }
    // Called after the block above has released the mutex, because FlushTxIndex locks it again and
    // a std::mutex locked twice by one thread would hang.
    return FlushTxIndex();
}

// The caller has to hold csPendingTxIndex and clears the map itself once the batch is written.
void CBlockTreeDB::BatchPendingTxIndex(CLevelDBBatch& batch) const
{
    for (const auto& item : mapPendingTxIndex)
        batch.Write(std::make_pair(DB_TXINDEX, item.first), item.second);
}

bool CBlockTreeDB::FlushTxIndex()
{
    std::lock_guard<std::mutex> lock(csPendingTxIndex);
    if (mapPendingTxIndex.empty())
        return true;
    CLevelDBBatch batch;
    BatchPendingTxIndex(batch);
    // Kept until the write succeeds, so that a failed write loses nothing readers can see.
    if (!WriteBatch(batch))
        return false;
    mapPendingTxIndex.clear();
    return true;
}

// The base class is destroyed after this body, so the database is still open for the last flush.
// Exceptions are caught because one that leaves a destructor ends the program.
CBlockTreeDB::~CBlockTreeDB()
{
    try {
        if (!FlushTxIndex())
            LogPrintf("CBlockTreeDB: could not write the pending transaction index entries\n");
    } catch (const std::exception& e) {
        LogPrintf("CBlockTreeDB: could not write the pending transaction index entries: %s\n", e.what());
    }
}

bool CBlockTreeDB::WriteFlag(const std::string& name, bool fValue)
{
    return Write(std::make_pair(DB_FLAG, name), fValue ? '1' : '0');
}

bool CBlockTreeDB::ReadFlag(const std::string& name, bool& fValue)
{
    char ch;
    // An unknown flag returns false and leaves fValue as the caller set it.
    if (!Read(std::make_pair(DB_FLAG, name), ch))
        return false;
    fValue = ch == '1';
    return true;
}

// Finds the entry for a hash or creates an empty one, so a block can be linked to before its own
// record has been read. The zero hash, used as the parent of the first block, gives null.
CBlockIndex* InsertBlockIndex(const uint256& hash)
{
    if (hash == 0)
        return nullptr;

    BlockMap::iterator mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return mi->second;

    CBlockIndex* pindexNew = new CBlockIndex();
    mi = mapBlockIndex.insert(std::make_pair(hash, pindexNew)).first;
    // The entry points at the key inside the map instead of holding a copy, so it depends on the
    // map entry staying in place.
    pindexNew->phashBlock = &mi->first;
    return pindexNew;
}

bool CBlockTreeDB::LoadBlockIndexGuts()
{
    std::unique_ptr<leveldb::Iterator> pcursor(NewIterator());

    CDataStream ssKeySet(SER_DISK, CLIENT_VERSION);
    // The prefix with a zero hash is the lowest possible block index key, so the seek lands on the
    // first such record.
    ssKeySet << std::make_pair(DB_BLOCK_INDEX, uint256(0));
    pcursor->Seek(leveldb::Slice(&ssKeySet[0], ssKeySet.size()));

    try {
        for (; pcursor->Valid(); pcursor->Next()) {
            boost::this_thread::interruption_point();
            const leveldb::Slice slKey = pcursor->key();
            // Keys are sorted, so the first one with another prefix ends the range.
            if (slKey.size() < 1 || slKey[0] != DB_BLOCK_INDEX)
                break;

            const leveldb::Slice slValue = pcursor->value();
            CDataStream ssValue(slValue.data(), slValue.data() + slValue.size(), SER_DISK, CLIENT_VERSION);
            CDiskBlockIndex diskindex;
            ssValue >> diskindex;

            // The entry is keyed by the hash of the stored header, as the record was written.
            CBlockIndex* pindexNew = InsertBlockIndex(diskindex.GetBlockHash());
            // Records come in hash order, not by height, so a parent may not have been read yet.
            // It then gets an empty entry here, which is filled in when its own record comes up.
            pindexNew->pprev = InsertBlockIndex(diskindex.hashParent);
            // The stored child hash is always zero and entries keep no child link: nothing to
            // create for it (a non-zero one would only add a stray empty entry).
            pindexNew->nHeight = diskindex.nHeight;
            pindexNew->nFileNum = diskindex.nFileNum;
            pindexNew->nDataOffset = diskindex.nDataOffset;
            pindexNew->nUndoOffset = diskindex.nUndoOffset;
            pindexNew->nVersion = diskindex.nVersion;
            pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
            pindexNew->nTime = diskindex.nTime;
            pindexNew->nBits = diskindex.nBits;
            pindexNew->nNonce = diskindex.nNonce;
            pindexNew->nStatus = diskindex.nStatus;
            pindexNew->nTx = diskindex.nTx;
            pindexNew->nMinted = diskindex.nMinted;
            pindexNew->nCoinSupply = diskindex.nCoinSupply;
            pindexNew->nStakeFlags = diskindex.nStakeFlags;
            pindexNew->nStakeModifier = diskindex.nStakeModifier;
            pindexNew->stakePrevout = diskindex.stakePrevout;
            pindexNew->nTimeStake = diskindex.nTimeStake;
            pindexNew->hashProofOfStake = diskindex.hashProofOfStake;

            // Proof of work is checked only up to the last height that uses it. One failing block
            // stops the whole load.
            if (pindexNew->nHeight <= Params().LastPOWBlock()) {
                if (!CheckProofOfWork(pindexNew->GetBlockHash(), pindexNew->nBits))
                    return error("LoadBlockIndex() : CheckProofOfWork failed: %s", pindexNew->ToString());
            }

            // Rebuilds the set of used stakes (output and time), which is held in memory, from the
            // stored blocks.
            if (pindexNew->IsProofOfStake())
                setStakeSeen.insert(std::make_pair(pindexNew->stakePrevout, pindexNew->nTimeStake));
        }
        // Tells the end of the range from a read error, which would otherwise look like a complete
        // but shorter index.
        if (!pcursor->status().ok())
            throw leveldb_error(pcursor->status().ToString());
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", "LoadBlockIndexGuts", e.what());
    }
    return true;
}
