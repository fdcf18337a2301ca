/*
 * Builds the video manager's tables as trees of fields whose order of Add calls is both the walk
 * order and the byte order. While a document is walked, the OnAdvance methods read a count field
 * and size the arrays that follow it, so these exist before the walk reaches them. Once the
 * contents are known, the ComputeAddresses methods turn table sizes into start and end addresses.
 * End addresses are inclusive, hence the many "minus one" terms, and a start of 0 stands for an
 * absent table. CDVD joins the video manager to the title sets.
 */
#include "cVMGI.h"

#include "Base/DvdNumbers.h"

namespace Orbisant {

namespace {
constexpr std::uint32_t SECTOR = Discaro::Dvd::SECTOR_SIZE;
constexpr int PVR_ID_BYTES = 32;
constexpr HRESULT TRACE_RESULT = 0x00100000;
} // namespace

// ---------------------------------------------------------------------------

CDvdProviderIdField::CDvdProviderIdField() : CDvdDataField(u"PVR_ID", PVR_ID_BYTES)
{
    SetText(std::u16string(PVR_ID_BYTES, u' '));
}

void CDvdProviderIdField::SetHex(std::u16string_view hex)
{
    std::u16string padded;
    padded.reserve(2 * PVR_ID_BYTES);
    // Missing digits are filled by position, '2' at even and '0' at odd places, so the padding
    // reads as blanks (0x20). "4142" becomes "41422020..." up to 64 digits; digits beyond the 64th
    // are dropped.
    for (std::size_t i = 0; i < 2 * PVR_ID_BYTES; ++i) padded += i < hex.size() ? hex[i] : (i % 2 == 0 ? u'2' : u'0');
    m_bytes.SetHex(padded);
    m_state.MarkGiven();
    std::u16string text = u"Set Hex ";
    text += hex;
    text += u" To DVD Field ";
    text += GetName();
    text += u" : ";
    text += GetInterpretation();
    ReportError(4, 32, ReportText::Of(std::move(text)), u"cVMGI", 132, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                TRACE_RESULT);
}

void CDvdProviderIdField::SetText(std::u16string_view text)
{
    // The limit is 32 characters; a longer text is refused before any byte changes.
    if (text.size() > PVR_ID_BYTES) throw CMuxerException(Err::OutOfRange);
    m_bytes.SetText(text);
    m_state.MarkGiven();
}

CVMGI_MAT::CVMGI_MAT() : CDvdCollection(u"VMGI_MAT")
{
    VERN.Bytes().SetShort(0x0011);
    VERN.MarkImplicit();
    VMG_CAT.MarkImplicit();
    const std::uint8_t volumes[8] = {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) VLMS_ID.Bytes().SetByteAt(i, volumes[i]);
    VLMS_ID.MarkImplicit();
    POS_CD.MarkImplicit();
    // IsOnVtsNs compares the cursor with 8, the place of VTS_Ns in this list counted from 0. A
    // field inserted before it would shift that index as well as every later byte offset.
    for (CDvdBase* f : std::initializer_list<CDvdBase*>{
             &VMG_ID,        &VMG_EA,        &reserved12,         &VMGI_EA,     &VERN,
             &VMG_CAT,       &VLMS_ID,       &reserved16,         &VTS_Ns,      &PVR_ID,
             &POS_CD,        &reserved24,    &VMGI_MAT_EA,        &FP_PGCI_SA,  &reserved56a,
             &VMG_VOBS_SA,   &TT_SRPT_SA,    &VMGM_PGCI_UT_SA,    &PTL_MAIT_SA, &VTS_ATRT_SA,
             &TXTDT_MG_SA,   &VMGM_C_ADT_SA, &VMGM_VOBU_ADMAP_SA, &reserved32,  &VMGM_V_ATR,
             &VMGM_AST_Ns,   &VMGM_AST_ATR,  &reserved56b,        &reserved16b, &VMGM_SPST_Ns,
             &VMGM_SPST_ATR, &reserved676,   &firstPlay})
        Add(*f);
    SetSectorAligned();
    VMG_ID.SetDefaultText(u"DVDVIDEO-VMG");
}

void CVMGI_MAT::ComputeAddresses()
{
    VMGI_MAT_EA.SetLong(GetContentSize() - 1);
    // The first-play chain is the last child and begins at byte 1024, after the fixed fields. This
    // address is in bytes, while TT_SRPT_SA below is in sectors.
    FP_PGCI_SA.SetLong(firstPlay.IsPresent() ? 1024 : 0);
    // The title search pointers follow this table directly, so its size in sectors is where they
    // start.
    TT_SRPT_SA.SetLong(GetSize() / SECTOR);
}

// ---------------------------------------------------------------------------

CTT_SRP::CTT_SRP() : CDvdCollection(u"TT_SRP")
{
    AGL_Ns.Bytes().SetByte(1);
    AGL_Ns.MarkImplicit();
    TT_PTL_ID_FLD.MarkImplicit();
    Add(TT_PB_TY);
    Add(AGL_Ns);
    Add(PTT_Ns);
    Add(TT_PTL_ID_FLD);
    Add(VTSN);
    Add(VTS_TTN);
    Add(VTS_SA);
}

CTT_SRPT::CTT_SRPT() : CDvdCollection(u"TT_SRPT")
{
    Add(TT_SRP_Ns);
    Add(reserved);
    Add(TT_SRPT_EA);
    Add(pointers);
    SetSectorAligned();
}

// The end address is 8 bytes of header plus 12 for each title, less one: three titles give 12 * 3
// + 7 = 43.
void CTT_SRPT::SetTitleCount(int n)
{
    pointers.SetArrayLength(n);
    TT_SRP_Ns.SetValue(n);
    TT_SRPT_EA.SetLong(static_cast<std::uint32_t>(12 * n + 7));
}

void CTT_SRPT::OnAdvance()
{
    // Index 0 is TT_SRP_Ns, so the pointers are sized from the count just entered, before the walk
    // comes to them.
    if (m_current == 0) SetTitleCount(static_cast<int>(TT_SRP_Ns.GetValue()));
}

// ---------------------------------------------------------------------------

CVMGM_LU_SRP::CVMGM_LU_SRP() : CDvdCollection(u"VMGM_LU_SRP")
{
    Add(VMGM_LCD);
    Add(reserved);
    Add(VMGM_EXST);
    Add(VMGM_LU_SA);
}

// ---------------------------------------------------------------------------

CPTL_LVLI::CPTL_LVLI() : CDvdCollection(u"PTL_LVLI")
{
    Add(PTL_ID_FLD_VMG);
    Add(titleSets);
}

CPTL_MAI::CPTL_MAI() : CDvdCollection(u"PTL_MAI")
{
    AddAll(levels);
}

CPTL_MAI_SRP::CPTL_MAI_SRP() : CDvdCollection(u"PTL_MAI_SRP")
{
    Add(CTY_CD);
    Add(reservedA);
    Add(PTL_MAI_SA);
    Add(reservedB);
}

CPTL_MAIT::CPTL_MAIT() : CDvdCollection(u"PTL_MAIT")
{
    Add(CTY_Ns);
    Add(VTS_Ns);
    Add(PTL_MAIT_EA);
    Add(pointers);
    Add(countries);
    SetSectorAligned();
}

void CPTL_MAIT::OnAdvance()
{
    if (m_current != 0) return;
    // The number of title sets is the disc's, not a second reading of the
    // country count.
    const auto* vmgi = dynamic_cast<const CVMGI*>(m_parent);
    // Without a CVMGI as parent the count is 0, which SetCounts refuses with OutOfRange;
    // CPtlMaitArray therefore sets the parent when it creates the table.
    const int titleSets = vmgi != nullptr ? vmgi->VMGI_MAT.VTS_Ns.GetLow7Bits() : 0;
    SetCounts(static_cast<int>(CTY_Ns.GetValue()), titleSets);
}

void CPTL_MAIT::SetCounts(int c, int t)
{
    pointers.SetArrayLength(c);
    countries.SetArrayLength(c);
    CTY_Ns.SetValue(c);
    if (t < 1 || t > 99) throw CMuxerException(Err::OutOfRange);
    VTS_Ns.SetLow7Bits(t);
    for (int i = 0; i < c; ++i)
        for (CPTL_LVLI& level : countries.GetAt(i).levels) level.SetTitleSetCount(t);
    // A country has 8 levels, each a two-byte word for the video manager and one for every title
    // set, which makes 16 * (t + 1) bytes. Two countries and three title sets give 64 bytes a
    // country and a head of 24, so the starts are 24 and 88 and the end address is 151.
    const auto perCountry = static_cast<std::uint32_t>(16 * (t + 1));
    // The head is 8 bytes of counts and end address plus 8 for each pointer. The last country has
    // the highest start, so testing it covers the others: with 99 title sets, 41 countries reach
    // 64336 and fit, while 42 reach 65944 and are refused.
    const auto head = static_cast<std::uint32_t>(8 * c + 8);
    // A start that does not fit its two bytes would point into another
    // country's levels.
    if (perCountry * static_cast<std::uint32_t>(c - 1) + head > 0xFFFF) throw CMuxerException(Err::OutOfRange);
    for (int i = 0; i < c; ++i)
        pointers.GetAt(i).PTL_MAI_SA.SetAddress(
            static_cast<std::uint16_t>(perCountry * static_cast<std::uint32_t>(i) + head));
    PTL_MAIT_EA.SetLong(perCountry * static_cast<std::uint32_t>(c) + head - 1);
}

void CPtlMaitArray::CreateElements(std::int32_t n)
{
    // The elements must exist before they can be given their parent, which CPTL_MAIT::OnAdvance
    // reads to find the number of title sets.
    CDvdArrayCollection<CPTL_MAIT>::CreateElements(n);
    for (int i = 0; i < n; ++i) GetAt(i).SetParent(m_vmgi);
}

// ---------------------------------------------------------------------------

CVTS_ATRI::CVTS_ATRI() : CDvdCollection(u"VTS_ATRI")
{
    attributes.ForEach([this](CDvdBase& f) { Add(f); });
}

CVTS_ATR::CVTS_ATR() : CDvdCollection(u"VTS_ATR")
{
    // An entry takes 776 bytes, so its last byte is 775; SetTitleSetCount below relies on the same
    // size.
    VTS_ATR_EA.SetLong(775);
    Add(VTS_ATR_EA);
    Add(VTS_CAT);
    Add(VTS_ATRI);
}

CVTS_ATRT::CVTS_ATRT() : CDvdCollection(u"VTS_ATRT")
{
    Add(VTS_Ns);
    Add(reserved);
    Add(VTS_ATRT_EA);
    Add(pointers);
    Add(entries);
    SetSectorAligned();
}

void CVTS_ATRT::OnAdvance()
{
    if (m_current == 0) SetTitleSetCount(VTS_Ns.GetLow7Bits());
}

void CVTS_ATRT::SetTitleSetCount(int n)
{
    pointers.SetArrayLength(n);
    entries.SetArrayLength(n);
    VTS_Ns.SetLow7Bits(n);
    // Each title set adds a 4-byte pointer and a 776-byte entry to the 8-byte header. Two title
    // sets give starts of 16 and 792 and an end address of 1567. A change to the fields of
    // CVTS_ATR must be carried into these constants.
    VTS_ATRT_EA.SetLong(static_cast<std::uint32_t>(780 * n + 7));
    for (int i = 0; i < n; ++i) pointers.GetAt(i).VTS_ATR_SA.SetLong(static_cast<std::uint32_t>(776 * i + 4 * n + 8));
}

// ---------------------------------------------------------------------------

CVMGI::CVMGI() : CDvdCollection(u"VMGI")
{
    // The first eight children make up the IFO image, and the menu VOBs must stay ninth, outside
    // IFO_CHILDREN. OnAdvance and GetPosition also use these positions as plain numbers.
    Add(VMGI_MAT);
    Add(TT_SRPT);
    Add(menuPgciUnits);
    Add(parental);
    Add(VTS_ATRT);
    Add(textData);
    Add(menuCellAddresses);
    Add(menuVobuMaps);
    Add(menuVobs);
    SetOwner(this);
}

std::uint32_t CVMGI::GetSize()
{
    // The menu VOBs are left out here, as in Write and IsComplete, because they lie beside the
    // image and not in it.
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i) size += m_children[i]->GetSize();
    return size;
}

