/*
 * Builds the information record of a title set and fills in the counts, offsets and sector
 * addresses that tie its tables together. Constructors register the fields with Add in file order,
 * and the position checks in OnAdvance and GetPosition depend on that order. When a count field is
 * reached, OnAdvance sizes the arrays it governs. The ComputeAddresses methods then turn sizes
 * into byte offsets inside a table or, in CVTSI, into sector numbers. Array lengths therefore have
 * to be final before addresses are computed, and addresses before the image is written.
 */
#include "IfoTitleSet.h"
#include "Base/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Base/DvdNumbers.h"

namespace Orbisant {

namespace {
constexpr std::uint32_t SECTOR = Discaro::Dvd::SECTOR_SIZE;
} // namespace

void CTitleSetAttributes::CopyValues(CTitleSetAttributes& from)
{
    // Fields are paired by position. Both lists come from the same ForEach, so they have equal
    // length and matching types at each index.
    std::vector<CDvdDataField*> mine, theirs;
    ForEach([&](CDvdDataField& f) { mine.push_back(&f); });
    from.ForEach([&](CDvdDataField& f) { theirs.push_back(&f); });
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (dynamic_cast<CDvdReservedField*>(mine[i]) == nullptr) mine[i]->CopyValue(*theirs[i]);
}

CVTSI_MAT::CVTSI_MAT() : CDvdCollection(u"VTSI_MAT")
{
    VERN.Bytes().SetShort(0x0011);
    VERN.MarkImplicit();
    Add(VTS_ID);
    Add(VTS_EA);
    Add(reserved12);
    Add(VTSI_EA);
    Add(VERN);
    Add(VTS_CAT);
    Add(reserved90);
    Add(VTSI_MAT_EA);
    Add(reserved60);
    Add(VTSM_VOBS_SA);
    Add(VTSTT_VOBS_SA);
    Add(VTS_PTT_SRPT_SA);
    Add(VTS_PGCIT_SA);
    Add(VTSM_PGCI_UT_SA);
    Add(VTS_TMAPT_SA);
    Add(VTSM_C_ADT_SA);
    Add(VTSM_VOBU_ADMAP_SA);
    Add(VTS_C_ADT_SA);
    Add(VTS_VOBU_ADMAP_SA);
    Add(reserved24);
    // The attribute block is a plain struct and not a collection, so its fields are added one by
    // one as direct children of this table.
    attributes.ForEach([this](CDvdBase& f) { Add(f); });
    Add(reserved1024);
    SetSectorAligned();
    VTS_ID.SetDefaultText(u"DVDVIDEO-VTS");
}

// ---------------------------------------------------------------------------

CPTT_SRP::CPTT_SRP() : CDvdCollection(u"PTT_SRP")
{
    Add(PGCN);
    Add(reserved);
    Add(PGN);
}

CTTU::CTTU() : CDvdCollection(u"TTU")
{
    Add(pointers);
}

CVTS_PTT_SRPT::CVTS_PTT_SRPT() : CDvdCollection(u"VTS_PTT_SRPT")
{
    Add(VTS_TTU_Ns);
    Add(reserved);
    Add(VTS_PTT_SRPT_EA);
    Add(unitStarts);
    Add(units);
    SetSectorAligned();
}

// Index 0 is VTS_TTU_Ns. Both arrays get the same length because ComputeAddresses uses one index
// for a start and its unit.
void CVTS_PTT_SRPT::OnAdvance()
{
    if (m_current != 0) return;
    const int n = static_cast<int>(VTS_TTU_Ns.GetValue());
    unitStarts.SetArrayLength(n);
    units.SetArrayLength(n);
    VTS_TTU_Ns.SetValue(n);
}

void CVTS_PTT_SRPT::ComputeAddresses()
{
    // The end address is the offset of the last content byte, before the padding to a whole
    // sector.
    VTS_PTT_SRPT_EA.SetLong(GetContentSize() - 1);
    // Offsets count from the table's first byte: 8 header bytes, then 4 per start. Two units of
    // five 4-byte pointers each start at 16 and 36.
    std::uint32_t offset = 8 + 4 * static_cast<std::uint32_t>(unitStarts.GetCount());
    for (int i = 0; i < unitStarts.GetCount(); ++i) {
        unitStarts.GetAt(i).SetLong(offset);
        offset += units.GetAt(i).GetSize();
    }
}

// ---------------------------------------------------------------------------

CPgciSearchPointer::CPgciSearchPointer(const char16_t* name, const char16_t* categoryName, const char16_t* startName)
    : CDvdCollection(name), category(categoryName, 4), start(startName)
{
    Add(category);
    Add(start);
}

void ResolvePgciPointers(CDvdArrayCollectionBase& pointers, CDvdArrayCollectionBase& chains,
                         CDvdAddressField& endAddress)
{
    const int m = chains.GetCount();
    // The extra element holds the offset just past the last chain, from which the end address is
    // taken. With 3 pointers and chains of 300 and 200 bytes the values are 32, 332 and 532, so a
    // hint of 2 resolves to 332 and the end address is 531.
    std::vector<std::uint32_t> start(static_cast<std::size_t>(m) + 1);
    start[0] = 8 + 8 * static_cast<std::uint32_t>(pointers.GetCount());
    for (int i = 0; i < m; ++i) start[i + 1] = start[i] + chains.GetChild(static_cast<std::size_t>(i))->GetSize();
    for (int j = 0; j < pointers.GetCount(); ++j) {
        // The cast is unchecked: the elements of the array passed in must derive from
        // CPgciSearchPointer.
        auto* pointer = static_cast<CPgciSearchPointer*>(pointers.GetChild(static_cast<std::size_t>(j)));
        // A pointer without a chain number, or naming a chain that is not
        // there, has no start to take.
        const std::int32_t k = pointer->start.GetHint();
        // Hints are 1-based. Several pointers may name the same chain, and they may name chains in
        // any order.
        if (!pointer->start.HasHint() || k < 1 || k > m) throw CMuxerException(Err::HintOutOfBounds);
        pointer->start.SetLong(start[static_cast<std::size_t>(k - 1)]);
    }
    endAddress.SetLong(start[static_cast<std::size_t>(m)] - 1);
}

CVTS_PGCIT::CVTS_PGCIT() : CDvdCollection(u"VTS_PGCIT")
{
    Add(VTS_PGCI_SRP_Ns);
    Add(reserved);
    Add(VTS_PGCIT_EA);
    Add(pointers);
    Add(chains);
    SetSectorAligned();
}

// Sizes the pointers alone, since the number of chains may differ from the number of pointers. The
// count is then set to the length the array reports.
void CVTS_PGCIT::OnAdvance()
{
    if (m_current != 0) return;
    pointers.SetArrayLength(static_cast<int>(VTS_PGCI_SRP_Ns.GetValue()));
    VTS_PGCI_SRP_Ns.SetValue(pointers.GetCount());
}

void CVTS_PGCIT::ComputeAddresses()
{
    ResolvePgciPointers(pointers, chains, VTS_PGCIT_EA);
}

CVTSM_LU_SRP::CVTSM_LU_SRP() : CDvdCollection(u"VTSM_LU_SRP")
{
    Add(VTSM_LCD);
    Add(reserved);
    Add(VTSM_EXST);
    Add(VTSM_LU_SA);
}

// ---------------------------------------------------------------------------

CCellPiece::CCellPiece(const char16_t* name, const char16_t* vob, const char16_t* cell, const char16_t* sa,
                       const char16_t* ea)
    : CDvdCollection(name), vobNumber(vob), cellNumber(cell), start(sa), end(ea)
{
    Add(vobNumber);
    Add(cellNumber);
    Add(reserved);
    Add(start);
    Add(end);
}

// ---------------------------------------------------------------------------

void CMAP_EN::SetEntry(std::uint32_t value, bool discontinuity)
{
    // SetLong replaces all 32 bits, so the flag has to be set after it. Bit 31 of value is
    // overwritten by the flag: value 1 with a discontinuity becomes 0x80000001.
    m_bytes.SetLong(value);
    m_bytes.SetWordBit(31, discontinuity);
    // The given mark keeps CVTS_TMAP::ComputeAddresses from replacing this entry with its default.
    m_state.MarkGiven();
}

CVTS_TMAP::CVTS_TMAP() : CDvdCollection(u"VTS_TMAP")
{
    Add(TMU);
    Add(reserved);
    Add(MAP_EN_Ns);
    Add(entries);
}

void CVTS_TMAP::SetEntryCount(int m)
{
    entries.SetArrayLength(m);
    MAP_EN_Ns.SetValue(m);
}

void CVTS_TMAP::OnAdvance()
{
    // Index 2 is MAP_EN_Ns, which follows TMU and the reserved byte.
    if (m_current == 2) SetEntryCount(static_cast<int>(MAP_EN_Ns.GetValue()));
}

void CVTS_TMAP::ComputeAddresses()
{
    // Real entries come from the multiplexer; one it never filled still
    // gets a well-formed value.
    for (int i = 0; i < entries.GetCount(); ++i) {
        CMAP_EN& e = entries.GetAt(i);
        if (!e.State().given) e.SetEntry(1, false);
    }
}

CVTS_TMAPT::CVTS_TMAPT() : CDvdCollection(u"VTS_TMAPT")
{
    Add(VTS_TMAP_Ns);
    Add(reserved);
    Add(VTS_TMAPT_EA);
    Add(starts);
    Add(maps);
    SetSectorAligned();
}

// Keeps starts and maps equally long, as ComputeAddresses reads both with one index.
void CVTS_TMAPT::SetMapCount(int n)
{
    maps.SetArrayLength(n);
    starts.SetArrayLength(n);
    VTS_TMAP_Ns.SetValue(n);
}

void CVTS_TMAPT::OnAdvance()
{
    if (m_current == 0) SetMapCount(static_cast<int>(VTS_TMAP_Ns.GetValue()));
}

void CVTS_TMAPT::ComputeAddresses()
{
    // The header takes 8 bytes and each start 4. Two maps with 10 and 20 entries occupy 44 and 84
    // bytes, so they start at 16 and 60 and the end address is 143.
    std::uint32_t offset = 4 * static_cast<std::uint32_t>(starts.GetCount()) + 8;
    for (int i = 0; i < starts.GetCount(); ++i) {
        starts.GetAt(i).SetLong(offset);
        offset += maps.GetAt(i).GetSize();
    }
    VTS_TMAPT_EA.SetLong(offset - 1);
}

// ---------------------------------------------------------------------------

CVTSI::CVTSI() : CDvdCollection(u"VTSI")
{
    // The nine IFO tables must come first and the two VOB sets last, at indices 9 and 10.
    // IFO_CHILDREN cuts the list there, and OnAdvance and GetPosition use these indices as
    // literals.
    Add(VTSI_MAT);
    Add(VTS_PTT_SRPT);
    Add(VTS_PGCIT);
    Add(menuPgciUnits);
    Add(timeMaps);
    Add(menuCellAddresses);
    Add(menuVobuMap);
    Add(VTS_C_ADT);
    Add(VTS_VOBU_ADMAP);
    Add(menuVobs);
    Add(VTSTT_VOBS);
    SetOwner(this);
}

// Counts the IFO tables without the VOB sets. Write stops at the same child, so the size agrees
// with what is written.
std::uint32_t CVTSI::GetSize()
{
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i) size += m_children[i]->GetSize();
    return size;
}

