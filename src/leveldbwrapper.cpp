/*
 * Opens, reads, writes and closes one LevelDB database, turning a failed open, read or write into
 * a log line and a leveldb_error, while an absent key is just a false result. The typed templates
 * in the header serialize keys and values and end in ReadRaw or WriteBatch here. LevelDB does not
 * free the cache, filter policy or environment it is given, so the wrapper does, after deleting
 * the database that uses them.
 */
#include "leveldbwrapper.h"

#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/helpers/memenv.h>

#include <openssl/crypto.h>

void HandleError(const leveldb::Status& status)
{
    if (status.ok()) return;
    LogPrintf("%s\n", status.ToString());
    if (status.IsCorruption()) throw leveldb_error("Database corrupted");
    if (status.IsIOError()) throw leveldb_error("Database I/O error");
    if (status.IsNotFound()) throw leveldb_error("Database entry missing");
    throw leveldb_error("Unknown database error");
}

void leveldbwrapper_detail::ThrowUndecodable(const std::exception& e)
{
    LogPrintf("LevelDB stored value does not decode: %s\n", e.what());
    throw leveldb_error("Database corrupted");
}

void leveldbwrapper_detail::CleanseString(std::string& str)
{
    // OPENSSL_cleanse is used because a plain memset just before the string is freed could be
    // optimized away.
    if (!str.empty()) OPENSSL_cleanse(&str[0], str.size());
}

namespace {
leveldb::Options GetOptions(size_t nCacheSize)
{
    leveldb::Options options;
    options.block_cache = leveldb::NewLRUCache(nCacheSize / 2);
    // LevelDB can hold two write buffers while one is being flushed, so a budget of 8 MiB gives 4
    // to the cache and twice 2 here.
    options.write_buffer_size = nCacheSize / 4;
    options.filter_policy = leveldb::NewBloomFilterPolicy(10);
    options.compression = leveldb::kNoCompression;
    options.max_open_files = 64;
    options.paranoid_checks = true;
    options.create_if_missing = true;
    return options;
}
} // namespace

CLevelDBWrapper::CLevelDBWrapper(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory, bool fWipe)
    : pEnv(nullptr), pDb(nullptr)
{
    readOpts.verify_checksums = true;
    readOpts.fill_cache = true;
    iterOpts.verify_checksums = true;
    // A full scan would otherwise push out the blocks that point reads rely on.
    iterOpts.fill_cache = false;
    writeOpts.sync = false;
    syncOpts.sync = true;
    dbOptions = GetOptions(nCacheSize);

    if (fMemory) {
        pEnv = leveldb::NewMemEnv(leveldb::Env::Default());
        dbOptions.env = pEnv;
    } else {
        if (fWipe) {
            LogPrintf("Wiping LevelDB in %s\n", path.string());
            // Runs before TryCreateDirectory, since DestroyDB can remove the directory itself.
            leveldb::DestroyDB(path.string(), dbOptions);
        }
        TryCreateDirectory(path);
        LogPrintf("Opening LevelDB in %s\n", path.string());
    }

    leveldb::Status status = leveldb::DB::Open(dbOptions, path.string(), &pDb);
    if (!status.ok()) {
        // The destructor does not run for a constructor that throws; free what is owned here.
        delete pDb;
        pDb = nullptr;
        delete dbOptions.filter_policy;
        delete dbOptions.block_cache;
        delete pEnv;
        dbOptions.filter_policy = nullptr;
        dbOptions.block_cache = nullptr;
        dbOptions.env = nullptr;
        pEnv = nullptr;
        // Throws, so it has to come after the clean-up.
        HandleError(status);
    }
    LogPrintf("Opened LevelDB successfully\n");
}

CLevelDBWrapper::~CLevelDBWrapper()
{
    delete pDb;
    pDb = nullptr;
    delete dbOptions.filter_policy;
    dbOptions.filter_policy = nullptr;
    delete dbOptions.block_cache;
    dbOptions.block_cache = nullptr;
    delete pEnv;
    pEnv = nullptr;
    dbOptions.env = nullptr;
}

bool CLevelDBWrapper::ReadRaw(const leveldb::Slice& slKey, std::string& strValue) const
{
    leveldb::Status status = pDb->Get(readOpts, slKey, &strValue);
    if (!status.ok()) {
        // Tested before HandleError, which would throw for a missing key.
        if (status.IsNotFound()) return false;
        LogPrintf("LevelDB read failure: %s\n", status.ToString());
        HandleError(status);
    }
    return true;
}

bool CLevelDBWrapper::WriteBatch(CLevelDBBatch& batch, bool fSync)
{
    // A synced write also takes earlier records of the same log file to disk, which lets Sync pass
    // an empty batch.
    leveldb::Status status = pDb->Write(fSync ? syncOpts : writeOpts, &batch.writeBatch);
    HandleError(status);
    return true;
}
