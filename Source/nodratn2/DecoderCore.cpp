/*
 * Puts the input buffer and the decoding context behind one small status-code interface; the
 * context is created only when the features word has the MMX bit, and without it Decode fails
 * before touching the buffer.
 */
#include "DecoderCore.h"

#include "CpuFeatures.h"

#include <new>

namespace Nodratn2 {

DecoderCore::DecoderCore() : DecoderCore(CpuFeatures()) {}

DecoderCore::DecoderCore(std::uint32_t features)
{
    mmx = (features & kCpuMmx) != 0;
    if (mmx) context.reset(new (std::nothrow) DecoderContext(buffer, features));
}

DecoderCore::~DecoderCore() = default;

void DecoderCore::Reset()
{
    buffer.Reset();
    if (context) context->WaitForReference();
}

int DecoderCore::Decode(DecodeRecord& record)
{
    if (!context) return kCoreFailed;
    buffer.TakePending();
    const int handled = context->DecodeOnePicture(record);
    if (!handled) return kCoreFailed;
    // Checked after the context has run, so the decode step has already been taken when a missing
    // output buffer turns the result into a failure.
    if (record.noOutput == 0 && !record.outputBuffer) return kCoreFailed;
    return kCoreOk;
}

bool DecoderCore::EndOfData()
{
    static constexpr std::uint8_t kSequenceEnd[4] = {0, 0, 1, 0xB7};
    // Data ending in 00 00 01 would take the code's first byte as its value.
    static constexpr std::uint8_t kBreak[1] = {0xFF};
    if (buffer.scanState == 3 && buffer.Append(kBreak, 1) != 1) return false;
    return buffer.Append(kSequenceEnd, 4) == 4;
}

} // namespace Nodratn2