void CVTSI::Write(std::uint8_t*& cursor)
{
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i) m_children[i]->Write(cursor);
}

bool CVTSI::IsComplete()
{
    for (std::size_t i = 0; i < IFO_CHILDREN; ++i)
        if (!m_children[i]->IsComplete()) return false;
    return true;
}

void CVTSI::OnAdvance()
{
    // Declaring the menu cell address table brings the other menu tables
    // and the menu VOB set with it.
    if (m_current != 5 || menuCellAddresses.GetCount() != 1) return;
    menuVobs.SetArrayLength(1);
    menuPgciUnits.SetArrayLength(1);
    menuCellAddresses.SetArrayLength(1);
    menuVobuMap.SetArrayLength(1);
}

// For the two program chain tables the domain is set here and the nested table supplies the kind.
// Positions outside the four cases set both outputs to 255 and then throw.
void CVTSI::GetPosition(std::uint16_t& domain, std::uint16_t& kind)
{
    switch (m_current) {
    case 2:
        domain = 4;
        VTS_PGCIT.GetPosition(domain, kind);
        return;
    case 3:
        domain = 2;
        menuPgciUnits.GetPosition(domain, kind);
        return;
    case 9:
        domain = 2;
        kind = 8;
        return;
    case 10:
        domain = 4;
        kind = 8;
        return;
    default: domain = kind = 255; throw CMuxerException(Err::InvalidPosition);
    }
}

