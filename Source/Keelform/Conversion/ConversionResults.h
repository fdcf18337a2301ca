#pragma once
// What the conversion queue tells the cut observers (LFileConversionResult;
// the encoding of a still list tells the queue an LMpegEncoderResult, see
// Keelform/MpegEncoder.h). Observers receive them as their LCommandResult
// base and tell them apart by their dynamic type.
#include <cstdint>

#include "ConversionExport.h"
#include "Keelform/Convertible.h"
#include "Keelform/DvdImageSource.h"
#include "Keelform/MpegEncoder.h"
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"

namespace Varnis {

class ILGlyphStillList;

class KEELFORM_CONVERSION_API LFileConversionResult : public LCommandResult {
public:
    enum : std::int32_t { STARTED = 0, PROGRESS = 1, FINISHED = 2, ABORTED = 3, FAILED = 4 };
    // Which converter a report concerns.
    enum : std::int32_t { KIND_MEDIA = 0, KIND_PREPACK = 3, KIND_SPLIT = 4, KIND_STILL_MPEG = 5 };

    LFileConversionResult(std::int32_t status, std::int32_t value, std::int32_t remaining, std::int32_t kind,
                          const LFile& file = LFile());
    ~LFileConversionResult() override;

    std::int32_t status;
    // The percentage with PROGRESS; 100 with FINISHED (a prepacking passes
    // the pre-packer's own last value); 0 otherwise.
    std::int32_t value;
    // Tasks still waiting when the report was made, the reported one not
    // counted.
    std::int32_t remaining;
    std::int32_t kind;
    // With FAILED of a media conversion: the source file that could not be
    // converted, so that the user learns which one; else the null file.
    LFile file;
};

// The process's real conversion queue: a new manager whose worker runs at
// once. Convertible's default factory when this library is loaded.
KEELFORM_CONVERSION_API FileConversionManager* CreateFileConversionManager();

// The real creator of the story board's DVD image sources;
// DvdImageSourcesCreator's default factory when this library is loaded.
KEELFORM_CONVERSION_API DvdImageSourcesCreator* CreateDvdImageSourcesCreator(ILDvdStructManager& manager,
                                                                             GlyphCutList& storyBoard);

} // namespace Varnis
