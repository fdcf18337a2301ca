/*
 * Plays a range of an audio file and moves that range onto converted files. Convert either
 * switches to a converted file that the material already knows or queues a task; the finished task
 * calls SetConvertedFile, which records the file and runs Convert again to make the switch.
 * GlyphBgm owns one such clip and forwards to it, and the visitor does the switch from a list of
 * file pairs instead. Each clip keeps its own file, range and kind beside its material.
 */
#include "GlyphAudio.h"

#include "Utility/Exceptions.h"
#include "GlyphFactory.h"
#include "GlyphVideo.h"
#include "LStillPictureCalculator.h"

namespace Varnis {

// ---- GlyphAudio -------------------------------------------------------------

GlyphAudio::GlyphAudio(MaterialAudio* material, std::uint32_t in, std::uint32_t out)
    : GlyphMaterial(RequireMaterial(material)),
      m_currentFile(material->GetFile()),
      m_range(in, out),
      m_currentKind(material->GetAudioFormat())
{ }

GlyphAudio::GlyphAudio(const GlyphAudio& other)
    : GlyphMaterial(&other.GetMaterialAudio()),
      m_currentFile(other.m_currentFile),
      m_range(other.m_range),
      m_currentKind(other.m_currentKind)
{ }

// ReplaceByConvertedFile relies on this to take over a whole new clip. The material is assigned
// first, so if that throws, the clip's own file, range and kind are unchanged.
GlyphAudio& GlyphAudio::operator=(const GlyphAudio& other)
{
    if (&other == this) return *this;
    AssignMaterial(other);
    m_currentKind = other.m_currentKind;
    m_currentFile = other.m_currentFile;
    m_range = other.m_range;
    return *this;
}

GlyphAudio::~GlyphAudio() = default;

void GlyphAudio::Accept(ILGlyphVisitor& visitor)
{
    // Brings the corners and bounds up to date before the visitor sees the clip. A clip has no
    // children, so the leave call follows directly.
    UpdateCoordinates(false);
    visitor.VisitAudio(this);
    visitor.LeaveAudio(this);
}

const LFile& GlyphAudio::GetFile()
{
    return m_currentFile;
}

LSegment& GlyphAudio::GetSegment()
{
    return m_range;
}

std::uint32_t GlyphAudio::GetInPoint()
{
    return m_range.GetInPoint();
}

std::uint32_t GlyphAudio::GetOutPoint()
{
    return m_range.GetOutPoint();
}

std::uint32_t GlyphAudio::GetDuration()
{
    return m_range.GetDuration();
}

LAudioFormat GlyphAudio::GetAudioFormat()
{
    return m_currentKind;
}

std::uint32_t GlyphAudio::GetSamplingRate()
{
    return GetMaterialAudio().GetSamplingRate();
}

bool GlyphAudio::IsVideo() const
{
    return false;
}

MaterialAudio& GlyphAudio::GetMaterialAudio() const
{
    return dynamic_cast<MaterialAudio&>(*GetMaterial());
}

std::uint32_t GlyphAudio::GetMaterialDuration() const
{
    // The length of the whole material, whereas GetDuration gives the length of the chosen range.
    return GetMaterialAudio().GetDuration();
}

void GlyphAudio::SetInPoint(std::uint32_t time)
{
    // The new point is checked against the other one as it stands, so the order of calls matters.
    // To move 1000-2000 to 3000-4000, set the out point first; SetInPoint(3000) would throw while
    // the out point is still 2000.
    m_range.SetSegment(time, m_range.GetOutPoint());
}

void GlyphAudio::SetOutPoint(std::uint32_t time)
{
    m_range.SetSegment(m_range.GetInPoint(), time);
}

void GlyphAudio::Convert(LAudioFormat kind, bool addCompletionTask)
{
    LFile converted;
    if (GetMaterialAudio().FindConvertedFile(kind, converted)) {
        ReplaceByConvertedFile(converted);
        if (IsPrepackage()) Convertible::AddPrepackageTask(m_currentFile, false);
        // Added only when no conversion was needed. SetConvertedFile passes false, so a finished
        // conversion does not add this task as well.
        if (addCompletionTask) Convertible::AddNoConversionTask();
    } else {
        // The task is given this clip's address, so the clip must stay alive until the task has
        // ended.
        Convertible::AddAudioConversionTask(m_currentFile, m_currentKind, kind, this);
    }
}

void GlyphAudio::SetConvertedFile(LAudioFormat kind, const LFile& file)
{
    GetMaterialAudio().AddConvertedFile(kind, file);
    Convert(kind, false);
}

void GlyphAudio::ReplaceByConvertedFile(const LFile& file)
{
    // A temporary clip over the new file, with the same in and out points, supplies the material
    // and kind to copy. If none can be made, this clip stays on its present file.
    GlyphAudio* audio = CreateGlyphAudio(file, m_range.GetInPoint(), m_range.GetOutPoint());
    if (!audio) return;
    *this = *audio;
    delete audio;
}

void GlyphAudio::AttachIfConvertedFileExist(LPairFileList& list)
{
    LFile* second = list.FindSecondFile(GetFile());
    if (!second || !second->IsExist()) return;
    try {
        // An empty or unreadable file does not count as converted, and the clip is left as it was.
        if (second->GetFileSize() <= 0) return;
    } catch (const FileErrorException&) {
        return;
    }
    const LFile converted = *second;
    // MPEG type 2 and AC3 clips are relabelled as MPEG type 1, and other kinds keep their label.
    // This comes before AddConvertedFile, which files the converted file under the new label.
    if (m_currentKind == AUDIO_FORMAT_MPEG_TYPE2 || m_currentKind == AUDIO_FORMAT_AC3)
        m_currentKind = AUDIO_FORMAT_MPEG_TYPE1;
    MaterialAudio& material = GetMaterialAudio();
    // Earlier conversions are dropped, so the material starts again with this file as both its
    // source and its one converted entry. The in and out points are not touched.
    material.ClearConvertedFiles();
    material.AddConvertedFile(m_currentKind, converted);
    material.SetFile(converted);
    m_currentFile = converted;
}

// ---- GlyphBgm ---------------------------------------------------------------

GlyphBgm::GlyphBgm() = default;

GlyphBgm::~GlyphBgm()
{
    delete m_audio;
}

std::uint32_t GlyphBgm::GetInPoint()
{
    // Without a clip the music reports 0 for its points and duration, and the setters below do
    // nothing.
    return m_audio ? m_audio->GetInPoint() : 0;
}

std::uint32_t GlyphBgm::GetOutPoint()
{
    return m_audio ? m_audio->GetOutPoint() : 0;
}

std::uint32_t GlyphBgm::GetDuration()
{
    return m_audio ? m_audio->GetDuration() : 0;
}

void GlyphBgm::SetInPoint(std::uint32_t time)
{
    if (m_audio) m_audio->SetInPoint(time);
}

void GlyphBgm::SetOutPoint(std::uint32_t time)
{
    if (m_audio) m_audio->SetOutPoint(time);
}

ILGlyphAudio* GlyphBgm::GetAudio()
{
    return m_audio;
}

bool GlyphBgm::SetFile(const LFile& file, LAudioFormat kind)
{
    if (!IsSupportedAudioFile(file.GetPathName())) return false;
    m_musicFile = file;
    if (GlyphAudio* audio = CreateGlyphAudio(file)) {
        // The old clip goes only once the new one exists, so a failed creation leaves the music
        // with the clip and conversion kind it had.
        delete m_audio;
        m_audio = audio;
        m_audio->SetPrepackage(true);
        m_conversionKind = kind;
    }
    return m_audio != nullptr;
}

void GlyphBgm::StartConverting()
{
    if (m_audio) m_audio->Convert(m_conversionKind, true);
}

void GlyphBgm::AbortConverting()
{
    if (m_audio) Convertible::AbortConversion();
}

// ---- GlyphMaterialPermutationVisitor -----------------------------------------

GlyphMaterialPermutationVisitor::GlyphMaterialPermutationVisitor(LPairFileList* list) : m_list(list)
{ }

GlyphMaterialPermutationVisitor::~GlyphMaterialPermutationVisitor() = default;

void GlyphMaterialPermutationVisitor::VisitVideo(ILGlyphVideo* video)
{
    // A glyph of another class, or a visitor made with a null list, is passed over without an
    // error.
    if (auto* glyph = dynamic_cast<GlyphVideo*>(video); glyph && m_list) glyph->AttachMpegIfConvertedFileExist(*m_list);
}

void GlyphMaterialPermutationVisitor::VisitAudio(ILGlyphAudio* audio)
{
    if (auto* glyph = dynamic_cast<GlyphAudio*>(audio); glyph && m_list) glyph->AttachIfConvertedFileExist(*m_list);
}

} // namespace Varnis
