#include "undo.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "streams.h"
#include "util.h"
#include "version.h"

#include <exception>

// The checksum binds the undo data to the parent block, so that data of another block fails.
static uint256 UndoChecksum(const CBlockUndo& blockundo, const uint256& hashBlock)
{
    CHashWriter hasher(SER_GETHASH, PROTOCOL_VERSION);
    hasher << hashBlock;
    hasher << blockundo;
    return hasher.GetHash();
}

bool CBlockUndo::WriteToDisk(CDiskBlockPos& pos, const uint256& hashBlock)
{
    CAutoFile fileout(OpenUndoFile(pos), SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return error("CBlockUndo::WriteToDisk : OpenUndoFile failed");

    unsigned int nSize = (unsigned int)::GetSerializeSize(*this, fileout.GetType(), fileout.GetVersion());
    fileout.write((const char*)Params().MessageStart(), 4);
    fileout << nSize;

    long fileOutPos = ftell(fileout.Get());
    if (fileOutPos < 0)
        return error("CBlockUndo::WriteToDisk : ftell failed");
    pos.nOffset = (unsigned int)fileOutPos;
    fileout << *this;
    fileout << UndoChecksum(*this, hashBlock);
    return true;
}

bool CBlockUndo::ReadFromDisk(const CDiskBlockPos& pos, const uint256& hashBlock)
{
    unsigned int nRecordSize = 0;
    CAutoFile filein(OpenRecordPayload(pos, "rev", "ReadFromDisk", nRecordSize), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("CBlockUndo::ReadFromDisk : OpenBlockFile failed");

    uint256 hashChecksum;
    try {
        filein >> *this;
        long nEnd = ftell(filein.Get());
        if (nEnd < 0 || (uint64_t)nEnd - pos.nOffset != nRecordSize)
            return error("CBlockUndo::ReadFromDisk : undo size %d differs from the record's length %u",
                         nEnd - (long)pos.nOffset, nRecordSize);
        filein >> hashChecksum;
    } catch (const std::exception& e) {
        return error("%s : Deserialize or I/O error - %s", "ReadFromDisk", e.what());
    }

    if (hashChecksum != UndoChecksum(*this, hashBlock))
        return error("CBlockUndo::ReadFromDisk : Checksum mismatch");
    return true;
}
