#include "addrdb.h"

#include "addrman.h"
#include "cachefile.h"
#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "protocol.h"
#include "random.h"
#include "streams.h"
#include "tinyformat.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstring>
#include <exception>

CAddrDB::CAddrDB()
{
    pathAddr = GetDataDir() / "peers.dat";
}

namespace {
/**
 * Reads the whole file into vchData, the bytes before its checksum: CACHE_READ_OK when the
 * checksum holds, else what failed (the file would not open, could not be read, or does not
 * match its checksum), told in strError.
 */
int ReadCheckedImage(const boost::filesystem::path& path, std::vector<unsigned char>& vchData, std::string& strError)
{
    FILE* file = fopen(path.string().c_str(), "rb");
    CAutoFile filein(file, SER_DISK, CLIENT_VERSION);
    if (filein.IsNull()) {
        strError = "Failed to open file " + path.string();
        return CACHE_READ_FILE_MISSING;
    }
    // The last 32 bytes are the checksum of everything before them.
    boost::system::error_code ec;
    const uint64_t nFileSize = boost::filesystem::file_size(path, ec);
    const uint64_t nDataSize = !ec && nFileSize > sizeof(uint256) ? nFileSize - sizeof(uint256) : 0;
    uint256 hashIn;
    try {
        vchData.resize(nDataSize);
        if (nDataSize) filein.read((char*)&vchData[0], nDataSize);
        filein >> hashIn;
    } catch (const std::exception& e) {
        strError = std::string("Deserialize or I/O error - ") + e.what();
        return CACHE_READ_HASH_ERROR;
    }
    if (Hash(vchData.begin(), vchData.end()) != hashIn) {
        strError = "Checksum mismatch, data corrupted";
        return CACHE_READ_BAD_CHECKSUM;
    }
    return CACHE_READ_OK;
}
} // namespace

int CAddrDB::CheckExisting() const
{
    boost::system::error_code ec;
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(pathAddr, ec);
    if (!boost::filesystem::exists(status)) return CACHE_READ_FILE_MISSING;
    if (!boost::filesystem::is_regular_file(status)) return CACHE_READ_OK;
    // This network's file starts with its message start; only another start needs the whole file.
    unsigned char pchStart[CMessageHeader::MESSAGE_START_SIZE];
    FILE* file = fopen(pathAddr.string().c_str(), "rb");
    if (!file) return CACHE_READ_OK;
    const bool fStart = fread(pchStart, 1, sizeof(pchStart), file) == sizeof(pchStart);
    fclose(file);
    if (!fStart || std::memcmp(pchStart, Params().MessageStart(), sizeof(pchStart)) == 0) return CACHE_READ_OK;
    std::vector<unsigned char> vchData;
    std::string strError;
    return ReadCheckedImage(pathAddr, vchData, strError) == CACHE_READ_OK ? CACHE_READ_BAD_NETWORK : CACHE_READ_OK;
}

bool CAddrDB::Write(const CAddrMan& addr)
{
    // Another network's book, or a directory, under the name is kept for the user to look at.
    if (CacheFileMustBeSetAside(pathAddr, CheckExisting())) {
        boost::filesystem::path pathAside;
        if (!SetCacheFileAside(pathAddr, pathAside))
            return error("%s : %s must be set aside before it is replaced, and could not be", __func__, pathAddr.string());
    }

    // The whole file is built in memory first so the book's lock is not held during disk writes.
    CDataStream ssPeers(SER_DISK, CLIENT_VERSION);
    ssPeers.write((const char*)Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE);
    ssPeers << addr;
    uint256 hash = Hash(ssPeers.begin(), ssPeers.end());
    ssPeers << hash;

    // A name of its own per write: two writers never share a half-written file.
    unsigned short nRandom = GetRandInt(0x10000);
    boost::filesystem::path pathTmp = pathAddr.parent_path() / strprintf("peers.dat.%04x", nRandom);

    FILE* file = fopen(pathTmp.string().c_str(), "wb");
    CAutoFile fileout(file, SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return error("%s : Failed to open file %s", __func__, pathTmp.string());

    try {
        fileout << ssPeers;
    } catch (const std::exception& e) {
        fileout.fclose();
        boost::filesystem::remove(pathTmp);
        return error("%s : Serialize or I/O error - %s", __func__, e.what());
    }
    if (!FileCommit(fileout.Get())) {
        fileout.fclose();
        boost::filesystem::remove(pathTmp);
        return error("%s : Failed to flush file %s", __func__, pathTmp.string());
    }
    fileout.fclose();

    if (!RenameOver(pathTmp, pathAddr)) {
        boost::filesystem::remove(pathTmp);
        return error("%s : Rename-into-place failed", __func__);
    }
    return true;
}

bool CAddrDB::Read(CAddrMan& addr, int& nResult)
{
    nResult = CACHE_READ_FILE_MISSING;
    boost::system::error_code ec;
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(pathAddr, ec);
    if (!boost::filesystem::exists(status))
        return error("%s : Failed to open file %s", __func__, pathAddr.string());
    nResult = CACHE_READ_HASH_ERROR;
    // A directory opens on some systems and reads as nothing.
    if (!boost::filesystem::is_regular_file(status))
        return error("%s : %s is not a file", __func__, pathAddr.string());

    std::vector<unsigned char> vchData;
    std::string strError;
    nResult = ReadCheckedImage(pathAddr, vchData, strError);
    if (nResult != CACHE_READ_OK)
        return error("%s : %s", __func__, strError);
    CDataStream ssPeers(vchData, SER_DISK, CLIENT_VERSION);

    unsigned char pchMsgTmp[CMessageHeader::MESSAGE_START_SIZE];
    try {
        ssPeers >> FLATDATA(pchMsgTmp);
        if (std::memcmp(pchMsgTmp, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0) {
            nResult = CACHE_READ_BAD_NETWORK;
            return error("%s : Invalid network magic number", __func__);
        }
        ssPeers >> addr;
    } catch (const std::exception& e) {
        nResult = CACHE_READ_BAD_FORMAT;
        return error("%s : Deserialize or I/O error - %s", __func__, e.what());
    }
    nResult = CACHE_READ_OK;
    return true;
}
