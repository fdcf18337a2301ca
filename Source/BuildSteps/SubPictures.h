#pragma once
// The coder of the cells' sub-picture units for the preparation step: an
// IFOML SPU element is fed to the multiplexer's unit compiler through the
// IFOML method table and encoded there.
#include "EncodedSubPicture.h"

namespace BuildSteps {

// Throws std::runtime_error when the unit cannot be compiled or encoded.
EncodedSubPicture EncodeSubPicture(_xmlNode* spu);

// The display-control time of the unit's last stop-display sequence (-1
// when none stops the display), its bitmaps left unread. Throws
// std::runtime_error when the unit cannot be compiled.
int SubPictureStopTime(_xmlNode* spu);

} // namespace BuildSteps
