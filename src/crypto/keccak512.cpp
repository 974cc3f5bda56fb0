#include "crypto/keccak512.h"

#include "crypto/common.h"
#include "crypto/cpufeatures.h"
#include "crypto/keccak512_tables.h"

#if defined(__x86_64__)
#define TOLVA_KECCAK_X86 1
namespace keccak512_bmi {
// Defined in keccak512_bmi.cpp, the one unit built with the BMI flags.
void Permute(uint64_t* st);
} // namespace keccak512_bmi
#endif

namespace {

#include "crypto/keccak512_permutation.h"

typedef void (*PermuteFn)(uint64_t*);

// Constant-initialised: hashing from other static initialisers gets the portable code.
PermuteFn g_permute = KeccakF1600;
Keccak512Implementation g_impl = Keccak512Implementation::PORTABLE;

const bool g_fDetected = (Keccak512AutoDetect(), true);

inline void AbsorbBlock(uint64_t st[25], const unsigned char* p)
{
    for (size_t i = 0; i < CKeccak512::RATE / 8; ++i) st[i] ^= ReadLE64(p + 8 * i);
    g_permute(st);
}

} // namespace

bool Keccak512ImplementationAvailable(Keccak512Implementation impl)
{
    switch (impl) {
    case Keccak512Implementation::PORTABLE:
        return true;
    case Keccak512Implementation::BMI:
#if defined(TOLVA_KECCAK_X86)
        return GetCPUFeatures().fBMI1 && GetCPUFeatures().fBMI2;
#else
        return false;
#endif
    }
    return false;
}

bool Keccak512SetImplementation(Keccak512Implementation impl)
{
    if (!Keccak512ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case Keccak512Implementation::PORTABLE:
        g_permute = KeccakF1600;
        break;
    case Keccak512Implementation::BMI:
#if defined(TOLVA_KECCAK_X86)
        g_permute = keccak512_bmi::Permute;
#endif
        break;
    }
    g_impl = impl;
    return true;
}

Keccak512Implementation Keccak512GetImplementation() { return g_impl; }

std::string Keccak512AutoDetect()
{
    (void)g_fDetected;
    if (!CryptoPortableForced() && Keccak512SetImplementation(Keccak512Implementation::BMI))
        return "bmi";
    Keccak512SetImplementation(Keccak512Implementation::PORTABLE);
    return "portable";
}

CKeccak512::CKeccak512() { Reset(); }

CKeccak512& CKeccak512::Reset()
{
    // Plain stores: memset of this size becomes a string instruction, slow to start, whose
    // writes the first absorbed block's loads then wait for.
    uint64_t* p = state;
    p[0] = p[1] = p[2] = p[3] = p[4] = p[5] = p[6] = p[7] = p[8] = p[9] = p[10] = p[11] = p[12] = 0;
    p[13] = p[14] = p[15] = p[16] = p[17] = p[18] = p[19] = p[20] = p[21] = p[22] = p[23] = p[24] = 0;
    stream.Reset();
    return *this;
}

CKeccak512& CKeccak512::Write(const unsigned char* data, size_t len)
{
    stream.Write(data, len, [this](const unsigned char* block) { AbsorbBlock(state, block); });
    return *this;
}

void CKeccak512::FinalizeWithPadding(unsigned char firstPadByte, unsigned char hash[OUTPUT_SIZE])
{
    // The padding goes straight into the lanes: built in the buffer with byte stores, it would
    // be read back at once by wider loads, which the processor cannot serve from those stores.
    const size_t nBufSize = stream.Size() % RATE;
    const unsigned char* buf = stream.Pending();
    const size_t nWhole = nBufSize / 8;
    for (size_t i = 0; i < nWhole; ++i) state[i] ^= ReadLE64(buf + 8 * i);
    uint64_t nLast = firstPadByte;
    for (size_t j = nBufSize % 8; j > 0; --j) nLast = (nLast << 8) | buf[8 * nWhole + j - 1];
    state[nWhole] ^= nLast;
    state[RATE / 8 - 1] ^= uint64_t{0x80} << 56;
    g_permute(state);
    for (size_t i = 0; i < OUTPUT_SIZE / 8; ++i) WriteLE64(hash + 8 * i, state[i]);
}

void CKeccak512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    FinalizeWithPadding(0x01, hash);
}
