// The glyph factory's creators of media glyphs: clips, pictures, music and
// movies.
#include <memory>
#include <new>

#include "Utility/Exceptions.h"
#include "GlyphAudio.h"
#include "GlyphFactory.h"
#include "GlyphMovie.h"
#include "GlyphPicture.h"
#include "GlyphVideo.h"
#include "MaterialStocker.h"

namespace Varnis {

namespace {

// As an out point this lies beyond any real end, so callers can ask for a whole file without
// knowing its length. CreateGlyphVideoRange cuts it down to the material's duration.
constexpr std::uint32_t WHOLE_LENGTH = 0xFFFFFFFFu;

// Gives the cache's reference back when the creator is done, whether the
// glyph (which takes a reference of its own) was made or not.
template <class M>
class LookupReference {
public:
    // Takes over a reference that the lookup already counted and adds none, so exactly one Release
    // belongs to each object.
    explicit LookupReference(M* material) : m_material(material) { }
    ~LookupReference()
    {
        // A lookup that found nothing leaves a null pointer, and there is then nothing to give
        // back.
        if (m_material) m_material->Release();
    }
    // A copy would release the same single reference a second time, so copying is ruled out.
    LookupReference(const LookupReference&) = delete;
    LookupReference& operator=(const LookupReference&) = delete;
    M* get() const { return m_material; }

private:
    M* m_material;
};

// Video that DVD-Video does not allow as it is needs the strong repair,
// which re-encodes it for the disc.
LMpegState stateOf(const MaterialVideo& material)
{
    // The order of the tests matters: a material that reports both needs gets the strong repair,
    // because re-encoding is asked first.
    return LMpegState(material.IsReencodingRequired()   ? LMpegState::STRONG_REPAIR_REQUIRED
                          : material.IsRegulationRequired() ? LMpegState::REGULATION_REQUIRED
                                                            : LMpegState::NO_REQUISITE_OPERATION);
}

} // namespace

// Writes the five values one by one through the interface, so it serves pictures, videos and texts
// alike. The glyph must not be null. The menu code passes centre positions as x and y.
void SetGlyphCoordinate(ILGlyph* glyph, int x, int y, int width, int height, int angle)
{
    glyph->SetPositionX(x);
    glyph->SetPositionY(y);
    glyph->SetWidth(width);
    glyph->SetHeight(height);
    glyph->SetAngle(angle);
}

namespace {

// Shared body of the picture creators, which differ only in how they find the material. The lookup
// is handed in as a callable so that it runs inside the try block: an exception from it, from the
// glyph's constructor or from a setter ends as null.
template <class Lookup>
GlyphPicture* createGlyphPicture(int x, int y, int width, int height, int angle, Lookup lookup)
{
    try {
        LookupReference<MaterialPicture> material(lookup());
        if (!material.get()) return nullptr;
        // Held by a unique_ptr until the coordinates are set, so a setter that throws does not
        // leak the picture. The lookup's reference goes back on return, while the picture keeps
        // its own.
        std::unique_ptr<GlyphPicture> picture(new GlyphPicture(material.get()));
        SetGlyphCoordinate(picture.get(), x, y, width, height, angle);
        return picture.release();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

GlyphPicture* CreateGlyphPicture(int x, int y, int width, int height, int angle, const LFile& file)
{
    return createGlyphPicture(x, y, width, height, angle, [&] { return MaterialStocker::GetMaterialPicture(file); });
}

// The sizes given select the material in the lookup and not the glyph's extent: position, width,
// height and angle all start at 0, and the caller places the picture afterwards.
GlyphPicture* CreateGlyphPictureOfSize(const LFile& file, int pictureWidth, int pictureHeight)
{
    return createGlyphPicture(0, 0, 0, 0, 0, [&] {
        return MaterialStocker::GetMaterialPictureOfSize(file, pictureWidth, pictureHeight);
    });
}

// Tries the file as video first and as a picture second, so the result may be either kind, and
// null when neither works or the file does not exist. The caller owns the glyph.
GlyphMaterial* CreateGlyphMaterialFromFile(const LFile& file, int x, int y, int width, int height, int angle)
{
    if (!file.IsExist()) return nullptr;
    GlyphVideo* video = nullptr;
    try {
        video = CreateGlyphVideo(file, 0, WHOLE_LENGTH);
    } catch (...) {
        // A failure here only means that the file is no usable video; it must not leave the
        // function, or the picture attempt below would never run.
        video = nullptr;
    }
    if (video) {
        SetGlyphCoordinate(video, x, y, width, height, angle);
        return video;
    }
    return CreateGlyphPicture(x, y, width, height, angle, file);
}

// Gives null both when SetFile refuses the file and when anything throws; the unique_ptr deletes
// the half-made music in either case.
GlyphBgm* CreateGlyphBgm(const LFile& file, LAudioFormat kind)
{
    std::unique_ptr<GlyphBgm> music;
    try {
        music = std::make_unique<GlyphBgm>();
        if (!music->SetFile(file, kind)) return nullptr;
    } catch (...) {
        return nullptr;
    }
    return music.release();
}

// Covers the material from 0 to its full duration. Null means that no material was found;
// exceptions are not caught here, unlike in the picture creators, and reach the caller.
GlyphAudio* CreateGlyphAudio(const LFile& file)
{
    LookupReference<MaterialAudio> material(MaterialStocker::GetMaterialAudio(file));
    if (!material.get()) return nullptr;
    return new GlyphAudio(material.get(), 0, material.get()->GetDuration());
}

// The in and out points go to the glyph as given, with no check against the duration.
GlyphAudio* CreateGlyphAudio(const LFile& file, std::uint32_t in, std::uint32_t out)
{
    LookupReference<MaterialAudio> material(MaterialStocker::GetMaterialAudio(file));
    if (!material.get()) return nullptr;
    return new GlyphAudio(material.get(), in, out);
}

// Null in gives null out, and so does a lack of memory; other exceptions pass through.
GlyphAudio* CopyGlyphAudio(const GlyphAudio* audio)
{
    if (!audio) return nullptr;
    try {
        return new GlyphAudio(*audio);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Plain video glyphs require no system or aspect (2, 2): the flag still
// checks that the file can go onto a DVD, and whether it suits this disc is
// the callers' question (the cut manager asks it of the material).
GlyphVideo* CreateGlyphVideo(const LFile& file, std::uint32_t in, std::uint32_t out, int flag)
{
    LookupReference<MaterialVideo> material(MaterialStocker::GetMaterialVideo(file, 2, 2, flag));
    if (!material.get()) return nullptr;
    // The repair state comes from the material itself here, whereas CreateGlyphVideoRange takes it
    // from its caller.
    return new GlyphVideo(material.get(), in, out, stateOf(*material.get()));
}

GlyphVideo* CreateGlyphVideoFromFrame(const LFile& file, const LFrame& frame, int flag)
{
    LookupReference<MaterialVideo> material(MaterialStocker::GetMaterialVideo(file, 2, 2, flag));
    if (!material.get()) return nullptr;
    return new GlyphVideo(material.get(), frame, stateOf(*material.get()));
}

GlyphVideo* CreateGlyphVideoRange(const LFile& file, const LMpegState& state, int first, int second, std::uint32_t in,
                                  std::uint32_t out)
{
    // An empty range (in equal to out) is refused as well as a reversed one. The test comes before
    // the lookup, so no material is fetched for it.
    if (!(in < out)) throw IllegalArgumentException("GlyphFactory.cpp:in点がout点よりも後ろに指定されました");
    LookupReference<MaterialVideo> material(MaterialStocker::GetMaterialVideo(file, first, second, 1));
    if (!material.get()) return nullptr;
    const std::uint32_t length = material.get()->GetDuration();
    // With a duration of 5000, an out point of WHOLE_LENGTH becomes 5000, while one of 3000 stays
    // 3000.
    if (out > length) out = length;
    return new GlyphVideo(material.get(), in, out, state);
}

GlyphVideo* CopyGlyphVideo(const GlyphVideo* video)
{
    if (!video) return nullptr;
    try {
        return new GlyphVideo(*video);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Both parts are made from the same file: the audio over its whole length, the video from 0 to its
// end. Errors from either part reach the caller.
GlyphMovie* CreateGlyphMovie(const LFile& file, int first, int second, const LMpegState& state, bool bilingual)
{
    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(file));
    std::unique_ptr<GlyphVideo> video(CreateGlyphVideoRange(file, state, first, second, 0, WHOLE_LENGTH));
    auto* movie = new GlyphMovie(audio.get(), video.get(), bilingual ? 1 : 0);
    // The parts are let go only once the movie exists. If its constructor throws, the two
    // unique_ptrs still own them and delete them.
    audio.release();
    video.release();
    return movie;
}

// Makes new audio and video glyphs instead of sharing the old ones, so each movie owns its parts.
// A part missing in the source stays missing in the copy, and the bilingual flag is carried over
// unchanged.
GlyphMovie* CopyGlyphMovie(const GlyphMovie* movie)
{
    if (!movie) return nullptr;
    try {
        std::unique_ptr<GlyphAudio> audio(movie->GetAudio() ? new GlyphAudio(*movie->GetAudio()) : nullptr);
        std::unique_ptr<GlyphVideo> video(movie->GetVideo() ? new GlyphVideo(*movie->GetVideo()) : nullptr);
        auto* copy = new GlyphMovie(audio.get(), video.get(), movie->GetBilingualFlag());
        audio.release();
        video.release();
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Varnis
