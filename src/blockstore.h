#ifndef TOLVA_BLOCKSTORE_H
#define TOLVA_BLOCKSTORE_H

/**
 * Block files ("blocks/blk%05u.dat") and undo files ("blocks/rev%05u.dat") in the network data
 * directory: choosing where new records go, pre-allocating and finalizing the files, the
 * free-space check, and reading and writing block records. Record layouts are written down in
 * doc/block-files.md. Undo records are written and read by CBlockUndo (undo.h).
 *
 * Threads: callers hold cs_main; FindBlockPos, FindUndoPos and FlushBlockFile also take
 * cs_LastBlockFile, which guards nLastBlockFile, vinfoBlockFile and setDirtyFileInfo. Every
 * reader and writer opens its own file handle.
 */

#include "chain.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class CBlock;
class CTransaction;
class CValidationState;

/** A block file never reaches this size (128 MiB). */
static const unsigned int BLOCK_FILE_LIMIT = 0x8000000;
/** Block files grow in steps of this size (16 MiB). */
static const unsigned int BLOCK_FILE_CHUNK = 0x1000000;
/** Undo files grow in steps of this size (1 MiB). */
static const unsigned int UNDO_FILE_CHUNK = 0x100000;
/** Free space that must remain on the data directory's volume (50 MiB). */
static const uint64_t DISK_SPACE_RESERVE = 52428800;

/** Statistics of one block file and of the undo file of the same number. */
class CBlockFileInfo
{
public:
    unsigned int nBlocks;      //! block records in the file
    unsigned int nSize;        //! bytes of the block file in use
    unsigned int nUndoSize;    //! bytes of the undo file in use
    unsigned int nHeightFirst; //! lowest block height in the file
    unsigned int nHeightLast;  //! highest block height in the file
    uint64_t nTimeFirst;       //! earliest block time in the file
    uint64_t nTimeLast;        //! latest block time in the file

    CBlockFileInfo() { SetNull(); }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(VARINT(nBlocks));
        READWRITE(VARINT(nSize));
        READWRITE(VARINT(nUndoSize));
        READWRITE(VARINT(nHeightFirst));
        READWRITE(VARINT(nHeightLast));
        READWRITE(VARINT(nTimeFirst));
        READWRITE(VARINT(nTimeLast));
    }

    void SetNull()
    {
        nBlocks = 0;
        nSize = 0;
        nUndoSize = 0;
        nHeightFirst = 0;
        nHeightLast = 0;
        nTimeFirst = 0;
        nTimeLast = 0;
    }

    /** "CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", days in UTC. */
    std::string ToString() const;

    /** Counts one more block of height nHeightIn and time nTimeIn, widening the ranges. */
    void RecordBlock(unsigned int nHeightIn, uint64_t nTimeIn)
    {
        if (nBlocks == 0 || nHeightFirst > nHeightIn)
            nHeightFirst = nHeightIn;
        if (nBlocks == 0 || nTimeFirst > nTimeIn)
            nTimeFirst = nTimeIn;
        nBlocks++;
        if (nHeightIn > nHeightLast)
            nHeightLast = nHeightIn;
        if (nTimeIn > nTimeLast)
            nTimeLast = nTimeIn;
    }
};

/**
 * Where a transaction lies for the transaction index: its block's payload position and its
 * offset counted from the end of the block's 80-byte header.
 */
struct CDiskTxPos : public CDiskBlockPos {
    unsigned int nOffsetInBlock;

    CDiskTxPos() { SetNull(); }
    CDiskTxPos(const CDiskBlockPos& blockIn, unsigned int nOffsetInBlockIn)
        : CDiskBlockPos(blockIn.nFileNum, blockIn.nOffset), nOffsetInBlock(nOffsetInBlockIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(*(CDiskBlockPos*)this);
        READWRITE(VARINT(nOffsetInBlock));
    }

    void SetNull()
    {
        CDiskBlockPos::SetNull();
        nOffsetInBlock = 0;
    }
};

/** Statistics of every block file, indexed by file number; under cs_LastBlockFile. */
extern std::vector<CBlockFileInfo> vinfoBlockFile;

