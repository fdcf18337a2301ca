#pragma once
// Reports of a still list's MPEG encoding, each an LMpegEncoderResult on the
// notifying thread that lives for the notification only.
#include <cstdint>

#include "MpegEncoder.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class MpegEncoderObservable : public SKSafeObservable {
public:
    explicit MpegEncoderObservable(ILGlyphStillList& stills) : m_stills(stills) { }

    void NotifyStart() { notify(LMpegEncoderResult::STARTED, 0); }
    void NotifyProgress(std::uint32_t percent) { notify(LMpegEncoderResult::PROGRESS, percent); }
    void NotifyEnd(LMpegEncoderResult::STATUS_CODE status) { notify(status, 100); }

private:
    void notify(LMpegEncoderResult::STATUS_CODE status, std::uint32_t value)
    {
        LMpegEncoderResult result(m_stills, status, value);
        setChanged();
        notifyObservers(&result);
    }

    ILGlyphStillList& m_stills;
};

} // namespace Varnis
