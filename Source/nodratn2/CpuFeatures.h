#pragma once
#include <cstdint>

namespace Nodratn2 {

// Processor feature word: 0x20 MMX (a decoder context exists at all), 0x200
// the integer-SIMD instructions (the vector kernel set); the other bits are
// reported for completeness.
enum CpuFeatureBits : std::uint32_t {
    kCpuidWorks = 0x1,
    kCpuStandardFunctions = 0x2,
    kCpuExtendedFunctions = 0x4,
    kCpuTsc = 0x10,
    kCpuMmx = 0x20,
    kCpuCmov = 0x40,
    kCpu3dNow = 0x80,
    kCpu3dNowExt = 0x100,
    kCpuIntegerSimd = 0x200,
    kCpuSseOs = 0x400,
    kCpuK6Range = 0x800,
    kCpuMtrr = 0x1000,
    kCpuSse2 = 0x2000,
};

// The answers of the CPUID functions the probe asks, so the rules can be
// checked with any processor's values.
struct CpuidAnswers {
    bool works = true;
    std::uint32_t maxStandard = 0;
    char vendor[13] = "UnknownVendr";
    std::uint32_t f1Eax = 0, f1Edx = 0;
    std::uint32_t maxExtended = 0;
    std::uint32_t e1Edx = 0;
    bool sseExecutes = true;
};

std::uint32_t CpuFeatures();
std::uint32_t CpuFeaturesFrom(const CpuidAnswers& answers);

} // namespace Nodratn2