void CVTSI::ComputeAddresses()
{
    // Gives an optional table the next free sector and moves s past it. An absent table gets
    // address 0 and takes no space.
    auto place = [](CDvdArrayCollectionBase& wrapper, CDvdAddressField& start, std::uint32_t& s) {
        if (wrapper.GetCount() == 1) {
            start.SetLong(s);
            s += wrapper.GetChild(0)->GetSize() / SECTOR;
        } else {
            start.SetLong(0);
        }
    };
    CVTSI_MAT& mat = VTSI_MAT;
    mat.VTSI_MAT_EA.SetLong(mat.GetContentSize() - 1);
    // From here s is the next free sector, counted from the start of the set. The divisions are
    // exact because each table is sector-aligned. If VTSI_MAT takes 2 sectors and VTS_PTT_SRPT 1,
    // they give VTS_PTT_SRPT_SA 2 and VTS_PGCIT_SA 3.
    std::uint32_t s = mat.GetSize() / SECTOR;
    mat.VTS_PTT_SRPT_SA.SetLong(s);
    s += VTS_PTT_SRPT.GetSize() / SECTOR;
    mat.VTS_PGCIT_SA.SetLong(s);
    s += VTS_PGCIT.GetSize() / SECTOR;
    place(menuPgciUnits, mat.VTSM_PGCI_UT_SA, s);
    place(timeMaps, mat.VTS_TMAPT_SA, s);
    place(menuCellAddresses, mat.VTSM_C_ADT_SA, s);
    place(menuVobuMap, mat.VTSM_VOBU_ADMAP_SA, s);
    mat.VTS_C_ADT_SA.SetLong(s);
    s += VTS_C_ADT.GetSize() / SECTOR;
    mat.VTS_VOBU_ADMAP_SA.SetLong(s);
    s += VTS_VOBU_ADMAP.GetSize() / SECTOR;
    const std::uint32_t ifoSectors = s;
    mat.VTSI_EA.SetLong(ifoSectors - 1);
    const std::uint32_t menuSectors = GetMenuVobsSectors();
    mat.VTSM_VOBS_SA.SetLong(menuVobs.GetCount() == 1 ? ifoSectors : 0);
    mat.VTSTT_VOBS_SA.SetLong(ifoSectors + menuSectors);
    const std::uint32_t titleSectors = VTSTT_VOBS.LastSectorField.GetLong() + 1;
    // The IFO sectors count twice, for the image and its backup. With 10 IFO, 100 menu and 1000
    // title sectors, the menu set starts at 10, the title set at 110, and the last sector is 1119.
    mat.VTS_EA.SetLong(2 * ifoSectors + menuSectors + titleSectors - 1);
}