void CVMGI::Write(std::uint8_t*& cursor)
{
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i) m_children[i]->Write(cursor);
}

bool CVMGI::IsComplete()
{
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i)
        if (!m_children[i]->IsComplete()) return false;
    return true;
}

void CVMGI::OnAdvance()
{
    // A declared menu cell address table brings the menu VOBs and the menu
    // units, and asks for the VOBU map.
    if (m_current != 6 || menuCellAddresses.GetCount() != 1) return;
    menuVobs.SetArrayLength(1);
    // The menu units come earlier in the walk, so a table already declared is kept and one is made
    // only when there is none.
    if (!menuPgciUnits.IsPresent()) menuPgciUnits.SetArrayLength(1);
    if (!menuVobuMaps.IsPresent()) menuVobuMaps.SetRequired(true);
}

void CVMGI::GetPosition(std::uint16_t& domain, std::uint16_t& kind)
{
    // Only the management table, the menu units and the menu VOBs have a position. The first two
    // pass the call down, so the child can refine the values; elsewhere both become 255 and the
    // call fails.
    switch (m_current) {
    case 0:
        domain = 8;
        VMGI_MAT.GetPosition(domain, kind);
        return;
    case 2:
        domain = 1;
        menuPgciUnits.GetPosition(domain, kind);
        return;
    case 8:
        domain = 1;
        kind = 8;
        return;
    default: domain = kind = 255; throw CMuxerException(Err::InvalidPosition);
    }
}

