#ifndef TOLVA_UNDO_H
#define TOLVA_UNDO_H

/**
 * What connecting a block took from the coin set, so that disconnecting it can put it back.
 * The byte layout of these records and of the undo file is written down in doc/block-files.md;
 * the Serialize/Unserialize members below define it.
 */

#include "compressor.h"
#include "primitives/transaction.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <vector>

struct CDiskBlockPos;

/**
 * The output one input spent. When the spend emptied the spent transaction's coins, nHeight
 * (non-zero), the two flags and nTxVersion describe that transaction, so that its coin record
 * can be rebuilt; otherwise nHeight is 0 and the rest is meaningless.
 */
class CTxInUndo
{
public:
    CTxOut spentOut;
    bool fFromCoinBase;
    bool fFromCoinStake;
    uint32_t nHeight;
    int32_t nTxVersion;

    CTxInUndo() : spentOut(), fFromCoinBase(false), fFromCoinStake(false), nHeight(0), nTxVersion(0) {}
    CTxInUndo(const CTxOut& txoutIn, bool fCoinBaseIn = false, bool fCoinStakeIn = false, uint32_t nHeightIn = 0,
              int32_t nVersionIn = 0)
        : spentOut(txoutIn), fFromCoinBase(fCoinBaseIn), fFromCoinStake(fCoinStakeIn), nHeight(nHeightIn),
          nTxVersion(nVersionIn) {}

    // VarInt(height * 4 + coinbase * 2 + coinstake), VarInt(version) when the height is not 0,
    // then the output in compressed form.
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        uint32_t nCode = nHeight * 4 + (fFromCoinBase ? 2 : 0) + (fFromCoinStake ? 1 : 0);
        WriteVarInt<Stream, uint32_t>(s, nCode);
        if (nHeight > 0)
            WriteVarInt<Stream, int32_t>(s, nTxVersion);
        ::Serialize(s, CTxOutCompressor(REF(spentOut)), nType, nVersion);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        uint32_t nCode = ReadVarInt<Stream, uint32_t>(s);
        nHeight = nCode >> 2;
        fFromCoinBase = (nCode & 2) != 0;
        fFromCoinStake = (nCode & 1) != 0;
        nTxVersion = 0;
        if (nHeight > 0)
            nTxVersion = ReadVarInt<Stream, int32_t>(s);
        CTxOutCompressor compressor(spentOut);
        ::Unserialize(s, compressor, nType, nVersion);
    }
};

/** The undo entries of one transaction's inputs, in input order. */
class CTxUndo
{
public:
    std::vector<CTxInUndo> vSpent;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vSpent);
    }
};

/** The undo data of one block: one CTxUndo per transaction but the coinbase, in block order. */
class CBlockUndo
{
public:
    std::vector<CTxUndo> vTxUndo;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vTxUndo);
    }

    /**
     * Writes the undo record (message start, length, this data, checksum over hashBlock and
     * the data) at pos, which FindUndoPos reserved; on success pos points at the payload.
     * hashBlock is the hash of the parent of the block this data belongs to. False, with a log
     * line, when the file cannot be opened or positioned; a short write throws
     * std::ios_base::failure.
     */
    bool WriteToDisk(CDiskBlockPos& pos, const uint256& hashBlock);

    /**
     * Reads the undo record whose payload is at pos and checks its checksum against hashBlock
     * (the parent's hash, as when writing). False, with a log line, when the file cannot be
     * read, the bytes do not decode or the checksum differs (the data read is then kept).
     */
    bool ReadFromDisk(const CDiskBlockPos& pos, const uint256& hashBlock);
};

#endif // TOLVA_UNDO_H
