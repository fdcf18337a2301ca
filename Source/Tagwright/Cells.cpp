// VOB blocks, VOBs and cells: the seven forms in which model material
// becomes a cell, and the C by which a program plays one.
#include "DvdmlElements.h"
#include "Keelform/DvdImageSource.h"
#include "Keelform/ILGlyphAttack.h"
#include "Keelform/ILGlyphAudio.h"
#include "Keelform/ILGlyphBgm.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/ILSlideCell.h"

namespace Varnis::Dvdml {

namespace {

// The clip length every still and the manager's jump root play for.
constexpr std::uint32_t FIXED_CELL_MS = 15000;

// Builds the cells of a disc from model objects and writes them as a tree of XML elements. A
// VOB_BLK holds one VOB, the VOB owns its cells, and a cell owns its videos, audios, sub-pictures
// and navigation. The Create functions turn each kind of material into files with frame ranges and
// return a reference to the stored cell, which a program's C later names by its id. MakeTag then
// walks the tree from the top, and a node whose element could not be appended leaves out its
// children. Throughout, system 1 means PAL and other values NTSC.
LFrame NewRange(std::int32_t system)
{
    return LFrame(system == 1 ? LFrame::PAL_FRAME : LFrame::NTSC_FRAME);
}

// The videos of each movie, then the audios of each movie: the elements are
// numbered movie by movie.
void AddMovie(CELL& cell, DvdImageSource* source, std::int32_t system, VOBS& set)
{
    // One range serves the video and its audios, so they cover the same frames.
    const LFrame range = source->GetFrame();
    cell.AddVideo(source->GetVideoFile(), range, system);
    // The set decides, not the source: a bilingual set needs three audio streams, in the order
    // first file, second file, ordinary audio file.
    if (set.IsBilingual()) {
        cell.AddAudio(source->GetBilingualFirstFile(), range, system, set.GetAST(0));
        cell.AddAudio(source->GetBilingualSecondFile(), range, system, set.GetAST(1));
        cell.AddAudio(source->GetAudioFile(), range, system, set.GetAST(2));
    } else {
        cell.AddAudio(source->GetAudioFile(), range, system, set.GetAST(0));
    }
}

} // namespace

VOBU_UOP_CTL::VOBU_UOP_CTL() : TagElement(u"VOBU_UOP_CTL")
{
    // Every user operation is permitted unless a flag is changed before MakeTag.
    for (auto& flag : m_flags) flag = 1;
}

void VOBU_UOP_CTL::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The flags count from 0 and the attribute names from 1, so index 2 becomes UOP3 and index 23
    // becomes UOP24. UOP17 is left out, which makes 21 attributes.
    for (int index = 2; index < 24; ++index) {
        if (index + 1 == 17) continue;
        LString name(u"UOP");
        name.Append(Decimal(index + 1));
        SetAttribute(name, m_flags[index] == 1 ? u"Permitted" : u"Prohibited");
    }
    SetAttribute(u"UOP_S_PTM", u"00:00:00");
    AppendElement(document, parent);
}

NAVIGATION::NAVIGATION() : TagElement(u"NAVIGATION")
{ }

// The menu form adds the button highlight; the default form leaves it null and MakeTag then writes
// the operations alone.
NAVIGATION::NAVIGATION(ILGlyphMenu* menu, PGC_SP_PLT& palette) : TagElement(u"NAVIGATION")
{
    m_highlight = std::make_unique<HLI>(menu, palette);
}

void NAVIGATION::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_operations.MakeTag(document, element);
    if (m_highlight) m_highlight->MakeTag(document, element);
}

CELL::CELL() : TagElement(u"CELL")
{ }

CELL::CELL(ILGlyphMenu* menu, PGC_SP_PLT& palette) : TagElement(u"CELL"), m_navigation(menu, palette)
{ }

void CELL::AddVideo(const LFile& file, const LFrame& range, std::int32_t system)
{
    m_videos.push_back(std::make_unique<VIDEO>(file, range, system));
}

void CELL::AddAudio(const LFile& file, const LFrame& range, std::int32_t system, AST& stream)
{
    m_audios.push_back(std::make_unique<AUDIO>(file, range, system, stream));
}

