#include "blockstore.h"

#include "chainparams.h"
#include "crypto/common.h"
#include "clientversion.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"
#include "warnings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

std::vector<CBlockFileInfo> vinfoBlockFile;

static const unsigned int MESSAGE_START_BYTES = 4;
// Message start and payload length in front of every record's payload.
static const unsigned int RECORD_HEADER_SIZE = 8;

static uint64_t RealFreeDiskSpace(const boost::filesystem::path& path)
{
    return boost::filesystem::space(path).available;
}

static FreeDiskSpaceFn pFreeDiskSpace = RealFreeDiskSpace;

void SetFreeDiskSpaceFunction(FreeDiskSpaceFn fn)
{
    pFreeDiskSpace = fn ? fn : RealFreeDiskSpace;
}

std::string CBlockFileInfo::ToString() const
{
    return strprintf("CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", nBlocks, nSize,
                     nHeightFirst, nHeightLast, DateTimeStrFormat("%Y-%m-%d", (int64_t)nTimeFirst),
                     DateTimeStrFormat("%Y-%m-%d", (int64_t)nTimeLast));
}

boost::filesystem::path GetBlockPosFilename(const CDiskBlockPos& pos, const char* prefix)
{
    return GetDataDir() / "blocks" / strprintf("%s%05u.dat", prefix, pos.nFileNum);
}

