/*
 * Represents one clip of a source video as a glyph: a frame range on a material, plus the file
 * that currently stands for it. Clips form a chain; geometry changes and conversions run forward
 * along it, and destroying a clip destroys those after it. A conversion either finds a finished
 * file on the material or queues a task, which later comes back through SetConvertedFile. Taking
 * over a file usually rebuilds the clip on a new material through ReplaceByConvertedFile, while
 * the chain links stay as they are.
 */
#include "GlyphVideo.h"

#include "Utility/Exceptions.h"
#include "GlyphFactory.h"
#include "ILGlyphVisitor.h"
#include "Utility/LDebug.h"
#include "MaterialStocker.h"
#include "RecorderCapsule.h"

namespace Varnis {

namespace {

// Elementary streams and transport streams do not count, so NeedsRegulation and NeedsStrongRepair
// answer false for them whatever the MPEG state says.
bool isMpegKind(LVideoFormat kind)
{
    return kind == VIDEO_FORMAT_MPEG1 || kind == VIDEO_FORMAT_MPEG2_PS;
}

} // namespace

// The base class is initialised first, so RequireMaterial has seen the pointer before the members
// below read through it.
GlyphVideo::GlyphVideo(MaterialVideo* material, std::uint32_t in, std::uint32_t out, const LMpegState& state)
    : GlyphMaterial(RequireMaterial(material)),
      m_frame(material->GetFrameDuration()),
      m_currentKind(material->GetVideoFormat()),
      m_currentFile(material->GetFile()),
      m_mpegState(state)
{
    const std::uint32_t duration = material->GetDuration();
    // With a duration of 5000 an out time of 5000 becomes 4999; an empty material gives 0 instead
    // of wrapping around.
    if (out >= duration) out = duration > 0 ? duration - 1 : 0;
    m_frame.SetSegment(in, out);
    initFromMaterial(*material);
}

GlyphVideo::GlyphVideo(MaterialVideo* material, const LFrame& frame, const LMpegState& state)
    : GlyphMaterial(RequireMaterial(material)),
      m_frame(material->GetFrameDuration()),
      m_currentKind(material->GetVideoFormat()),
      m_currentFile(material->GetFile()),
      m_mpegState(state)
{
    // The range is taken as given; unlike the constructor above, this one does not compare it with
    // the material's duration.
    m_frame.SetBeginEndPoint(frame);
    initFromMaterial(*material);
}

GlyphVideo::GlyphVideo(const GlyphVideo& other)
    : GlyphMaterial(&other.GetMaterialVideo()),
      m_frame(other.m_frame),
      m_thumbnailPoint(other.m_thumbnailPoint),
      m_currentKind(other.m_currentKind),
      m_currentFile(other.m_currentFile),
      m_mpegState(other.m_mpegState),
      m_currentFileConverted(other.m_currentFileConverted)
{
    // Position and size of the copy come from the material again, not from the other glyph.
    initFromMaterial(GetMaterialVideo());
}

GlyphVideo& GlyphVideo::operator=(const GlyphVideo& other)
{
    // The links are left out of the assignment on purpose of the chain: a clip in the middle can
    // take over another's content and keep its neighbours.
    if (&other == this) return *this;
    AssignMaterial(other);
    m_frame = other.m_frame;
    m_thumbnailPoint = other.m_thumbnailPoint;
    m_currentKind = other.m_currentKind;
    m_currentFile = other.m_currentFile;
    m_currentFileConverted = other.m_currentFileConverted;
    m_mpegState = other.m_mpegState;
    return *this;
}

GlyphVideo::~GlyphVideo()
{
    // Each clip deletes its successor in turn, so deleting the first frees the whole chain. A
    // caller that wants to keep the rest must detach it with SetNextVideo(nullptr) beforehand.
    delete nextGlyph();
}

// Runs only from the constructors, while m_next is still null, so the setters change this glyph
// alone. The position is the middle of the picture: 720 x 480 gives 360, 240.
void GlyphVideo::initFromMaterial(MaterialVideo& material)
{
    const int width = material.GetWidth();
    const int height = material.GetHeight();
    SetPositionX(width / 2);
    SetPositionY(height / 2);
    SetWidth(width);
    SetHeight(height);
    if (material.IsRegulationRequired()) m_mpegState = LMpegState(LMpegState::REGULATION_REQUIRED);
    // Video that DVD-Video does not allow as it is is re-encoded for the
    // disc (the image sources transcode a clip that needs the strong repair).
    if (material.IsReencodingRequired()) m_mpegState = LMpegState(LMpegState::STRONG_REPAIR_REQUIRED);
    if (RecorderCapsule::IsYARROW(material.GetFile())) m_mpegState = LMpegState(LMpegState::REGULATION_REQUIRED);
}

GlyphVideo* GlyphVideo::nextGlyph() const
{
    return dynamic_cast<GlyphVideo*>(m_next);
}

void GlyphVideo::Accept(ILGlyphVisitor& visitor)
{
    // Only this clip is handed to the visitor; the rest of the chain has to be reached through
    // GetNextVideo.
    UpdateCoordinates(false);
    visitor.VisitVideo(this);
    visitor.LeaveVideo(this);
}

void GlyphVideo::SetPositionX(int x)
{
    Glyph::SetPositionX(x);
    // The next clip passes the value on in the same way, so a call on a middle clip reaches the
    // later ones but not the earlier ones. The other geometry setters work alike.
    if (m_next) m_next->SetPositionX(x);
}

void GlyphVideo::SetPositionY(int y)
{
    Glyph::SetPositionY(y);
    if (m_next) m_next->SetPositionY(y);
}

void GlyphVideo::SetWidth(int width)
{
    Glyph::SetWidth(width);
    if (m_next) m_next->SetWidth(width);
}

void GlyphVideo::SetHeight(int height)
{
    Glyph::SetHeight(height);
    if (m_next) m_next->SetHeight(height);
}

void GlyphVideo::SetAngle(int angle)
{
    Glyph::SetAngle(angle);
    if (m_next) m_next->SetAngle(angle);
}

const LFile& GlyphVideo::GetFile()
{
    return m_currentFile;
}

std::uint32_t GlyphVideo::GetInPoint()
{
    return m_frame.GetInPoint();
}

std::uint32_t GlyphVideo::GetOutPoint()
{
    return m_frame.GetOutPoint();
}

TImage* GlyphVideo::GetThumbnailAt(std::uint32_t time)
{
    if (time > GetDuration()) return nullptr;
    // The time counts from the in point: with an in point of 2000, time 500 asks for the
    // material's frame at 2500. A time equal to the duration is let through, and the limit below
    // brings it back to the last frame before the end.
    std::uint32_t frame = m_frame.TimeToFrame(time + GetInPoint());
    const std::uint32_t end = m_frame.GetEndFrame();
    // A clip whose end frame is 0 shows its first frame.
    if (frame >= end) frame = end > 0 ? end - 1 : 0;
    return GetMaterialVideo().GetSnapshotImage(frame, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
}

TImage* GlyphVideo::GetSnapshotAt(std::uint32_t time, int width, int height)
{
    if (width <= 0 || height <= 0 || time > GetDuration()) return nullptr;
    return GetMaterialVideo().GetSnapshotImage(m_frame.TimeToFrame(time + GetInPoint()), width, height);
}

TImage* GlyphVideo::GetSnapshotAtFrame(std::uint32_t frame, int width, int height)
{
    if (width <= 0 || height <= 0 || frame > GetFrameCount()) return nullptr;
    // The frame counts from the clip's beginning: frame 10 of a clip that begins at 100 is the
    // material's frame 110.
    return GetMaterialVideo().GetSnapshotImage(frame + m_frame.GetBeginFrame(), width, height);
}

LFrame& GlyphVideo::GetFrame()
{
    return m_frame;
}

std::uint32_t GlyphVideo::GetDuration()
{
    return m_frame.GetDuration();
}

std::uint32_t GlyphVideo::GetThumbnailPoint()
{
    // No thumbnail point reads as 0, the same as a point at the very start; HasThumbnailPoint
    // tells the two apart.
    return m_thumbnailPoint == -1 ? 0u : static_cast<std::uint32_t>(m_thumbnailPoint);
}

int GlyphVideo::GetSourceWidth()
{
    return GetMaterialVideo().GetWidth();
}

int GlyphVideo::GetSourceHeight()
{
    return GetMaterialVideo().GetHeight();
}

LVideoFormat GlyphVideo::GetVideoFormat()
{
    // This is the material's format. It can differ from m_currentKind, for example after a
    // conversion to an elementary stream, which changes the file but not the material.
    return GetMaterialVideo().GetVideoFormat();
}

std::uint32_t GlyphVideo::GetMediaBitRate()
{
    return GetMaterialVideo().GetBitRate();
}

bool GlyphVideo::HasThumbnailPoint()
{
    return m_thumbnailPoint != -1;
}

void GlyphVideo::SetPreviousVideo(ILGlyphVideo* video)
{
    m_previous = video;
}

void GlyphVideo::SetNextVideo(ILGlyphVideo* video)
{
    // Sets one direction only. GetFirstVideo depends on the previous links, so whoever joins two
    // clips must also call SetPreviousVideo on the second.
    m_next = video;
}

ILGlyphVideo* GlyphVideo::GetNextVideo()
{
    return m_next;
}

ILGlyphVideo* GlyphVideo::GetFirstVideo()
{
    ILGlyphVideo* video = this;
    // The walk ends at a clip without a predecessor, or at a video of another class, whose links
    // cannot be read here and which is then returned itself.
    while (auto* glyph = dynamic_cast<GlyphVideo*>(video)) {
        if (!glyph->m_previous) break;
        video = glyph->m_previous;
    }
    return video;
}

std::uint32_t GlyphVideo::GetBeginFrame()
{
    return m_frame.GetBeginFrame();
}

std::uint32_t GlyphVideo::GetEndFrame()
{
    return m_frame.GetEndFrame();
}

bool GlyphVideo::SetBeginFrame(std::uint32_t frame)
{
    return m_frame.SetBeginFrame(frame);
}

bool GlyphVideo::SetEndFrame(std::uint32_t frame)
{
    return m_frame.SetEndFrame(frame);
}

std::uint32_t GlyphVideo::GetFrameCount()
{
    return m_frame.GetFrameCount();
}

std::uint32_t GlyphVideo::GetThumbnailPointFrame()
{
    const LFrame frame(GetMaterialVideo().GetFrameDuration());
    // The in point is not added, so the result counts from the clip's beginning, not from the
    // material's.
    return frame.TimeToFrame(GetThumbnailPoint());
}

bool GlyphVideo::IsTapeFormatFile()
{
    // Looks at the current file, so the answer can change once a converted file has been taken
    // over.
    return m_currentFile.GetExtensionName() == u"tpx";
}

bool GlyphVideo::NeedsRegulation()
{
    return isMpegKind(m_currentKind) && m_mpegState == LMpegState::REGULATION_REQUIRED;
}

bool GlyphVideo::NeedsStrongRepair()
{
    return isMpegKind(m_currentKind) && m_mpegState == LMpegState::STRONG_REPAIR_REQUIRED;
}

std::uint32_t GlyphVideo::GetSourceFrameCount()
{
    return GetMaterialVideo().GetFrameCount();
}

LMpegState& GlyphVideo::GetMpegState()
{
    return m_mpegState;
}

void GlyphVideo::SetMpegState(const LMpegState& state)
{
    m_mpegState = state;
}

std::uint32_t GlyphVideo::GetVideoStreamBitRate()
{
    return GetMaterialVideo().GetVideoStreamBitRate();
}

bool GlyphVideo::IsVideo() const
{
    return true;
}

MaterialVideo& GlyphVideo::GetMaterialVideo() const
{
    return dynamic_cast<MaterialVideo&>(*GetMaterial());
}

bool GlyphVideo::SetThumbnailPoint(std::uint32_t time)
{
    // In 64 bits so that a huge time cannot wrap below the out point.
    if (static_cast<std::uint64_t>(time) + m_frame.GetInPoint() >= m_frame.GetOutPoint()) return false;
    m_thumbnailPoint = static_cast<std::int32_t>(time);
    return true;
}

void GlyphVideo::ClearThumbnailPoint()
{
    m_thumbnailPoint = -1;
}

SIZE GlyphVideo::GetSourceSize() const
{
    const MaterialVideo& material = GetMaterialVideo();
    return SIZE{material.GetWidth(), material.GetHeight()};
}

bool GlyphVideo::IsNormalAspect() const
{
    return GetMaterialVideo().IsNormalAspect();
}

bool GlyphVideo::IsWideAspect() const
{
    return GetMaterialVideo().IsWideAspect();
}

bool GlyphVideo::IsNtsc() const
{
    return GetMaterialVideo().IsNtsc();
}

bool GlyphVideo::IsPal() const
{
    return GetMaterialVideo().IsPal();
}

bool GlyphVideo::IsBilingualSource() const
{
    // The pointer cast makes a missing or different material answer false, where GetMaterialVideo
    // would throw on a wrong type.
    const auto* material = dynamic_cast<const MaterialVideo*>(GetMaterial());
    return material && material->IsBilingual();
}

void GlyphVideo::Convert(LVideoFormat kind, std::uint32_t videoBitRate, bool addCompletionTask)
{
    LFile converted;
    if (GetMaterialVideo().FindConvertedFile(kind, converted)) {
        // Elementary streams cannot be opened as a clip of their own; the
        // clip stays on its material and only the file changes.
        if (kind != VIDEO_FORMAT_MPEG1_VIDEO && kind != VIDEO_FORMAT_MPEG2_VIDEO) ReplaceByConvertedFile(converted);
        // These come after ReplaceByConvertedFile because its assignment overwrites all three
        // members. They also apply when the clip could not be rebuilt, so the converted file is
        // current either way.
        m_currentFile = converted;
        m_currentKind = kind;
        m_currentFileConverted = true;
        if (IsPrepackage()) Convertible::AddPrepackageTask(m_currentFile, false);
        if (addCompletionTask) Convertible::AddNoConversionTask();
    } else {
        // The task receives this clip and reports the finished file through SetConvertedFile, so
        // nothing about the clip changes yet.
        Convertible::AddVideoConversionTask(m_currentFile, m_currentKind, kind, videoBitRate, this);
    }
    if (GlyphVideo* next = nextGlyph()) next->Convert(kind, videoBitRate, addCompletionTask);
}

void GlyphVideo::SetConvertedFile(LVideoFormat kind, const LFile& file)
{
    if (isMpegKind(kind)) m_mpegState = LMpegState(LMpegState::STRONG_REPAIRED);
    // The file must be registered before Convert is called: Convert then finds it and takes it
    // over instead of queueing the same conversion again.
    GetMaterialVideo().AddConvertedFile(kind, file);
    Convert(kind, 0, false);
}

void GlyphVideo::ReplaceByConvertedFile(const LFile& file)
{
    // A converted file the material check refuses leaves the clip as it was,
    // like one the factory makes nothing of: this runs at the end of a
    // conversion on the queue's worker, where nothing would catch it.
    GlyphVideo* video = nullptr;
    try {
        video = CreateGlyphVideoFromFrame(file, m_frame, 1);
    } catch (const std::exception&) {
        video = nullptr;
    }
    if (!video) return;
    // Handed to the temporary clip first, since the assignment below copies its thumbnail point
    // back into this one.
    video->m_thumbnailPoint = m_thumbnailPoint;
    *this = *video;
    // The assignment copied no links, so the temporary clip's destructor does not touch this
    // clip's chain.
    delete video;
}

void GlyphVideo::AttachMpegIfConvertedFileExist(LPairFileList& list)
{
    LFile* second = list.FindSecondFile(GetFile());
    bool usable = false;
    // A pair counts only if its file exists and has content; a size that cannot be read is treated
    // like an empty file.
    if (second && second->IsExist()) {
        try {
            usable = second->GetFileSize() > 0;
        } catch (const FileErrorException&) {
            usable = false;
        }
    }
    if (!usable) {
        LFILE_LOG(u"GlyphVideo::AttachMpegIfConvertedFileExist Replace source file failed. '%s'\n",
                  second ? second->GetPathName().GetString() : u"???");
        return;
    }
    // Copied by value, because the list entry was looked up by the current file, and that is
    // replaced below.
    const LFile converted = *second;
    const bool fromTransportStream = m_currentKind == VIDEO_FORMAT_MPEG2_TYPE2;
    if (fromTransportStream) {
        m_currentKind = VIDEO_FORMAT_MPEG2_PS;
        m_mpegState = LMpegState(LMpegState::STRONG_REPAIRED);
    } else {
        m_mpegState.ClearRequisiteOperation();
    }
    MaterialVideo& material = GetMaterialVideo();
    material.ClearConvertedFiles();
    // m_currentKind was already switched for a transport stream above, so the file is registered
    // under the kind it now has.
    material.AddConvertedFile(m_currentKind, converted);
    material.SetFile(converted);
    m_currentFile = converted;
    m_currentFileConverted = true;
    if (!fromTransportStream) return;
    // The material still describes the transport stream (its format, rates
    // and frames), and the disc image and the disc-ready check go by the
    // material's format: the program stream becomes the clip's material, as
    // the file of any other conversion does.
    ReplaceByConvertedFile(converted);
    // Set again because a successful rebuild has overwritten the flag and the state with those of
    // the temporary clip.
    m_currentFileConverted = true;
    m_mpegState = LMpegState(LMpegState::STRONG_REPAIRED);
}

void GlyphVideo::DeleteConvertedMpeg()
{
    MaterialStocker::Clear();
    // The cache above is emptied in any case; from here on, only a converted file with the mpg
    // extension goes further.
    if (!m_currentFileConverted || m_currentFile.GetExtensionName() != u"mpg") return;
    // Taken off the material as well, so that a later Convert does not find an entry for a file
    // that is gone.
    GetMaterialVideo().RemoveConvertedFile(VIDEO_FORMAT_MPEG2_PS);
    // Path and existence are read now because the next step empties m_currentFile.
    const LString path = m_currentFile.GetPathName();
    const bool exists = m_currentFile.IsExist();
    m_currentFile = LFile();
    m_currentFileConverted = false;
    // A value of its own, so that the file goes now and not when the last
    // holder of the shared value lets go.
    if (exists) {
        LFile doomed(path);
        // The file is removed when doomed goes out of scope at the end of this block.
        doomed.SetFileRemovedAfterDestroy(true);
    }
}

} // namespace Varnis
