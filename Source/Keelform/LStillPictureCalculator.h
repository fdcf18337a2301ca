#pragma once
// Picture helpers the model borrows from the stills package: quarter turns,
// fitting a picture into a box, and the audio-file check of background
// music.
#include "KeelformExport.h"
#include "Utility/LString.h"

class TImage;

namespace Varnis {

class KEELFORM_API LStillPictureCalculator {
public:
    // Turns the picture by the angle (tenths of a degree) rounded toward
    // zero to a multiple of 900; positive angles turn anticlockwise on the
    // screen, as glyphs do. Pictures of fewer than 8 bits per pixel are left
    // as they are.
    static void Rotate(TImage& image, int angle);
};

// Draws the source into the destination scaled to fit with its proportions
// kept, on black; negative on failure.
KEELFORM_API int FitPictureIntoImage(TImage& destination, TImage& source);

// Whether the file can be background music. A ".pcm" file always can; a
// ".wav" file when it carries a RIFF WAVE header; other kinds only through
// the check the media-materials package installs.
KEELFORM_API bool IsSupportedAudioFile(const LString& path);
using SupportedAudioFileCheck = bool (*)(const LString& path);
// Installs the check (null restores the built-in one) and answers the one
// installed before.
KEELFORM_API SupportedAudioFileCheck SetSupportedAudioFileCheck(SupportedAudioFileCheck check);

} // namespace Varnis