void CVMGI::ComputeAddresses()
{
    CVMGI_MAT& m = VMGI_MAT;
    // With n sectors in the image, the last is n - 1 and the menu VOBs start at n, right behind
    // it.
    const std::uint32_t n = GetSize() / SECTOR;
    m.VMGI_EA.SetLong(n - 1);
    m.VMG_VOBS_SA.SetLong(menuVobs.IsPresent() ? n : 0);
    // b is the running byte offset of the next table, starting behind the two tables that are
    // always there. The calls below must keep the order of the children, since each present table
    // moves b on for those after it. TT_SRPT_SA is set by CVMGI_MAT::ComputeAddresses.
    std::uint32_t b = VMGI_MAT.GetSize() + TT_SRPT.GetSize();
    auto place = [&b](CDvdArrayCollectionBase& table, CDvdAddressField& start) {
        if (table.IsPresent()) {
            start.SetLong(b / SECTOR);
            b += table.GetSize();
        } else {
            start.SetLong(0);
        }
    };
    place(menuPgciUnits, m.VMGM_PGCI_UT_SA);
    place(parental, m.PTL_MAIT_SA);
    m.VTS_ATRT_SA.SetLong(b / SECTOR);
    b += VTS_ATRT.GetSize();
    place(textData, m.TXTDT_MG_SA);
    place(menuCellAddresses, m.VMGM_C_ADT_SA);
    place(menuVobuMaps, m.VMGM_VOBU_ADMAP_SA);
}

