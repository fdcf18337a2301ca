// Stream units (the stretch of a source file a cell plays), audio pieces and
// the stream declarations of a VOB set.
#include <string>

#include "DvdmlElements.h"
#include "Keelform/ILGlyphAudio.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"

namespace Varnis::Dvdml {

namespace {
// An audio format equal to this value is declared as AC-3; AST_ATR declares every other value as
// PCM.
constexpr std::int32_t AC3_FORMAT = 8;
} // namespace

// Stores the stretch as m_in and the frame after the range's end frame as m_out. A range of 0 to
// 299 is kept as 0 and 300, which system 1 writes as In 00:00:00:00 and Out 00:00:12:00.
Unit::Unit(const char16_t* name, const LFile& source, const LFrame& range, std::int32_t system)
    : TagElement(name), m_source(source), m_in(range.GetBeginFrame()), m_out(range.GetEndFrame() + 1), m_system(system)
{
    // The source is checked while the tree is being built, so a missing file stops the build
    // before the unit is written. The base class has taken an ID by then, and that number stays
    // used.
    if (!m_source.IsExist()) {
        const LString& path = m_source.GetPathName();
        LDebugOut(u"Unit::Unit DVDML Create Error filename = %s\n", path.GetString());
        LFILE_LOG(u"Unit::Unit DVDML Create Error filename = %s\n", path.GetString());
        throw NoSuchElementException("Unit::Unit");
    }
}

void Unit::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The system decides the frame rate of both codes: frame 300 is 00:00:12:00 for system 1 and
    // 00:00:10:00 for every other value.
    const TimeCodeConverter converter(m_system);
    SetAttribute(u"In", converter.ToTimeCode(m_in));
    SetAttribute(u"Out", converter.ToTimeCode(m_out));
    SetAttribute(u"Source", m_source.GetPathName());
    AppendElement(document, parent);
}

AUDIO::AUDIO(const LFile& source, const LFrame& range, std::int32_t system, AST& stream)
    : TagElement(u"AUDIO"), m_unit(u"AU", source, range, system), m_stream(stream)
{ }

void AUDIO::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The cell's audio points to its stream declaration by ID. The attribute has to be set before
    // AppendElement, which copies the attributes into the node; a later change would not reach the
    // document.
    SetAttribute(u"Stream", m_stream.GetId());
    xmlNode* element = AppendElement(document, parent);
    if (element) m_unit.MakeTag(document, element);
}

// Only the format is known here, so the stream is declared at 48kHz. VOBS uses this form for
// movies and slides.
AST_ATR::AST_ATR(std::int32_t audioFormat)
    : TagElement(u"AST_ATR"), m_ac3(audioFormat == AC3_FORMAT ? 1 : 0), m_96kHz(0)
{ }

// Takes both format and sampling rate from the audio glyph, which must not be null; VOBS tests it
// before the call. Only a rate of exactly 96000 sets the 96kHz flag.
AST_ATR::AST_ATR(ILGlyphAudio* audio)
    : TagElement(u"AST_ATR"),
      m_ac3(audio->GetAudioFormat() == AC3_FORMAT ? 1 : 0),
      m_96kHz(audio->GetSamplingRate() == 96000 ? 1 : 0)
{ }

void AST_ATR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    if (m_ac3 == 1) {
        SetAttribute(u"Coding", u"AC-3");
    } else {
        SetAttribute(u"Coding", u"PCM");
        SetAttribute(u"Quantization", u"16Bit");
    }
    SetAttribute(u"fs", m_96kHz == 1 ? u"96kHz" : u"48kHz");
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_firstChannel.MakeTag(document, element);
    m_secondChannel.MakeTag(document, element);
    m_stream.MakeTag(document, element);
}

SPST_ATR::SPST_ATR() : TagElement(u"SPST_ATR")
{ }

void SPST_ATR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Coding", u"Run-length");
    xmlNode* element = AppendElement(document, parent);
    if (element) m_stream.MakeTag(document, element);
}

SUBPICTURE::SUBPICTURE(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream)
    : TagElement(u"SUB-PICTURE"), m_stream(stream)
{
    // The SPU is built at once, so colour lookups in the palette happen here and not in MakeTag.
    // Its SET_COLOR keeps pointers to the colours found, which must therefore live until the tag
    // is written.
    m_unit = std::make_unique<SPU>(menu, palette);
}

void SUBPICTURE::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Stream", m_stream.GetId());
    xmlNode* element = AppendElement(document, parent);
    if (element) m_unit->MakeTag(document, element);
}

V_ATR::V_ATR(ILGlyphDvd* disc) : TagElement(u"V_ATR")
{
    // Each disc setting is reduced to a 0 or 1 flag, and MakeTag reads only these. Aspect 1 means
    // 16:9, codec 0 means MPEG-1 and system 1 means PAL; other aspect and system values fall to
    // 4:3 and the 525-line system.
    m_wide = disc->GetMenuAspect() == 1 ? 1 : 0;
    m_mpeg2 = disc->GetVideoCodec() != 0 ? 1 : 0;
    m_pal = disc->GetSystemInformation() == 1 ? 1 : 0;
}

void V_ATR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Aspect", m_wide == 1 ? u"16:9" : u"4:3");
    const std::uint32_t width = m_resolution.GetWidth();
    // A resolution of one of these widths is written as it stands. Any other width falls back to
    // the size for the codec and system: PAL with MPEG-1 gives 352x288, for example.
    if (width == 352 || width == 704 || width == 720)
        SetAttribute(u"Resolution", m_resolution.ToString());
    else if (m_mpeg2 != 0)
        SetAttribute(u"Resolution", m_pal == 1 ? u"720x576" : u"720x480");
    else
        SetAttribute(u"Resolution", m_pal == 1 ? u"352x288" : u"352x240");
    SetAttribute(u"System", m_pal == 1 ? u"625" : u"525");
    SetAttribute(u"Coding", m_mpeg2 != 0 ? u"MPEG-2" : u"MPEG-1");
    SetAttribute(u"Switch-1", u"Off");
    SetAttribute(u"Switch-2", u"Off");
    SetAttribute(u"Letterbox", u"Off");
    AppendElement(document, parent);
}

VIDEO::VIDEO(const LFile& source, const LFrame& range, std::int32_t system)
    : TagElement(u"VIDEO"), m_unit(u"VU", source, range, system)
{ }

void VIDEO::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_unit.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
