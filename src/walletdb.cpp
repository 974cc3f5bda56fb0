#include "walletdb.h"

#include "db.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

CWalletDB::CWalletDB(const std::string& strFilename, const char* /*pszMode*/) : strFile(strFilename) {}

bool CWalletDB::ReadBestBlock(CBlockLocator& /*locator*/)
{
    // No records are stored yet.
    return false;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename, bool /*fOnlyKeys*/)
{
    namespace fs = boost::filesystem;
    const fs::path pathFile = dbenv.Directory() / strFilename;
    const fs::path pathBackup = dbenv.Directory() / strprintf("wallet.%d.bak", (int64_t)GetTime());
    boost::system::error_code ec;
    if (fs::exists(pathFile, ec)) {
        fs::rename(pathFile, pathBackup, ec);
        if (ec) return error("CWalletDB::Recover : Failed to rename %s to %s", strFilename, pathBackup.string());
        LogPrintf("Renamed %s to %s\n", strFilename, pathBackup.string());
    }
    // Nothing to salvage: the new file starts empty.
    FILE* file = std::fopen(pathFile.string().c_str(), "ab");
    if (!file) return error("CWalletDB::Recover : cannot create %s", pathFile.string());
    std::fclose(file);
    return true;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename)
{
    return Recover(dbenv, strFilename, false);
}

void ThreadFlushWalletDB(const std::string& /*strWalletFile*/)
{
    if (!GetBoolArg("-flushwallet", true)) return;
    // Nothing is buffered yet: wait for the interruption at shutdown.
    while (true)
        MilliSleep(500);
}