int CVMGI::GetSetSectorCount()
{
    const int a = static_cast<int>(GetSize() / SECTOR);
    int r = a;
    // LastSectorField counts from 0, so one is added to get the number of menu sectors.
    if (menuVobs.GetCount() == 1) r += static_cast<int>(menuVobs.GetAt(0).LastSectorField.GetLong()) + 1;
    // The backup copy never begins in the 32-sector block of the image's
    // last sector.
    if (((a - 1) & ~31) == (r & ~31) && r % 32 != 0) r = (r & ~31) + 32;
    // The backup is as long as the image. An image of 10 sectors without menus would put it at
    // sector 10, in the same block; it moves to 32 and the count is 42. With menu VOBs ending at
    // their sector 99 it starts at 110 and the count is 120.
    return r + a;
}

int CVMGI::GetFirstTitleSetSector()
{
    const int r = GetSetSectorCount();
    // Rounds up to a multiple of 32: 42 becomes 64, and 64 stays.
    return r % 32 == 0 ? r : (r & ~31) + 32;
}

void CVMGI::WriteIfoFile(const std::string& path)
{
    WriteImageFile(path, WriteImage(*this));
}

// ---------------------------------------------------------------------------

CDVD::CDVD() : CFieldCursor(u"DVD")
{
    Add(VMGI);
    Add(titleSets);
    titleSets.SetRequired(true);
    Restart();
}

void CDVD::OnAdvance()
{
    // All three tests are needed to catch the one moment when the walk is on VTS_Ns inside the
    // management table. The title sets are the next child of the root, so they are sized well
    // before the walk gets there.
    if (m_current == 0 && VMGI.IsOnVmgiMat() && VMGI.VMGI_MAT.IsOnVtsNs())
        titleSets.SetArrayLength(VMGI.VMGI_MAT.VTS_Ns.GetLow7Bits());
}

void CDVD::Write(std::uint8_t*&)
{
    // The root has no byte image of its own, so any call is an error.
    throw CMuxerException(Err::NeverCalled);
}

} // namespace Orbisant
