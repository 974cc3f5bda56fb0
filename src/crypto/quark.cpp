/*
 * Runs a fixed chain of nine hashes through two 64-byte buffers that swap roles as input and
 * output. Both branches of a choice write the same buffer, so the next stage reads its input from
 * one place either way.
 */
#include "crypto/quark.h"

#include "crypto/blake512.h"
#include "crypto/bmw512.h"
#include "crypto/groestl512.h"
#include "crypto/jh512.h"
#include "crypto/keccak512.h"
#include "crypto/skein512.h"

#include <cstring>

namespace {

const unsigned char QUARK_MASK = 8;

template <typename H>
inline void Stage(const unsigned char in[64], unsigned char out[64])
{
    // A fresh hasher for each stage, so only the 64 bytes of in carry over.
    H().Write(in, 64).Finalize(out);
}

} // namespace

uint256 HashQuark(const unsigned char* begin, const unsigned char* end)
{
    unsigned char a[64], b[64];
    // Write(nullptr, 0) hashes nothing, which is what an empty range means.
    CBLAKE512().Write(begin, size_t(end - begin)).Finalize(a);
    Stage<CBMW512>(a, b);
    // A first byte of 0x1c has the bit set and goes to Groestl; 0x17 goes to Skein.
    if (b[0] & QUARK_MASK) {
        Stage<CGroestl512>(b, a);
    } else {
        Stage<CSkein512>(b, a);
    }
    Stage<CGroestl512>(a, b);
    Stage<CJH512>(b, a);
    if (a[0] & QUARK_MASK) {
        Stage<CBLAKE512>(a, b);
    } else {
        Stage<CBMW512>(a, b);
    }
    Stage<CKeccak512>(b, a);
    Stage<CSkein512>(a, b);
    if (b[0] & QUARK_MASK) {
        Stage<CKeccak512>(b, a);
    } else {
        Stage<CJH512>(b, a);
    }
    uint256 result;
    std::memcpy(result.begin(), a, 32);
    return result;
}