void CELL::AddSubPicture(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream)
{
    m_subPictures.push_back(std::make_unique<SUBPICTURE>(menu, palette, stream));
}

// The children go out grouped by kind and not in the order they were added: videos, audios,
// sub-pictures, then the navigation.
void CELL::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& video : m_videos) video->MakeTag(document, element);
    for (auto& audio : m_audios) audio->MakeTag(document, element);
    for (auto& subPicture : m_subPictures) subPicture->MakeTag(document, element);
    m_navigation.MakeTag(document, element);
}

// The cell is held by reference, as a CELL owns its parts through unique_ptr and cannot be copied.
// It has to outlive this object.
C::C(CELL& cell, bool still) : TagElement(u"C"), m_cell(cell), m_still(still ? 1 : 0)
{ }

// The menu form also carries a cell command, written as a child of the C element.
C::C(ILGlyphMenu*, CELL& cell, bool still)
    : TagElement(u"C"), m_cell(cell), m_command(std::make_unique<CMD>(CMD::CellCommand{})), m_still(still ? 1 : 0)
{ }

void C::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Cell", m_cell.GetId());
    SetAttribute(u"Label", LabelOf(*this));
    SetAttribute(u"Access", u"Permitted");
    // In DVD-Video a still time of 255 holds the picture without limit; 0 plays on at once.
    SetAttribute(u"Still_Time", m_still ? u"255" : u"0");
    xmlNode* element = AppendElement(document, parent);
    if (element && m_command) m_command->MakeTag(document, element);
}

VOB::VOB() : TagElement(u"VOB")
{ }

// Takes ownership. The vector stores pointers, so references returned earlier stay valid when it
// grows.
CELL& VOB::Keep(std::unique_ptr<CELL> cell)
{
    m_cells.push_back(std::move(cell));
    return *m_cells.back();
}

CELL& VOB::CreateManagerCell(ILGlyphDvd* disc, std::int32_t system)
{
    auto cell = std::make_unique<CELL>();
    LFrame range = NewRange(system);
    range.SetSegment(0, FIXED_CELL_MS);
    const LFile* jumpRoot = disc->RecreateJumpRoot();
    // Without a jump root the cell still gets a video element, with an empty file.
    cell->AddVideo(jumpRoot ? *jumpRoot : LFile(), range, system);
    return Keep(std::move(cell));
}

CELL& VOB::CreateAttackCell(ILGlyphAttack* attack, std::int32_t system, AST* stream)
{
    auto cell = std::make_unique<CELL>();
    // An attack without a video gives a cell with no video or audio, which is kept all the same.
    if (ILGlyphVideo* video = attack->GetVideo()) {
        const LFrame range = video->GetFrame();
        cell->AddVideo(video->GetFile(), range, system);
        ILGlyphBgm* music = attack->GetBgm();
        ILGlyphAudio* audio = music ? music->GetAudio() : nullptr;
        // The music runs over the range of the video, not over its own length. It needs both an
        // audio file and a stream.
        if (audio && stream) cell->AddAudio(audio->GetFile(), range, system, *stream);
    }
    return Keep(std::move(cell));
}

CELL& VOB::CreateMenuCell(ILGlyphMenu* menu, PGC_SP_PLT& palette, std::int32_t system, AST* stream)
{
    auto cell = std::make_unique<CELL>(menu, palette);
    LFrame range = NewRange(system);
    const std::uint32_t duration = menu->GetMenuImageDuration();
    range.SetSegment(0, duration);
    // A menu video's duration is the out point of its last picture, the
    // first millisecond after it: the picture that starts there is not the
    // video's, and naming it would run the cell past the stream's end.
    const std::uint32_t end = range.GetEndFrame();
    // At 40 ms a PAL frame, a duration of 1000 ms with end frame 25 steps back to 24, because
    // frame 25 starts at 1000. With 990 ms and end frame 24, which starts at 960, nothing changes.
    // The check for 0 keeps the unsigned subtraction from wrapping.
    if (end > 0 &&
        LSegmentFrameConverter::FrameToSegment(end, system == 1 ? LFrame::PAL_FRAME : LFrame::NTSC_FRAME) >= duration)
        range.SetEndFrame(end - 1);
    cell->AddVideo(menu->GetMenuImageFile(), range, system);
    auto* group = dynamic_cast<ILGlyphMenuGroup*>(menu->GetParent());
    // A menu outside a group may have music; inside one, the group's setting decides.
    const bool musicAllowed = !group || group->IsUseBgm();
    if (stream && musicAllowed) {
        ILGlyphBgm* music = menu->GetBgm();
        ILGlyphAudio* audio = music ? music->GetAudio() : nullptr;
        if (audio) cell->AddAudio(audio->GetFile(), range, system, *stream);
    }
    return Keep(std::move(cell));
}

