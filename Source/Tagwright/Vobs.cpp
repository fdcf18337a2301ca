// A domain's VOB set: its video attributes, the stream declarations (made by
// the first cell that needs one and shared by every later cell) and its
// blocks, each open for cells until the next is added.
#include "DvdmlElements.h"
#include "Keelform/DvdImageSource.h"
#include "Keelform/ILGlyphAttack.h"
#include "Keelform/ILGlyphBgm.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILSlideCell.h"

namespace Varnis::Dvdml {

VOBS::VOBS(ILGlyphDvd* disc) : TagElement(u"VOBS"), m_attributes(disc)
{ }

void VOBS::AddVOB_BLK()
{
    // The argument is evaluated before the block is added, so only the first block of the set is
    // constructed with true.
    m_blocks.push_back(std::make_unique<VOB_BLK>(m_blocks.empty()));
}

// Every cell goes into the newest block, so AddVOB_BLK must have been called before any Create
// method. If not, this throws under the name of the calling method.
VOB& VOBS::LastVOB(const char* where)
{
    if (m_blocks.empty()) ThrowIllegalState(where);
    return m_blocks.back()->GetVOB();
}

CELL& VOBS::CreateManagerCell(ILGlyphDvd* disc)
{
    VOB& vob = LastVOB("VOBS::CreateManagerCell");
    return vob.CreateManagerCell(disc, System());
}

CELL& VOBS::CreateAttackCell(ILGlyphAttack* attack)
{
    // The block is looked up before the stream, so a call without a block fails before it can
    // declare an audio stream.
    VOB& vob = LastVOB("VOBS::CreateAttackCell");
    AST& stream = getASTforAttack(attack);
    return vob.CreateAttackCell(attack, System(), &stream);
}

CELL& VOBS::CreateMenuCell(ILGlyphMenu* menu, PGC_SP_PLT& palette)
{
    VOB& vob = LastVOB("VOBS::CreateMenuCell");
    ILGlyphBgm* music = menu->GetBgm();
    // A null stream means a cell without sound: the menu has no music, or its music has no audio
    // while no stream is declared yet.
    AST* stream = music ? getASTforMenu(music) : nullptr;
    return vob.CreateMenuCell(menu, palette, System(), stream);
}

CELL& VOBS::CreateMovieCell(ILGlyphCut* cut)
{
    VOB& vob = LastVOB("VOBS::CreateMovieCell");
    // The first movie settles the audio format for the whole set; later movies, and any cell after
    // an earlier declaration, use the streams that are there. The image source must not be null
    // when the list is empty.
    if (m_audioStreams.empty()) prepareASTforMovie(cut->GetDvdImageSource(0));
    return vob.CreateMovieCell(cut, System(), *this);
}

CELL& VOBS::CreateMovieCell(const PreviewMovieRef& movie)
{
    VOB& vob = LastVOB("VOBS::CreateMovieCell");
    if (m_audioStreams.empty()) prepareASTforMovie(movie.GetDvdImageSource());
    return vob.CreateMovieCell(movie, System(), *this);
}

CELL& VOBS::CreateStillCell(ILGlyphStill* still)
{
    VOB& vob = LastVOB("VOBS::CreateStillCell");
    return vob.CreateStillCell(still, System());
}

CELL& VOBS::CreateSlideCell(ILSlideCellWithOneCellOneVU* slide)
{
    VOB& vob = LastVOB("VOBS::CreateSlideCell");
    // Without background music the slide gets no stream, and none is declared on its behalf.
    AST* stream = slide->GetSlideBgmCount() != 0 ? &getASTforSlide(slide) : nullptr;
    return vob.CreateSlideCell(slide, System(), stream);
}

AST& VOBS::getASTforSlide(ILSlideCellWithOneCellOneVU* slide)
{
    if (m_audioStreams.empty()) m_audioStreams.push_back(std::make_unique<AST_ATR>(slide->GetAudioFormat()));
    return GetAST(0);
}

void VOBS::MakeSubPictureTag(ILGlyphMenu* menu, PGC_SP_PLT& palette)
{
    // The stream exists from here on, even when the page then fails.
    SPST& stream = MakeSPST();
    VOB& vob = LastVOB("VOBS::MakeSubPictureTag");
    vob.MakeSubPictureTag(menu, palette, stream);
}

// An attack cell must have sound: when it is the one to declare the stream, missing music or audio
// throws. Once a stream exists, its music is not looked at and stream 0 is used.
AST& VOBS::getASTforAttack(ILGlyphAttack* attack)
{
    if (m_audioStreams.empty()) {
        ILGlyphBgm* music = attack->GetBgm();
        ILGlyphAudio* audio = music ? music->GetAudio() : nullptr;
        if (!audio) ThrowNoSuchElement("VOBS::getASTforAttack");
        m_audioStreams.push_back(std::make_unique<AST_ATR>(audio));
    }
    return GetAST(0);
}

// Missing audio is allowed here, unlike in getASTforAttack, and gives null. The music itself must
// not be null; CreateMenuCell tests it first.
AST* VOBS::getASTforMenu(ILGlyphBgm* music)
{
    if (m_audioStreams.empty()) {
        ILGlyphAudio* audio = music->GetAudio();
        if (!audio) return nullptr;
        m_audioStreams.push_back(std::make_unique<AST_ATR>(audio));
    }
    return &GetAST(0);
}

void VOBS::prepareASTforMovie(DvdImageSource* firstMovie)
{
    if (!m_audioStreams.empty()) return;
    const std::int32_t format = firstMovie->GetAudioFormat();
    // A bilingual set declares three streams of the same format, any other set one. GetAST
    // therefore accepts indexes 0 to 2 after a bilingual movie, but only 0 when an attack, menu or
    // slide cell made the declaration.
    const int streams = m_bilingual ? 3 : 1;
    for (int stream = 0; stream < streams; ++stream) m_audioStreams.push_back(std::make_unique<AST_ATR>(format));
}

AST& VOBS::GetAST(std::uint32_t index)
{
    if (index >= m_audioStreams.size()) ThrowIllegalState("VOBS::GetAST");
    return m_audioStreams[index]->GetAST();
}

// Never creates the stream: it throws until MakeSPST has been called.
SPST& VOBS::GetSPST()
{
    if (!m_subPictureStream) ThrowIllegalState("VOBS::GetSPST");
    return m_subPictureStream->GetSPST();
}

SPST& VOBS::MakeSPST()
{
    if (!m_subPictureStream) m_subPictureStream = std::make_unique<SPST_ATR>();
    return m_subPictureStream->GetSPST();
}

void VOBS::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // The declarations are written before the blocks whose cells refer to them by ID, and the
    // audio streams go out in index order.
    m_attributes.MakeTag(document, element);
    for (auto& stream : m_audioStreams) stream->MakeTag(document, element);
    if (m_subPictureStream) m_subPictureStream->MakeTag(document, element);
    for (auto& block : m_blocks) block->MakeTag(document, element);
}

} // namespace Varnis::Dvdml
