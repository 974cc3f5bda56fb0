/*
 * Matches scripts byte by byte against a few fixed layouts, reduces a match to a kind byte and a
 * 20- or 32-byte payload, and builds the full script back from those two. Compress tries the
 * matchers in turn and returns false when none fits, which sends the caller to the raw form. The
 * amount functions are plain integer arithmetic and share no state with the script side.
 */
#include "compressor.h"

#include "pubkey.h"

#include <cstring>

bool CScriptCompressor::IsToKeyID(CKeyID& hash) const
{
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
        script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        std::memcpy(hash.begin(), &script[3], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToScriptID(CScriptID& hash) const
{
    if (script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL) {
        std::memcpy(hash.begin(), &script[2], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToPubKey(CPubKey& pubkey) const
{
    if (script.size() == 35 && script[0] == 33 && script[34] == OP_CHECKSIG && (script[1] == 0x02 || script[1] == 0x03)) {
        // The key is assigned before the return value is settled, so in the 65-byte case below
        // pubkey can be filled although the result is false.
        pubkey.SetFromBytes(&script[1], &script[34]);
        return true;
    }
    if (script.size() == 67 && script[0] == 65 && script[66] == OP_CHECKSIG && script[1] == 0x04) {
        pubkey.SetFromBytes(&script[1], &script[66]);
        // Only a point on the curve can be rebuilt from x and the parity of y.
        return pubkey.IsFullyValid();
    }
    return false;
}

bool CScriptCompressor::Compress(std::vector<unsigned char>& out) const
{
    CKeyID keyID;
    if (IsToKeyID(keyID)) {
        out.resize(21);
        out[0] = 0x00;
        std::memcpy(&out[1], keyID.begin(), 20);
        return true;
    }
    CScriptID scriptID;
    if (IsToScriptID(scriptID)) {
        out.resize(21);
        out[0] = 0x01;
        std::memcpy(&out[1], scriptID.begin(), 20);
        return true;
    }
    CPubKey pubkey;
    if (IsToPubKey(pubkey)) {
        out.resize(33);
        std::memcpy(&out[1], pubkey.begin() + 1, 32);
        if (pubkey[0] == 0x02 || pubkey[0] == 0x03) {
            out[0] = pubkey[0];
            return true;
        }
        if (pubkey[0] == 0x04) {
            // The payload keeps only x, so the lowest bit of the last byte of y picks the kind:
            // even gives 4, odd gives 5.
            out[0] = 0x04 | (pubkey[64] & 0x01);
            return true;
        }
    }
    return false;
}

unsigned int CScriptCompressor::GetSpecialSize(unsigned int nSize) const
{
    if (nSize == 0 || nSize == 1)
        return 20;
    if (nSize >= 2 && nSize <= 5)
        return 32;
    return 0;
}

bool CScriptCompressor::Decompress(unsigned int nSize, const std::vector<unsigned char>& in)
{
    switch (nSize) {
    case 0x00:
        // The length is tested before the resize, so a short payload leaves the script untouched.
        if (in.size() < 20) return false;
        script.resize(25);
        script[0] = OP_DUP;
        script[1] = OP_HASH160;
        script[2] = 20;
        std::memcpy(&script[3], in.data(), 20);
        script[23] = OP_EQUALVERIFY;
        script[24] = OP_CHECKSIG;
        return true;
    case 0x01:
        if (in.size() < 20) return false;
        script.resize(23);
        script[0] = OP_HASH160;
        script[1] = 20;
        std::memcpy(&script[2], in.data(), 20);
        script[22] = OP_EQUAL;
        return true;
    case 0x02:
    case 0x03:
        if (in.size() < 32) return false;
        script.resize(35);
        script[0] = 33;
        script[1] = (unsigned char)nSize;
        std::memcpy(&script[2], in.data(), 32);
        script[34] = OP_CHECKSIG;
        return true;
    case 0x04:
    case 0x05: {
        if (in.size() < 32) return false;
        unsigned char vch[33];
        // Kinds 4 and 5 become the compressed headers 2 and 3, from which the key is expanded to
        // 65 bytes. The script is resized only once that has succeeded.
        vch[0] = (unsigned char)(nSize - 2);
        std::memcpy(&vch[1], in.data(), 32);
        CPubKey pubkey(&vch[0], &vch[33]);
        if (!pubkey.Decompress())
            return false;
        script.resize(67);
        script[0] = 65;
        std::memcpy(&script[1], pubkey.begin(), 65);
        script[66] = OP_CHECKSIG;
        return true;
    }
    }
    return false;
}

// Amounts are mostly round in decimal, so the count of trailing zeros e (0..9) is split off into
// the last digit of the code. With e < 9 the last non-zero digit d (1..9) is packed as well:
//   code = 1 + 10 * (9 * n + d - 1) + e, where amount = (10 * n + d) * 10^e
// and with e = 9:
//   code = 1 + 10 * (n - 1) + 9, where amount = n * 10^9.
uint64_t CTxOutCompressor::CompressAmount(uint64_t n)
{
    if (n == 0)
        return 0;
    int e = 0;
    while (((n % 10) == 0) && e < 9) {
        n /= 10;
        e++;
    }
    if (e < 9) {
        // The loop stopped before e reached 9, so d is not zero and d - 1 fits a base-9 digit. For
        // 1200, e = 2, d = 2 and n = 1, giving 1 + 10 * 10 + 2 = 103.
        int d = (n % 10);
        n /= 10;
        return 1 + (n * 9 + d - 1) * 10 + e;
    }
    return 1 + (n - 1) * 10 + 9;
}

uint64_t CTxOutCompressor::DecompressAmount(uint64_t x)
{
    if (x == 0)
        return 0;
    // Undoes the 1 added to keep code 0 for amount zero. Code 103 becomes 102, so e = 2 and x =
    // 10; then d = 2, x = 1 and n = 12, which the loop scales to 1200.
    x--;
    int e = x % 10;
    x /= 10;
    uint64_t n = 0;
    if (e < 9) {
        int d = (x % 9) + 1;
        x /= 9;
        n = x * 10 + d;
    } else {
        n = x + 1;
    }
    while (e) {
        n *= 10;
        e--;
    }
    return n;
}
