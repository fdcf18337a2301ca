#pragma once
// Picture operations of the stills: quarter turns, magnification and the
// magnification that fits a turned picture into a box; fitting a picture
// into a box (the thumbnails); and the audio-file check of background music.
// Angles are in tenths of a degree, magnifications in hundredths of a
// percent (10000 is the actual size).
#include <cstdint>

#include "Base/WinTypes.h"
#include "KeelformExport.h"
#include "Utility/LString.h"

class TImage;

namespace Varnis {

class KEELFORM_API LStillPictureCalculator {
public:
    // Turns the picture in place by the angle rounded toward zero to a
    // multiple of 900 (-900 is three quarters); positive angles turn
    // anticlockwise on the screen, as glyphs do. Through the toolkit's Exif
    // orientation transform, whose failure leaves the picture as it was.
    static void Rotate(TImage& image, int angle);
    // Makes target a copy of source scaled by the magnification (sides
    // truncated). False only for an empty source or a side that becomes 0
    // or less; a resample the toolkit cannot do (not 24 bits) leaves the
    // created target undrawn.
    static bool Stretch(TImage& target, std::int32_t magnification, TImage& source);
    // The magnification at which the picture, turned by the angle (to the
    // nearest quarter), fits into the box; 0 for a picture without a side.
    static std::int32_t CalculateMagnificationPercent(RECT& box, TImage& picture, std::int32_t angle);
};

// Draws the source into the destination scaled to fit with its proportions
// kept, on black; negative on failure.
KEELFORM_API int FitPictureIntoImage(TImage& destination, TImage& source);

// Whether the file can be background music (AudioFileChecker unless a test
// installs another check).
KEELFORM_API bool IsSupportedAudioFile(const LString& path);
using SupportedAudioFileCheck = bool (*)(const LString& path);
// Installs the check (null restores the built-in one) and answers the one
// installed before.
KEELFORM_API SupportedAudioFileCheck SetSupportedAudioFileCheck(SupportedAudioFileCheck check);

} // namespace Varnis