// All movies of the cut go into one cell; a cut without children gives an empty one.
CELL& VOB::CreateMovieCell(ILGlyphCut* cut, std::int32_t system, VOBS& set)
{
    auto cell = std::make_unique<CELL>();
    const std::uint32_t movies = cut->GetChildCount();
    for (std::uint32_t movie = 0; movie < movies; ++movie) AddMovie(*cell, cut->GetDvdImageSource(movie), system, set);
    return Keep(std::move(cell));
}

// The preview form puts a single movie in the cell, by the same steps as a cut.
CELL& VOB::CreateMovieCell(const PreviewMovieRef& movie, std::int32_t system, VOBS& set)
{
    auto cell = std::make_unique<CELL>();
    AddMovie(*cell, movie.GetDvdImageSource(), system, set);
    return Keep(std::move(cell));
}

CELL& VOB::CreateStillCell(ILGlyphStill* still, std::int32_t system)
{
    auto cell = std::make_unique<CELL>();
    LFrame range = NewRange(system);
    range.SetSegment(0, FIXED_CELL_MS);
    // A still gets a video but no audio.
    cell->AddVideo(still->GetMpegFile(), range, system);
    return Keep(std::move(cell));
}

CELL& VOB::CreateSlideCell(ILSlideCellWithOneCellOneVU* slide, std::int32_t system, AST* stream)
{
    auto cell = std::make_unique<CELL>();
    ILSlideUnit* video = slide->GetSlideUnit();
    LFrame range = NewRange(system);
    range.SetSegment(video->GetSegment().GetInPoint(), video->GetSegment().GetOutPoint());
    cell->AddVideo(video->GetFile(), range, system);
    // Without a stream the slide's music pieces are left out.
    if (stream) {
        // One range for every piece: a refused time keeps the previous
        // piece's frames, as the range does not change then.
        LFrame musicRange = NewRange(system);
        const std::uint32_t pieces = slide->GetSlideBgmCount();
        for (std::uint32_t index = 0; index < pieces; ++index) {
            ILSlideUnit* piece = slide->GetSlideBgm(static_cast<std::int32_t>(index));
            // A piece whose range begins at frame 100 is written from 101, while one that begins
            // at 0 keeps its first frame. Only the begin frame is looked at, not the file.
            musicRange.SetSegment(piece->GetSegment().GetInPoint(), piece->GetSegment().GetOutPoint());
            // A piece that continues an earlier one of the same file does not
            // repeat its last frame.
            if (musicRange.GetBeginFrame() != 0) musicRange.SetBeginFrame(musicRange.GetBeginFrame() + 1);
            cell->AddAudio(piece->GetFile(), musicRange, system, *stream);
        }
    }
    return Keep(std::move(cell));
}

// The sub-picture joins the cell created last, so this has to follow the creation of the menu's
// cell and come before any other; with no cell yet it throws.
void VOB::MakeSubPictureTag(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream)
{
    if (m_cells.empty()) ThrowIllegalState("VOB::MakeSubPictureTag", "CELL hasn't been created yet.");
    m_cells.back()->AddSubPicture(menu, palette, stream);
}

void VOB::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& cell : m_cells) cell->MakeTag(document, element);
}

VOB_BLK::VOB_BLK(bool seamless) : TagElement(u"VOB_BLK"), m_seamless(seamless ? 1 : 0)
{ }

void VOB_BLK::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // Only the connectivity varies; the other two attributes are constants.
    SetAttribute(u"Connectivity", m_seamless == 1 ? u"Seamless" : u"Non-seamless");
    SetAttribute(u"Format", u"Contiguous");
    SetAttribute(u"ILVpath", u"Angle");
    xmlNode* element = AppendElement(document, parent);
    if (element) m_vob.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
