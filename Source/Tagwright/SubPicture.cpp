// The sub-picture unit of a menu page: its highlight bitmap and the display
// control sequence that colours and places it.
#include "DvdmlElements.h"
#include "Keelform/ILGlyphMenu.h"

namespace Varnis::Dvdml {

BMP::BMP(const LString& path) : TagElement(u"BMP"), m_path(path)
{ }

void BMP::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Source", m_path);
    AppendElement(document, parent);
}

PXD::PXD() : TagElement(u"PXD")
{ }

void PXD::AddBMP(const LString& path)
{
    m_bitmaps.push_back(std::make_unique<BMP>(path));
}

// Returns the bitmap added last and throws when there is none. The reference survives further
// AddBMP calls, because the vector holds pointers and growing it does not move the bitmaps.
BMP& PXD::GetBMP()
{
    if (m_bitmaps.empty()) ThrowIllegalState("PXD::GetBMP");
    return *m_bitmaps.back();
}

void PXD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& bitmap : m_bitmaps) bitmap->MakeTag(document, element);
}

namespace {

// The index is the part number shared by SET_COLOR and SET_CONTR. Part 2 is Emphasis-1, with its
// colour at position 4 of the menu's array and its contrast at position 5, so reordering the names
// would attach values to the wrong part.
const char16_t* const PART_NAMES[4] = {u"Background", u"Pattern", u"Emphasis-1", u"Emphasis-2"};

} // namespace

SET_COLOR::SET_COLOR(ILGlyphMenu* menu, PGC_SP_PLT& palette) : TagElement(u"SET_COLOR")
{
    // Colour numbers at the even positions, contrasts at the odd ones.
    const std::uint32_t* colours = menu->GetSubPictureColorInformation();
    // The menu's array must hold at least eight values. Pointers are kept rather than labels, and
    // the labels are read in MakeTag, so the palette's colours must outlive this object.
    for (int part = 0; part < 4; ++part) m_colors[part] = &palette.GetCOLOR(colours[2 * part]);
}

void SET_COLOR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    for (int part = 0; part < 4; ++part) SetAttribute(PART_NAMES[part], m_colors[part]->GetLabel());
    AppendElement(document, parent);
}

SET_CONTR::SET_CONTR(ILGlyphMenu* menu) : TagElement(u"SET_CONTR")
{
    const std::uint32_t* colours = menu->GetSubPictureColorInformation();
    // The contrast is copied, so unlike SET_COLOR this object needs nothing from the menu or the
    // palette once it is built.
    for (int part = 0; part < 4; ++part) m_contrasts[part] = static_cast<std::int32_t>(colours[2 * part + 1]);
}

void SET_CONTR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    for (int part = 0; part < 4; ++part) SetAttribute(PART_NAMES[part], Decimal(m_contrasts[part]));
    AppendElement(document, parent);
}

SET_DAREA::SET_DAREA(ILGlyphMenu* menu) : TagElement(u"SET_DAREA")
{
    menu->GetSubPictureRect(m_area);
}

void SET_DAREA::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The vertical edges move in by two lines; the horizontal ones are the
    // rectangle's own.
    SetAttribute(u"X_Start", Decimal(m_area.left));
    // A rectangle with left 100, top 50, right 300 and bottom 150 is written as X 100 to 299 and Y
    // 52 to 148. The sums are done in 64 bits so that an edge near the limit of its type cannot
    // overflow.
    SetAttribute(u"X_End", Decimal(static_cast<std::int64_t>(m_area.right) - 1));
    SetAttribute(u"Y_Start", Decimal(static_cast<std::int64_t>(m_area.top) + 2));
    SetAttribute(u"Y_End", Decimal(static_cast<std::int64_t>(m_area.bottom) - 2));
    AppendElement(document, parent);
}

SET_DSPXA::SET_DSPXA(BMP& bitmap) : TagElement(u"SET_DSPXA"), m_bitmap(bitmap)
{ }

void SET_DSPXA::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The display command names the bitmap by ID only; the BMP element itself is written under
    // PXD.
    SetAttribute(u"Bitmap", m_bitmap.GetId());
    AppendElement(document, parent);
}

// Builds one complete set of display commands for a menu page. FSTA_DSP needs no class of its own,
// as it carries nothing but its ID.
SP_DCSQ::SP_DCSQ(ILGlyphMenu* menu, PGC_SP_PLT& palette, BMP& bitmap) : TagElement(u"SP_DCSQ")
{
    m_fstaDsp = std::make_unique<TagElement>(u"FSTA_DSP");
    m_setColor = std::make_unique<SET_COLOR>(menu, palette);
    m_setContr = std::make_unique<SET_CONTR>(menu);
    m_setDarea = std::make_unique<SET_DAREA>(menu);
    m_setDspxa = std::make_unique<SET_DSPXA>(bitmap);
}

void SP_DCSQ::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"SP_DCSQ_STM", MillisecondTimeCode(m_startTime));
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // The order of these calls is the order of the commands in the document, whatever order they
    // were constructed in. A command whose pointer is null is left out.
    if (m_fstaDsp) m_fstaDsp->MakeTag(document, element);
    if (m_setColor) m_setColor->MakeTag(document, element);
    if (m_setContr) m_setContr->MakeTag(document, element);
    if (m_setDarea) m_setDarea->MakeTag(document, element);
    if (m_setDspxa) m_setDspxa->MakeTag(document, element);
}

SPU::SPU(ILGlyphMenu* menu, PGC_SP_PLT& palette) : TagElement(u"SPU")
{
    // The bitmap has to be added before the sequence is made: GetBMP throws on an empty list, and
    // the sequence refers to the bitmap it returns.
    m_pixels.AddBMP(menu->GetMenuSubPicturePath());
    m_sequences.push_back(std::make_unique<SP_DCSQ>(menu, palette, m_pixels.GetBMP()));
}

void SPU::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"SPU_S_PTM", MillisecondTimeCode(m_startTime));
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // The pixel data goes before the sequences, so a bitmap's ID appears in the document ahead of
    // the SET_DSPXA that names it.
    m_pixels.MakeTag(document, element);
    for (auto& sequence : m_sequences) sequence->MakeTag(document, element);
}

} // namespace Varnis::Dvdml
