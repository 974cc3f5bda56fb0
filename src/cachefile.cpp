/*
 * Stores a serialized object as a checksummed image and reads it back, giving a CacheReadResult
 * that decides what may happen to the file on disk. That result feeds the functions that follow a
 * read: a replaceable file may be overwritten, while a foreign one is first renamed out of the
 * way. PrepareCacheFileForDump and SetCacheFileAsideAtStart make the same decision, one answering
 * with permission to write and the other with a text for the user. WriteCacheFileImage takes no
 * read result, so its caller must have settled beforehand whether path may be replaced.
 */
#include "cachefile.h"

#include "chainparams.h"
#include "hash.h"
#include "protocol.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool CacheFileReplaceable(int nResult)
{
    switch (nResult) {
    case CACHE_READ_OK:
    case CACHE_READ_FILE_MISSING:
    case CACHE_READ_HASH_ERROR:
    case CACHE_READ_BAD_CHECKSUM:
    case CACHE_READ_BAD_FORMAT:
        return true;
    // Bad magic, a bad network and any value not listed refuse the overwrite, so a new result code
    // is protective until it is added above.
    default:
        return false;
    }
}

bool CacheFileMustBeSetAside(const boost::filesystem::path& path, int nResult)
{
    if (nResult == CACHE_READ_BAD_MAGIC || nResult == CACHE_READ_BAD_NETWORK)
        return true;
    // The read result alone would miss a directory: it reads as a missing file or a hash error,
    // both of which count as replaceable. symlink_status does not follow links, so a symbolic link
    // also counts as something other than a regular file. A path that does not exist gives false.
    boost::system::error_code ec;
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(path, ec);
    return boost::filesystem::exists(status) && !boost::filesystem::is_regular_file(status);
}

bool SetCacheFileAside(const boost::filesystem::path& path, boost::filesystem::path& pathAside)
{
    boost::system::error_code ec;
    const std::string strBase = path.string() + ".bad";
    pathAside = strBase;
    // If "mncache.dat.bad" and "mncache.dat.bad-2" are taken, the loop stops at
    // "mncache.dat.bad-3". A dangling symbolic link counts as taken too, because links are not
    // followed.
    for (int n = 2; boost::filesystem::exists(boost::filesystem::symlink_status(pathAside, ec)) && n < 1000; n++)
        pathAside = strprintf("%s-%d", strBase, n);
    // A plain rename: it never replaces a directory, and the check above never a file.
    if (std::rename(path.string().c_str(), pathAside.string().c_str()) != 0) {
        LogPrintf("Can't set %s aside as %s: %s\n", path.string(), pathAside.string(), std::strerror(errno));
        return false;
    }
    LogPrintf("%s set aside as %s\n", path.string(), pathAside.string());
    return true;
}

bool PrepareCacheFileForDump(const boost::filesystem::path& path, int nResult)
{
    if (!CacheFileMustBeSetAside(path, nResult))
        return CacheFileReplaceable(nResult);
    boost::filesystem::path pathAside;
    // Once the rename succeeds the name is free, so the dump may write even though nResult itself
    // is not replaceable. If it fails, the dump must leave the path alone.
    return SetCacheFileAside(path, pathAside);
}

std::string SetCacheFileAsideAtStart(const boost::filesystem::path& path, int nResult)
{
    if (!CacheFileMustBeSetAside(path, nResult))
        return std::string();
    boost::filesystem::path pathAside;
    if (SetCacheFileAside(path, pathAside))
        return strprintf(_("Warning: %s is not a cache file of this program for this network. It was set aside as %s, and a new one is written when the program stops."),
                         path.string(), pathAside.string());
    return strprintf(_("Warning: %s is not a cache file of this program for this network and could not be set aside. Move it out of the data directory, or the cache is not kept."),
                     path.string());
}

// Unlike CacheFileMustBeSetAside this ignores content: a regular file of any kind gives true and
// stays where it is for the writer to replace.
bool SetNonFileAsideForWrite(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(path, ec);
    if (!boost::filesystem::exists(status) || boost::filesystem::is_regular_file(status))
        return true;
    boost::filesystem::path pathAside;
    return SetCacheFileAside(path, pathAside);
}

