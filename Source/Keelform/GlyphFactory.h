#pragma once
// The one place of the model that turns files and records into glyphs.
// Every creator answers a new glyph owned by the caller, or null. Files are
// opened as materials through the material cache; each lookup's reference is
// given back once the glyph that keeps the material holds its own.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"
#include "Utility/LMpegState.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

class ILGlyph;
class GlyphMaterial;
class GlyphVideo;
class GlyphAudio;
class GlyphBgm;
class GlyphPicture;
class GlyphMovie;

// Centre x, centre y, width, height, then the angle.
KEELFORM_API void SetGlyphCoordinate(ILGlyph* glyph, int x, int y, int width, int height, int angle);

// Null when the cache gives no picture material or anything throws.
KEELFORM_API GlyphPicture* CreateGlyphPicture(int x, int y, int width, int height, int angle, const LFile& file);
// The picture glyph of a file known to read whole to a picture of the size,
// at (0, 0) without a size of its own; the picture is read when first
// needed. Null when the material cannot be made.
KEELFORM_API GlyphPicture* CreateGlyphPictureOfSize(const LFile& file, int pictureWidth, int pictureHeight);
// A video of the whole file when the file opens as a video, else a picture;
// null when the file does not exist or is neither. Never throws.
KEELFORM_API GlyphMaterial* CreateGlyphMaterialFromFile(const LFile& file, int x, int y, int width, int height,
                                                        int angle);
// Background music of the file, to be converted to kind; null when the
// file cannot be music.
KEELFORM_API GlyphBgm* CreateGlyphBgm(const LFile& file, LAudioFormat kind);

// Null without an audio material.
KEELFORM_API GlyphAudio* CreateGlyphAudio(const LFile& file);
KEELFORM_API GlyphAudio* CreateGlyphAudio(const LFile& file, std::uint32_t in, std::uint32_t out);
KEELFORM_API GlyphAudio* CopyGlyphAudio(const GlyphAudio* audio);

// The MPEG state of the clip starts from the material's regulation flag.
// Null without a video material; analysis failures are thrown.
KEELFORM_API GlyphVideo* CreateGlyphVideo(const LFile& file, std::uint32_t in, std::uint32_t out, int flag = 1);
KEELFORM_API GlyphVideo* CreateGlyphVideoFromFrame(const LFile& file, const LFrame& frame, int flag);
// IllegalArgumentException unless in < out; an out point past the
// material's length is lowered to it. first and second are the opening
// values handed to the material cache.
KEELFORM_API GlyphVideo* CreateGlyphVideoRange(const LFile& file, const LMpegState& state, int first, int second,
                                               std::uint32_t in, std::uint32_t out);
KEELFORM_API GlyphVideo* CopyGlyphVideo(const GlyphVideo* video);

// The whole file as audio plus video. Exceptions delete what was made and
// are passed on.
KEELFORM_API GlyphMovie* CreateGlyphMovie(const LFile& file, int first, int second, const LMpegState& state,
                                          bool bilingual);
// Copies of the parts present and the same bilingual flag.
KEELFORM_API GlyphMovie* CopyGlyphMovie(const GlyphMovie* movie);

// ---- Cuts, stills and slide shows ------------------------------------------

class LVideoSource;
class ILDvdStructManager;
class GlyphCut;
class GlyphCutList;
class GlyphStill;
class GlyphStillList;
class GlyphSlideShow;

// A cut of one movie over the whole source file, with the source's
// recording time. first and second are the opening values handed to the
// material cache. The file's analysis failures are thrown.
KEELFORM_API GlyphCut* CreateGlyphCut(const LVideoSource& source, int first, int second, const LMpegState& state,
                                      bool bilingual);
// The same with both opening values 2; null when no cut can be made of the
// file (nothing is thrown).
KEELFORM_API GlyphCut* CreateGlyphCutFromSource(const LVideoSource& source, const LMpegState& state, bool bilingual);
KEELFORM_API GlyphCutList* CreateGlyphCutList();
// Made through the installed StillGlyphFactory, appended to the list and
// started converting; null, with the list as it was, on any failure.
KEELFORM_API GlyphStill* CreateGlyphStill(GlyphStillList* list, const LFile& copy, const LFile& original);
KEELFORM_API GlyphStill* CreateGlyphStillFromValues(GlyphStillList* list, const LString& originalSource,
                                                    std::int32_t photoDateTime, std::uint64_t originalSourceSize,
                                                    const LString& copyPath);
// Null on any failure.
KEELFORM_API GlyphStillList* CreateGlyphStillList(ILDvdStructManager& manager);
KEELFORM_API GlyphSlideShow* CreateGlyphSlideShow(ILDvdStructManager& manager);

// ---- Menu texts and buttons --------------------------------------------------

class Glyph;
class GlyphEffectText;
class GlyphButton;
struct TextPropertyRecord;

// The record's fields in the order text, faces, font size, text colour,
// bold, italic, alignment, auto size, shade, shade colour and offsets, edge
// and outer edge width and colour, gradation mode and colours. The prompt
// text and the edge flag are not touched.
KEELFORM_API void ApplyTextPropertyRecord(GlyphEffectText* text, const TextPropertyRecord& record);
// Null when the record declares 95 bytes or less.
KEELFORM_API GlyphEffectText* CreateGlyphEffectText(int x, int y, int width, int height, int angle,
                                                    const TextPropertyRecord& record);
// Thumbnail from the file (video, else picture) and caption from the record;
// null, with nothing left behind, when either cannot be made.
KEELFORM_API GlyphButton* CreateGlyphButton(int x, int y, int width, int height, int angle, const LFile& thumbnail,
                                            int textX, int textY, int textWidth, int textHeight, int textAngle,
                                            const TextPropertyRecord& record, Glyph* target);

} // namespace Varnis