std::uint32_t CVTSI::GetMenuVobsSectors()
{
    // LastSectorField is zero-based, hence the added 1.
    return menuVobs.GetCount() == 1 ? menuVobs.GetAt(0).LastSectorField.GetLong() + 1 : 0;
}

std::uint32_t CVTSI::GetSetSectorCount()
{
    const std::uint32_t ifoSectors = GetSize() / SECTOR;
    // The same sum as VTS_EA plus 1; a change to one must be made to both.
    return 2 * ifoSectors + GetMenuVobsSectors() + VTSTT_VOBS.LastSectorField.GetLong() + 1;
}

std::vector<std::uint8_t> CVTSI::MakeIfoImage()
{
    return WriteImage(*this);
}

void CVTSI::WriteIfoFile(const std::string& path)
{
    // The image is built before the file is opened, so an exception while building it leaves the
    // file at path untouched.
    WriteImageFile(path, MakeIfoImage());
}

void WriteImageFile(const std::string& path, const std::vector<std::uint8_t>& image)
{
    const int fd = Discaro::OpenNewFile(path);
    if (fd < 0) throw CMuxerException(Err::CreateFile);
    std::size_t done = 0;
    while (done < image.size()) {
        // write may accept fewer bytes than asked, so each pass resumes at done. An interrupted
        // call is retried; another error or a zero result ends the loop.
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Checked after close, so the descriptor is released before the exception leaves.
    if (done < image.size()) throw CMuxerException(Err::WriteFile);
}

} // namespace Orbisant
