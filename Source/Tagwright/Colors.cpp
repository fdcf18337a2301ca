// Palette entries and the colour sets of button states.
#include "DvdmlElements.h"

namespace Varnis::Dvdml {

// Writes palette colours and the four-part colour sets that refer to them. A COLOR fixes its label
// when it is constructed. ColorInformation picks its colours from the palette and later writes
// their labels, so the palette has to outlive it.
COLOR::COLOR(std::uint32_t colour) : TagElement(u"COLOR"), m_colour(colour), m_label(LabelOf(*this))
{ }

void COLOR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Label", m_label);
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    TagElement rgb(u"RGB");
    // Red is in the lowest byte: 0x0080FF gives R 255, G 128, B 0.
    rgb.SetAttribute(u"R", Decimal(m_colour & 0xFF));
    rgb.SetAttribute(u"G", Decimal((m_colour >> 8) & 0xFF));
    rgb.SetAttribute(u"B", Decimal((m_colour >> 16) & 0xFF));
    rgb.MakeTag(document, element);
}

ColorInformation::ColorInformation(const char16_t* name, const std::uint32_t* colorSet, PGC_SP_PLT& palette)
    : TagElement(name)
{
    // The set holds eight numbers, a palette colour and a contrast for each part in turn: part 2
    // reads entries 4 and 5.
    for (int part = 0; part < 4; ++part) m_colors[part] = &palette.GetCOLOR(colorSet[2 * part]);
    for (int part = 0; part < 4; ++part) m_contrasts[part] = static_cast<std::int32_t>(colorSet[2 * part + 1]);
}

void ColorInformation::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    static const char16_t* const parts[4] = {u"BACKGROUND", u"PATTERN", u"EMPHASIS-1", u"EMPHASIS-2"};
    for (int part = 0; part < 4; ++part) {
        TagElement child(parts[part]);
        child.SetAttribute(u"Color", m_colors[part]->GetLabel());
        child.SetAttribute(u"Contrast", Decimal(m_contrasts[part]));
        child.MakeTag(document, element);
    }
}

} // namespace Varnis::Dvdml