// Opens the file itself, for the rare callers that need its descriptor (pre-allocation,
// truncation, sync). The caller owns the result.
static FILE* OpenDiskFileDirect(const CDiskBlockPos& pos, const char* prefix, bool fReadOnly)
{
    if (pos.IsNull())
        return nullptr;
    boost::filesystem::path path = GetBlockPosFilename(pos, prefix);
    boost::system::error_code ec;
    boost::filesystem::create_directories(path.parent_path(), ec);
    FILE* file = fopen(path.string().c_str(), "rb+");
    if (!file && !fReadOnly)
        file = fopen(path.string().c_str(), "wb+");
    if (!file) {
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    if (pos.nOffset) {
        if (fseek(file, pos.nOffset, SEEK_SET)) {
            LogPrintf("Unable to seek to position %u of %s\n", pos.nOffset, path.string());
            fclose(file);
            return nullptr;
        }
    }
    return file;
}

namespace {

/**
 * Block and undo files stay open between reads and writes: opening a file (and making sure its
 * directory exists) for every record cost more than reading the record. The cache holds the
 * descriptors of the most recently used files; every stream handed out keeps its own position
 * and reads and writes at it with pread/pwrite, so streams on one descriptor in different
 * threads never move each other. A descriptor evicted while streams use it closes with the last.
 */
struct CSharedFd {
    int fd;
    explicit CSharedFd(int fdIn) : fd(fdIn) {}
    ~CSharedFd() { ::close(fd); }
    CSharedFd(const CSharedFd&) = delete;
    CSharedFd& operator=(const CSharedFd&) = delete;
};

struct CFileStreamCookie {
    std::shared_ptr<CSharedFd> pfd;
    off64_t nPos;
};

ssize_t CookieRead(void* cookie, char* buf, size_t size)
{
    CFileStreamCookie* p = static_cast<CFileStreamCookie*>(cookie);
    ssize_t n;
    do {
        n = ::pread(p->pfd->fd, buf, size, p->nPos);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        p->nPos += n;
    return n;
}

ssize_t CookieWrite(void* cookie, const char* buf, size_t size)
{
    CFileStreamCookie* p = static_cast<CFileStreamCookie*>(cookie);
    size_t nDone = 0;
    while (nDone < size) {
        ssize_t n = ::pwrite(p->pfd->fd, buf + nDone, size - nDone, p->nPos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nDone > 0 ? (ssize_t)nDone : -1;
        nDone += n;
        p->nPos += n;
    }
    return nDone;
}

int CookieSeek(void* cookie, off64_t* pnOffset, int nWhence)
{
    CFileStreamCookie* p = static_cast<CFileStreamCookie*>(cookie);
    off64_t nBase;
    if (nWhence == SEEK_SET) {
        nBase = 0;
    } else if (nWhence == SEEK_CUR) {
        nBase = p->nPos;
    } else if (nWhence == SEEK_END) {
        struct stat st;
        if (::fstat(p->pfd->fd, &st) != 0)
            return -1;
        nBase = st.st_size;
    } else {
        errno = EINVAL;
        return -1;
    }
    if (*pnOffset < -nBase) {
        errno = EINVAL;
        return -1;
    }
    p->nPos = nBase + *pnOffset;
    *pnOffset = p->nPos;
    return 0;
}

int CookieClose(void* cookie)
{
    delete static_cast<CFileStreamCookie*>(cookie);
    return 0;
}

// Enough for the files being written (block and undo) and a few being read.
const size_t MAX_OPEN_BLOCK_FILES = 16;

std::mutex csOpenBlockFiles;
// Most recently used first; keyed by the file's full path, so a changed data directory misses.
std::list<std::pair<std::string, std::shared_ptr<CSharedFd>>> lruOpenBlockFiles;

std::shared_ptr<CSharedFd> GetOpenFile(const boost::filesystem::path& path, bool fReadOnly)
{
    const std::string strPath = path.string();
    std::lock_guard<std::mutex> lock(csOpenBlockFiles);
    for (auto it = lruOpenBlockFiles.begin(); it != lruOpenBlockFiles.end(); ++it) {
        if (it->first == strPath) {
            // The name decides, as for an uncached open: a file removed, moved away or replaced
            // under the node is opened again by its name (one stat, far cheaper than an open).
            struct stat stOpen, stNamed;
            if (::fstat(it->second->fd, &stOpen) != 0 || ::stat(strPath.c_str(), &stNamed) != 0 ||
                stOpen.st_dev != stNamed.st_dev || stOpen.st_ino != stNamed.st_ino) {
                lruOpenBlockFiles.erase(it);
                break;
            }
            lruOpenBlockFiles.splice(lruOpenBlockFiles.begin(), lruOpenBlockFiles, it);
            return lruOpenBlockFiles.front().second;
        }
    }
    boost::system::error_code ec;
    boost::filesystem::create_directories(path.parent_path(), ec);
    int fd;
    do {
        fd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && !fReadOnly) {
        do {
            fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return nullptr;
    lruOpenBlockFiles.emplace_front(strPath, std::make_shared<CSharedFd>(fd));
    if (lruOpenBlockFiles.size() > MAX_OPEN_BLOCK_FILES)
        lruOpenBlockFiles.pop_back();
    return lruOpenBlockFiles.front().second;
}

} // namespace

void CloseBlockFiles()
{
    std::lock_guard<std::mutex> lock(csOpenBlockFiles);
    lruOpenBlockFiles.clear();
}

FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* prefix, bool fReadOnly)
{
    if (pos.IsNull())
        return nullptr;
    boost::filesystem::path path = GetBlockPosFilename(pos, prefix);
    std::shared_ptr<CSharedFd> pfd = GetOpenFile(path, fReadOnly);
    if (!pfd) {
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    CFileStreamCookie* pcookie = new CFileStreamCookie{pfd, (off64_t)pos.nOffset};
    cookie_io_functions_t functions{CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* file = fopencookie(pcookie, "r+", functions);
    if (!file) {
        delete pcookie;
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    return file;
}

FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly)
{
    return OpenDiskFile(pos, "blk", fReadOnly);
}

FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly)
{
    return OpenDiskFile(pos, "rev", fReadOnly);
}

bool CheckDiskSpace(uint64_t nAdditionalBytes)
{
    uint64_t nFreeBytesAvailable = pFreeDiskSpace(GetDataDir());
    // Checked without adding, so that no request can wrap the sum around.
    if (nFreeBytesAvailable < DISK_SPACE_RESERVE || nFreeBytesAvailable - DISK_SPACE_RESERVE < nAdditionalBytes)
        return AbortNode("Disk space is low!", _("Error: Disk space is low!"));
    return true;
}

// Makes sure file number nFile has statistics. Caller holds cs_LastBlockFile.
static void GrowFileInfo(int nFile)
{
    if (vinfoBlockFile.size() <= (unsigned int)nFile)
        vinfoBlockFile.resize(nFile + 1);
}

// Grows file pos to cover nChunks chunks of nChunkSize, from the record start at pos on.
static void PreAllocate(const CDiskBlockPos& pos, unsigned int nChunks, unsigned int nChunkSize, const char* prefix)
{
    FILE* file = OpenDiskFileDirect(pos, prefix, false);
    if (file) {
        LogPrintf("Pre-allocating up to position 0x%x in %s%05u.dat\n", nChunks * nChunkSize, prefix, pos.nFileNum);
        AllocateFileRange(file, pos.nOffset, nChunks * nChunkSize - pos.nOffset);
        fclose(file);
    }
}

bool FindBlockPos(CValidationState& state, CDiskBlockPos& pos, unsigned int nAddSize, unsigned int nHeight,
                  uint64_t nTime, bool fKnown)
{
    LOCK(cs_LastBlockFile);

    int nFile = fKnown ? pos.nFileNum : nLastBlockFile;
    GrowFileInfo(nFile);

    if (!fKnown) {
        // An empty file takes any record, so that an oversized one cannot start files forever.
        while (vinfoBlockFile[nFile].nSize != 0 && vinfoBlockFile[nFile].nSize + nAddSize >= BLOCK_FILE_LIMIT) {
            LogPrintf("Leaving block file %i: %s\n", nFile, vinfoBlockFile[nFile].ToString());
            FlushBlockFile(true);
            nFile++;
            GrowFileInfo(nFile);
        }
        pos.nFileNum = nFile;
        pos.nOffset = vinfoBlockFile[nFile].nSize;
    }

    nLastBlockFile = nFile;
    vinfoBlockFile[nFile].RecordBlock(nHeight, nTime);
    if (fKnown)
        vinfoBlockFile[nFile].nSize = std::max(pos.nOffset + nAddSize, vinfoBlockFile[nFile].nSize);
    else
        vinfoBlockFile[nFile].nSize += nAddSize;

    if (!fKnown) {
        unsigned int nOldChunks = (pos.nOffset + BLOCK_FILE_CHUNK - 1) / BLOCK_FILE_CHUNK;
        unsigned int nNewChunks = (vinfoBlockFile[nFile].nSize + BLOCK_FILE_CHUNK - 1) / BLOCK_FILE_CHUNK;
        if (nNewChunks > nOldChunks) {
            if (CheckDiskSpace(nNewChunks * BLOCK_FILE_CHUNK - pos.nOffset))
                PreAllocate(pos, nNewChunks, BLOCK_FILE_CHUNK, "blk");
            else
                return state.Error("out of disk space");
        }
    }

    setDirtyFileInfo.insert(nFile);
    return true;
}

bool FindUndoPos(CValidationState& state, int nFile, CDiskBlockPos& pos, unsigned int nAddSize)
{
    LOCK(cs_LastBlockFile);

    pos.nFileNum = nFile;
    unsigned int nNewSize;
    pos.nOffset = vinfoBlockFile[nFile].nUndoSize;
    nNewSize = vinfoBlockFile[nFile].nUndoSize += nAddSize;
    setDirtyFileInfo.insert(nFile);

    unsigned int nOldChunks = (pos.nOffset + UNDO_FILE_CHUNK - 1) / UNDO_FILE_CHUNK;
    unsigned int nNewChunks = (nNewSize + UNDO_FILE_CHUNK - 1) / UNDO_FILE_CHUNK;
    if (nNewChunks > nOldChunks) {
        if (CheckDiskSpace(nNewChunks * UNDO_FILE_CHUNK - pos.nOffset))
            PreAllocate(pos, nNewChunks, UNDO_FILE_CHUNK, "rev");
        else
            return state.Error("out of disk space");
    }
    return true;
}

// Truncates (when asked) and forces one file to disk. A failed sync leaves records that may
// never reach the disk, which the node must not carry on from.
static void CommitFile(const CDiskBlockPos& pos, const char* prefix, bool fFinalize, unsigned int nUsedSize)
{
    FILE* file = OpenDiskFileDirect(pos, prefix, false);
    if (!file)
        return;
    if (fFinalize && !TruncateFile(file, nUsedSize))
        LogPrintf("Unable to truncate %s to %u bytes\n", GetBlockPosFilename(pos, prefix).string(), nUsedSize);
    if (!FileCommit(file))
        AbortNode(strprintf("Failed to commit %s to disk", GetBlockPosFilename(pos, prefix).string()),
                  _("Error: A fatal internal error occured, see debug.log for details"));
    fclose(file);
}

void FlushBlockFile(bool fFinalize)
{
    LOCK(cs_LastBlockFile);

    CDiskBlockPos posOld(nLastBlockFile, 0);
    CBlockFileInfo info;
    if ((unsigned int)nLastBlockFile < vinfoBlockFile.size())
        info = vinfoBlockFile[nLastBlockFile];
    CommitFile(posOld, "blk", fFinalize, info.nSize);
    CommitFile(posOld, "rev", fFinalize, info.nUndoSize);
}

bool WriteBlockToDisk(const CBlock& block, CDiskBlockPos& pos)
{
    CAutoFile fileout(OpenBlockFile(pos), SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return error("WriteBlockToDisk : OpenBlockFile failed");

    unsigned int nSize = (unsigned int)GetSerializeSize(block, fileout.GetType(), fileout.GetVersion());
    fileout.write((const char*)Params().MessageStart(), MESSAGE_START_BYTES);
    fileout << nSize;

    long fileOutPos = ftell(fileout.Get());
    if (fileOutPos < 0)
        return error("WriteBlockToDisk : ftell failed");
    pos.nOffset = (unsigned int)fileOutPos;
    fileout << block;
    return true;
}

FILE* OpenRecordPayload(const CDiskBlockPos& pos, const char* prefix, const char* pszFunc, unsigned int& nSizeOut)
{
    if (pos.IsNull())
        return nullptr;
    if (pos.nOffset < RECORD_HEADER_SIZE) {
        error("%s : no record starts before position %u of file %d", pszFunc, pos.nOffset, pos.nFileNum);
        return nullptr;
    }
    FILE* file = OpenDiskFile(CDiskBlockPos(pos.nFileNum, pos.nOffset - RECORD_HEADER_SIZE), prefix, true);
    if (!file)
        return nullptr;
    unsigned char header[RECORD_HEADER_SIZE];
    if (fread(header, 1, RECORD_HEADER_SIZE, file) != RECORD_HEADER_SIZE) {
        error("%s : no record starts before position %u of file %d", pszFunc, pos.nOffset, pos.nFileNum);
        fclose(file);
        return nullptr;
    }
    if (memcmp(header, Params().MessageStart(), MESSAGE_START_BYTES) != 0) {
        error("%s : message start mismatch before position %u of file %d", pszFunc, pos.nOffset, pos.nFileNum);
        fclose(file);
        return nullptr;
    }
    nSizeOut = ReadLE32(header + MESSAGE_START_BYTES);
    return file;
}

namespace {

/** Reads the block record at pos, checking its length against the record header. */
bool ReadBlockRecord(CBlock& block, const CDiskBlockPos& pos)
{
    block.SetNull();

    unsigned int nRecordSize = 0;
    CAutoFile filein(OpenRecordPayload(pos, "blk", "ReadBlockFromDisk", nRecordSize), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("ReadBlockFromDisk : OpenBlockFile failed");

    try {
        filein >> block;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", "ReadBlockFromDisk", e.what());
    }
    long nEnd = ftell(filein.Get());
    if (nEnd < 0 || (uint64_t)nEnd - pos.nOffset != nRecordSize)
        return error("ReadBlockFromDisk : block size %d differs from the record's length %u", nEnd - (long)pos.nOffset,
                     nRecordSize);

    return true;
}

} // namespace

bool ReadBlockFromDisk(CBlock& block, const CDiskBlockPos& pos)
{
    if (!ReadBlockRecord(block, pos))
        return false;
    if (block.IsProofOfWork()) {
        if (!CheckProofOfWork(block.GetHash(), block.nBits))
            return error("ReadBlockFromDisk : Errors in block header");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex)
{
    if (!ReadBlockRecord(block, pindex->DataPos()))
        return false;
    // Header bytes equal to the entry's are the header whose hash (and work) the entry was
    // accepted for, so the hash is taken from the entry: no HashQuark for every block read.
    unsigned char vchRead[80], vchIndexed[80];
    block.SerializeHeader(vchRead);
    pindex->GetBlockHeader().SerializeHeader(vchIndexed);
    if (memcmp(vchRead, vchIndexed, sizeof(vchRead)) == 0) {
        block.SetKnownHash(pindex->GetBlockHash());
        return true;
    }
    if (block.IsProofOfWork() && !CheckProofOfWork(block.GetHash(), block.nBits))
        return error("ReadBlockFromDisk : Errors in block header");
    if (block.GetHash() != pindex->GetBlockHash()) {
        LogPrintf("%s : block=%s index=%s\n", "ReadBlockFromDisk", block.GetHash().ToString(),
                  pindex->GetBlockHash().ToString());
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*) : GetHash() doesn't match index");
    }
    return true;
}