/** Network data directory / "blocks" / prefix + five-digit file number + ".dat". */
boost::filesystem::path GetBlockPosFilename(const CDiskBlockPos& pos, const char* prefix);

/**
 * Opens the file of pos (creating its directory, and unless fReadOnly the file) positioned at
 * pos.nOffset. Null for a null position (silently) or when opening or seeking fails (logged).
 * A read-only open still asks for write access to an existing file. The caller owns the result;
 * the file itself stays open in a small cache of open block files, so the stream has no
 * descriptor of its own (fileno is -1).
 */
FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* prefix, bool fReadOnly);
/** Closes the cached block and undo files (streams still open keep theirs until closed). */
void CloseBlockFiles();
/** OpenDiskFile on the block file ("blk") of pos. */
FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly = false);
/** OpenDiskFile on the undo file ("rev") of pos. */
FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly = false);

/**
 * Opens, read-only, the record whose payload is at pos, after checking the message start in
 * front of it; the file is positioned at the payload and nSizeOut receives the record's payload
 * length. Null (logged, with pszFunc naming the reader) for a null position, a file that does
 * not open or a position with no record in front of it. The caller owns the result.
 */
FILE* OpenRecordPayload(const CDiskBlockPos& pos, const char* prefix, const char* pszFunc, unsigned int& nSizeOut);

/**
 * True when the data directory's volume has DISK_SPACE_RESERVE + nAdditionalBytes available.
 * Otherwise the node is stopped (AbortNode: "Disk space is low!") and the result is false.
 */
bool CheckDiskSpace(uint64_t nAdditionalBytes = 0);

/**
 * Reserves nAddSize bytes for a block record of height nHeight and time nTime and records the
 * block in its file's statistics. Unless fKnown, pos receives the record's start in the current
 * file, moving on to a new file when the record would bring the current one to
 * BLOCK_FILE_LIMIT, and the file is pre-allocated chunk by chunk. With fKnown, pos is the
 * payload position of a block already on disk and only widens the statistics. False (with
 * state's error "out of disk space" and the node stopped) when the disk is too full to grow.
 */
bool FindBlockPos(CValidationState& state, CDiskBlockPos& pos, unsigned int nAddSize, unsigned int nHeight,
                  uint64_t nTime, bool fKnown = false);

/**
 * Reserves nAddSize bytes at the end of undo file nFile (which must have statistics) and puts
 * their start in pos, pre-allocating chunk by chunk. False as FindBlockPos.
 */
bool FindUndoPos(CValidationState& state, int nFile, CDiskBlockPos& pos, unsigned int nAddSize);

/**
 * Forces the block and undo files of nLastBlockFile to disk, truncating them first to their
 * used sizes when fFinalize. A failed data sync stops the node (AbortNode).
 */
void FlushBlockFile(bool fFinalize = false);

/**
 * Appends a block record at pos, which FindBlockPos reserved; on success pos points at the
 * payload. False (logged) when the file cannot be opened; a short write throws
 * std::ios_base::failure.
 */
bool WriteBlockToDisk(const CBlock& block, CDiskBlockPos& pos);

/**
 * Reads the block whose payload is at pos. False (logged) when the file cannot be opened, the
 * bytes do not decode, or a proof-of-work block fails its proof of work.
 */
bool ReadBlockFromDisk(CBlock& block, const CDiskBlockPos& pos);

/** Reads the block of pindex's data position and checks that its hash is pindex's. */
bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex);

/**
 * Finds a transaction by id: in the memory pool (hashBlock untouched), through the transaction
 * index when it is kept, and with fAllowSlow by scanning the block that the coin set names.
 * hashBlock receives the containing block's hash. Takes cs_main, and releases it before the
 * slow block read.
 */
bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow = false);

/**
 * For tests: replaces the query of the bytes available on a volume (null restores the real
 * one), so that a full disk can be simulated.
 */
typedef uint64_t (*FreeDiskSpaceFn)(const boost::filesystem::path& path);
void SetFreeDiskSpaceFunction(FreeDiskSpaceFn fn);

#endif // TOLVA_BLOCKSTORE_H
