#pragma once
// The printable time code of the tape position, as the capture package hands
// it out: " hh:mm:ss:ff" from the plug-in's TIMECODE record, with a minus
// sign when the record's flag bit is set and without frames when they read
// 0x7F. An exported value class.
#include "Capvault/CapvaultInterfaces.h"
#include "TapewellExport.h"
#include "Utility/LString.h"

namespace Varnis {

class TAPEWELL_API LTimecode {
public:
    // " --:--:--:--"
    LTimecode();
    explicit LTimecode(TIMECODE timecode);
    LTimecode(const LTimecode& other);
    LTimecode& operator=(const LTimecode& other);
    ~LTimecode();

    // Only the frame word is read: BCD hours, minutes and seconds in bits 24
    // to 31, 16 to 23 and 8 to 15, frames in bits 0 to 6, the sign in bit 7.
    void SetTimecode(TIMECODE timecode);
    void Reset();
    // " --:--:--"
    void ResetNoFrameRate();
    const LString& GetTimecodeString() const;

private:
    LString m_text;
};

} // namespace Varnis
