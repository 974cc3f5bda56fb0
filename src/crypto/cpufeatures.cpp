/*
 * Reads the CPUID feature bits into one shared structure and checks the environment override that
 * keeps hashes on portable code.
 */
#include "crypto/cpufeatures.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TOLVA_CPUID_X86 1
#endif

namespace {

CCPUFeatures Detect()
{
    CCPUFeatures f;
#if defined(TOLVA_CPUID_X86)
    unsigned int eax, ebx, ecx, edx;
    // Without leaf 1 every flag keeps its default, false.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return f;
    f.fSSE2 = (edx >> 26) & 1;
    f.fSSSE3 = (ecx >> 9) & 1;
    f.fSSE41 = (ecx >> 19) & 1;
    f.fAESNI = (ecx >> 25) & 1;
    const bool fOSXSAVE = (ecx >> 27) & 1;
    const bool fAVX = (ecx >> 28) & 1;
    bool fYMMSaved = false;
    // XGETBV is an invalid instruction unless the OSXSAVE bit is set, so this test must come
    // first.
    if (fOSXSAVE && fAVX) {
        // XGETBV with ECX = 0: bits 1 and 2 say the OS saves the SSE and AVX register state.
        unsigned int lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        fYMMSaved = (lo & 6) == 6;
    }
    // Leaf 7 is read only if the processor reports it.
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.fAVX2 = fYMMSaved && ((ebx >> 5) & 1);
        f.fBMI1 = (ebx >> 3) & 1;
        f.fBMI2 = (ebx >> 8) & 1;
        f.fSHANI = (ebx >> 29) & 1;
        f.fVAES = fYMMSaved && ((ecx >> 9) & 1);
    }
#endif
    return f;
}

} // namespace

const CCPUFeatures& GetCPUFeatures()
{
    // Initialised on first call, so other static initialisers can use it.
    static const CCPUFeatures features = Detect();
    return features;
}

bool CryptoPortableForced()
{
    const char* psz = std::getenv("TOLVA_CRYPTO_PORTABLE");
    // Only exactly "0" or an empty value counts as off; "00" forces portable code.
    return psz != nullptr && *psz != '\0' && std::strcmp(psz, "0") != 0;
}
