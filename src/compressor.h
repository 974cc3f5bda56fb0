#ifndef TOLVA_COMPRESSOR_H
#define TOLVA_COMPRESSOR_H

/**
 * The compact disk form of one transaction output, shared by the coins records of the chain
 * state and the spent outputs of the block undo files: the amount as a VarInt of its compressed
 * code, then the script either as one of six short special forms or raw behind a VarInt length.
 * The grammar is written down in doc/coins.md.
 *
 * Both compressors are short-lived views over a field of a record, made while it is
 * (de)serialized; they own nothing and the field must outlive them.
 */

#include "primitives/transaction.h"
#include "script/script.h"
#include "serialize.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CKeyID;
class CPubKey;
class CScriptID;

/**
 * Compresses a script that has one of the common shapes:
 *   kind 0: pay to key hash   (the 20-byte key id)
 *   kind 1: pay to script hash (the 20-byte script id)
 *   kind 2, 3: pay to a compressed public key (the key's 32 bytes of x; the kind is its header)
 *   kind 4, 5: pay to an uncompressed public key that is on the curve (x, with the parity of y
 *              in the kind)
 * and writes any other script raw as VarInt(length + nSpecialScripts) and its bytes.
 */
class CScriptCompressor
{
private:
    /** Script kinds 0..5 are special forms; the raw length code starts above them. */
    static constexpr unsigned int nSpecialScripts = 6;

    /** Longest step a raw script read grows by ahead of the bytes actually read. */
    static constexpr unsigned int nMaxReadStep = 65536;

    CScript& script;

public:
    /** Whether the script is OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG; hash gets the 20 bytes. */
    bool IsToKeyID(CKeyID& hash) const;
    /** Whether the script is OP_HASH160 <20 bytes> OP_EQUAL; hash gets the 20 bytes. */
    bool IsToScriptID(CScriptID& hash) const;
    /**
     * Whether the script is <33-byte key with header 2 or 3> OP_CHECKSIG (no curve check) or
     * <65-byte key with header 4> OP_CHECKSIG whose key is fully valid; pubkey gets the key.
     */
    bool IsToPubKey(CPubKey& pubkey) const;

    /** The special form (kind byte, then payload) of the script, when it has one. */
    bool Compress(std::vector<unsigned char>& out) const;
    /** Payload length of special kind nSize: 20 for kinds 0 and 1, 32 for 2..5, 0 otherwise. */
    unsigned int GetSpecialSize(unsigned int nSize) const;
    /**
     * Rebuilds the script from special kind nSize and its payload. False, with the script left
     * as it was, for an unknown kind or a kind 4/5 x coordinate that has no point on the curve.
     */
    bool Decompress(unsigned int nSize, const std::vector<unsigned char>& in);

    /** A view over scriptIn, which must outlive it. */
    explicit CScriptCompressor(CScript& scriptIn) : script(scriptIn) {}

    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        std::vector<unsigned char> compr;
        if (Compress(compr)) {
            s.write((const char*)compr.data(), compr.size());
            return;
        }
        unsigned int nSize = script.size() + nSpecialScripts;
        WriteVarInt<Stream, unsigned int>(s, nSize);
        if (!script.empty())
            s.write((const char*)script.data(), script.size());
    }

    /**
     * Reads either form. A special kind 4/5 whose key does not decompress leaves the script as it
     * was and the read goes on; a short stream throws the stream's end-of-data failure.
     */
    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        unsigned int nSize = ReadVarInt<Stream, unsigned int>(s);
        if (nSize < nSpecialScripts) {
            std::vector<unsigned char> vch(GetSpecialSize(nSize), 0x00);
            s.read((char*)vch.data(), vch.size());
            Decompress(nSize, vch);
            return;
        }
        nSize -= nSpecialScripts;
        // A corrupt length must not reserve gigabytes before the short read is noticed.
        script.clear();
        unsigned int nRead = 0;
        while (nRead < nSize) {
            unsigned int nStep = std::min(nSize - nRead, nMaxReadStep);
            script.resize(nRead + nStep);
            s.read((char*)&script[nRead], nStep);
            nRead += nStep;
        }
    }
};

/** One output in compact form: VarInt(CompressAmount(value)), then the script compressed. */
class CTxOutCompressor
{
private:
    CTxOut& txout;

public:
    /**
     * Maps an amount to a code that is small for round amounts: the trailing decimal zeros (up to
     * nine) go into the low digit of the code. Reversible for every amount below 2 * 10^18 quibs
     * (far above the money supply); larger ones overflow the code.
     */
    static uint64_t CompressAmount(uint64_t nAmount);
    /** Inverse of CompressAmount. */
    static uint64_t DecompressAmount(uint64_t nAmount);

    /** A view over txoutIn, which must outlive it. The output must not be null. */
    explicit CTxOutCompressor(CTxOut& txoutIn) : txout(txoutIn) {}

    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        uint64_t nVal = CompressAmount((uint64_t)txout.nValue);
        WriteVarInt<Stream, uint64_t>(s, nVal);
        CScriptCompressor(txout.scriptPubKey).Serialize(s, nType, nVersion);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        uint64_t nVal = ReadVarInt<Stream, uint64_t>(s);
        txout.nValue = (CAmount)DecompressAmount(nVal);
        CScriptCompressor cscript(txout.scriptPubKey);
        cscript.Unserialize(s, nType, nVersion);
    }
};

#endif // TOLVA_COMPRESSOR_H
