/*
 * Condenses the processor's CPUID answers into one feature word. The probe only gathers raw
 * answers, and a separate function without CPUID calls applies the rules, so the same answers give
 * the same word on any machine.
 */
#include "CpuFeatures.h"

#include <cpuid.h>

#include <cstring>

namespace Nodratn2 {

std::uint32_t CpuFeaturesFrom(const CpuidAnswers& a)
{
    if (!a.works) return 0;
    std::uint32_t w = kCpuidWorks;
    if (a.maxStandard == 0) return w;
    w |= kCpuStandardFunctions;
    const std::uint32_t d = a.f1Edx;
    if (d & (1u << 4)) w |= kCpuTsc;
    if (d & (1u << 23)) w |= kCpuMmx;
    if (d & (1u << 15)) w |= kCpuCmov;
    if (d & (1u << 12)) w |= kCpuMtrr;
    if (d & (1u << 25)) w |= kCpuSseOs | kCpuIntegerSimd;
    if (d & (1u << 26)) w |= kCpuSse2;
    // Only a maximum above 0x80000000 means that function 0x80000001, the source of e1Edx, is
    // answered.
    if (a.maxExtended > 0x80000000u) {
        w |= kCpuExtendedFunctions;
        if (a.e1Edx & (1u << 31)) w |= kCpu3dNow;
        if (std::strcmp(a.vendor, "AuthenticAMD") == 0) {
            if (a.e1Edx & (1u << 30)) w |= kCpu3dNowExt;
            // On this vendor's processors the integer-SIMD bit can come from the extended flags
            // without SSE.
            if (a.e1Edx & (1u << 22)) w |= kCpuIntegerSimd;
            const std::uint32_t signature = a.f1Eax & 0xFFF;
            if (signature >= 0x588 && signature <= 0x5FF) w |= kCpuK6Range;
        }
    }
    // Only the SSE bit is withdrawn; kCpuIntegerSimd stays set.
    if ((w & kCpuSseOs) && !a.sseExecutes) w &= ~kCpuSseOs;
    return w;
}

std::uint32_t CpuFeatures()
{
    CpuidAnswers a;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    a.maxStandard = eax;
    // CPUID function 0 returns the vendor text in the order EBX, EDX, ECX.
    std::memcpy(a.vendor, &ebx, 4);
    std::memcpy(a.vendor + 4, &edx, 4);
    std::memcpy(a.vendor + 8, &ecx, 4);
    a.vendor[12] = 0;
    if (a.maxStandard) {
        __cpuid(1, eax, ebx, ecx, edx);
        a.f1Eax = eax;
        a.f1Edx = edx;
    }
    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    a.maxExtended = eax;
    if (a.maxExtended > 0x80000000u) {
        __cpuid(0x80000001u, eax, ebx, ecx, edx);
        a.e1Edx = edx;
    }
    // SSE state is saved by every x86-64 kernel, so the instruction runs.
    a.sseExecutes = true;
    return CpuFeaturesFrom(a);
}

} // namespace Nodratn2
