#include "addrdb.h"

#include "addrman.h"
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

bool CAddrDB::Write(const CAddrMan& addr)
{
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

bool CAddrDB::Read(CAddrMan& addr)
{
    FILE* file = fopen(pathAddr.string().c_str(), "rb");
    CAutoFile filein(file, SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("%s : Failed to open file %s", __func__, pathAddr.string());

    // The last 32 bytes are the checksum of everything before them.
    boost::system::error_code ec;
    uint64_t nFileSize = boost::filesystem::file_size(pathAddr, ec);
    if (ec)
        nFileSize = 0;
    uint64_t nDataSize = nFileSize > sizeof(uint256) ? nFileSize - sizeof(uint256) : 0;
    std::vector<unsigned char> vchData;
    uint256 hashIn;
    try {
        vchData.resize(nDataSize);
        if (nDataSize)
            filein.read((char*)&vchData[0], nDataSize);
        filein >> hashIn;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", __func__, e.what());
    }
    filein.fclose();

    CDataStream ssPeers(vchData, SER_DISK, CLIENT_VERSION);

    uint256 hashTmp = Hash(ssPeers.begin(), ssPeers.end());
    if (hashIn != hashTmp)
        return error("%s : Checksum mismatch, data corrupted", __func__);

    unsigned char pchMsgTmp[CMessageHeader::MESSAGE_START_SIZE];
    try {
        ssPeers >> FLATDATA(pchMsgTmp);
        if (std::memcmp(pchMsgTmp, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0)
            return error("%s : Invalid network magic number", __func__);
        ssPeers >> addr;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", __func__, e.what());
    }
    return true;
}
