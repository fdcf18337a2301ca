/*
 * Registers the highlight fields as a tree in the byte order of the record: 22 bytes of general
 * information, 24 of colours and 36 buttons of 18 bytes make 694. Times are first held as hints,
 * and ApplyTimeOffset later turns them into stored bytes.
 */
#include "MuxHighlight.h"

namespace Orbisant {

void CHliTimeField::SetHint(std::int32_t hint)
{
    m_time = hint;
    m_hasTime = true;
}

bool CHliTimeField::IsComplete()
{
    return m_hasTime && CDvdDataField::IsComplete();
}

void CHliTimeField::Apply(std::int32_t start, bool openEnd)
{
    if (!m_hasTime) return;
    SetLong(openEnd ? 0xFFFFFFFFu : static_cast<std::uint32_t>(start + m_time));
}

CHL_GI::CHL_GI() : CDvdCollection(u"HL_GI")
{
    Add(HLI_SS);
    Add(HLI_S_PTM);
    Add(HLI_E_PTM);
    Add(BTN_SL_E_PTM);
    Add(BTN_MD);
    Add(BTN_OFN);
    Add(BTN_Ns);
    Add(NSL_BTN_Ns);
    Add(reserved);
    Add(FOSI_BTNN);
    Add(FOAC_BTNN);
}

CBTN_COLI::CBTN_COLI() : CDvdCollection(u"BTN_COLI")
{
    Add(SL_COLI);
    Add(AC_COLI);
}

CBTN_COLIT::CBTN_COLIT() : CDvdCollection(u"BTN_COLIT")
{
    AddAll(colours);
}

CBTNI::CBTNI() : CDvdCollection(u"BTNI")
{
    Add(BTN_POSI);
    Add(AJBTN_POSI);
    Add(BTN_CMD);
}

CBTNIT::CBTNIT() : CDvdCollection(u"BTNIT")
{
    AddAll(buttons);
}

CHLI::CHLI() : CDvdCollection(u"HLI")
{
    Add(HL_GI);
    Add(BTN_COLIT);
    Add(BTNIT);
}

CHliTarget::CHliTarget() : CFieldCursor(u"HLI")
{
    Add(hli);
}

void CHLI::ApplyTimeOffset(std::int32_t offset, std::int32_t end)
{
    HL_GI.HLI_SS.SetValue(1);
    HL_GI.HLI_S_PTM.Apply(offset, false);
    for (CHliTimeField* f : {&HL_GI.HLI_E_PTM, &HL_GI.BTN_SL_E_PTM}) {
        const bool open = f->HasTime() && f->GetTime() == -1;
        // A non-zero end replaces the hinted end: with offset 1000 and end 5000, a hinted field
        // stores 6000. A field without a hint is left alone on either path.
        if (end != 0 && !open) {
            if (f->HasTime()) f->SetLong(static_cast<std::uint32_t>(offset + end));
        } else {
            f->Apply(offset, open);
        }
    }
}

} // namespace Orbisant