bool WriteCacheFileImage(const boost::filesystem::path& path, const std::string& strMagic, const CDataStream& ssObject)
{
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    ss << strMagic;
    ss.write((const char*)Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE);
    // An object may serialize to nothing; the first byte of an empty stream is not to be taken.
    if (!ssObject.empty()) ss.write(&ssObject[0], ssObject.size());
    // Hashed before the checksum is appended, so it covers the magic text, message start and
    // object, just the bytes the reader hashes again.
    const uint256 hash = Hash(ss.begin(), ss.end());
    ss << hash;

    // The temporary file is in the same directory as path, so the final rename does not cross
    // volumes.
    const boost::filesystem::path pathNew = path.string() + ".new";
    FILE* file = fopen(pathNew.string().c_str(), "wb");
    if (!file) return error("%s : Failed to open file %s", "Write", pathNew.string());

    bool fOk = fwrite(&ss[0], 1, ss.size(), file) == ss.size();
    if (!fOk) {
        fclose(file);
        // Removal uses the error_code overload so that a failed cleanup does not throw and hide
        // the write error.
        boost::system::error_code ec;
        boost::filesystem::remove(pathNew, ec);
        return error("%s : Serialize or I/O error - %s", "Write", "CAutoFile::write : write failed");
    }
    // The sync needs the handle still open and must precede the rename; otherwise a crash could
    // leave the final name on data that never reached the disk.
    fOk = FileCommit(file);
    fclose(file);
    if (!fOk) {
        boost::system::error_code ec;
        boost::filesystem::remove(pathNew, ec);
        return error("%s : Serialize or I/O error - %s", "Write", "failed to flush the file to disk");
    }
    if (!RenameOver(pathNew, path)) {
        boost::system::error_code ec;
        boost::filesystem::remove(pathNew, ec);
        return error("%s : Serialize or I/O error - %s", "Write", "rename into place failed");
    }
    return true;
}

int ReadCacheFileImage(const boost::filesystem::path& path, const std::string& strMagic, const std::string& strMagicError,
                       const std::function<void(CDataStream&)>& fnDeserialize, const std::function<void()>& fnClear)
{
    FILE* file = fopen(path.string().c_str(), "rb");
    if (!file) {
        error("%s : Failed to open file %s", "Read", path.string());
        // Any failure to open ends up here, not just an absent file.
        return CACHE_READ_FILE_MISSING;
    }

    boost::system::error_code ec;
    const uintmax_t nFileSize = boost::filesystem::file_size(path, ec);
    // A 100-byte file splits into 68 bytes of data and a 32-byte checksum. Below 32 bytes the
    // subtraction further down would wrap to a huge size.
    if (ec || nFileSize < sizeof(uint256)) {
        fclose(file);
        error("%s : Deserialize or I/O error - %s", "Read", "CAutoFile::read : end of file");
        return CACHE_READ_HASH_ERROR;
    }
    const size_t nDataSize = (size_t)(nFileSize - sizeof(uint256));
    CSerializeData vchData(nDataSize);
    uint256 hashIn;
    // With exactly 32 bytes there is no data, and the first fread is skipped because an empty
    // vector has no element 0.
    const bool fRead = (nDataSize == 0 || fread(&vchData[0], 1, nDataSize, file) == nDataSize) &&
                       fread(hashIn.begin(), 1, sizeof(uint256), file) == sizeof(uint256);
    fclose(file);
    if (!fRead) {
        error("%s : Deserialize or I/O error - %s", "Read", "CAutoFile::read : end of file");
        return CACHE_READ_HASH_ERROR;
    }

    CDataStream ss(vchData, SER_DISK, CACHE_FILE_VERSION);
    // Checked before anything is decoded, so a bad magic or bad network result implies an intact
    // image, not a damaged one.
    if (Hash(ss.begin(), ss.end()) != hashIn) {
        error("%s : Checksum mismatch, data corrupted", "Read");
        return CACHE_READ_BAD_CHECKSUM;
    }

    // The magic and message start are read inside the try as well, so an image too short for them
    // also ends as CACHE_READ_BAD_FORMAT. The two early returns skip fnClear because the object
    // has not been touched yet.
    try {
        std::string strMagicIn;
        ss >> strMagicIn;
        if (strMagicIn != strMagic) {
            error("%s : %s", "Read", strMagicError);
            return CACHE_READ_BAD_MAGIC;
        }
        unsigned char pchMsgTmp[CMessageHeader::MESSAGE_START_SIZE];
        ss.read((char*)pchMsgTmp, sizeof(pchMsgTmp));
        if (memcmp(pchMsgTmp, Params().MessageStart(), sizeof(pchMsgTmp)) != 0) {
            error("%s : Invalid network magic number", "Read");
            return CACHE_READ_BAD_NETWORK;
        }
        fnDeserialize(ss);
    } catch (const std::exception& e) {
        // fnDeserialize may have filled part of the object before throwing, so it is reset rather
        // than left half loaded.
        fnClear();
        error("%s : Deserialize or I/O error - %s", "Read", e.what());
        return CACHE_READ_BAD_FORMAT;
    }
    return CACHE_READ_OK;
}
