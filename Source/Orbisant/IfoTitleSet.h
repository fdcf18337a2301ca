#pragma once
// The title-set information (VTSI): the management table, the part-of-title
// search pointers, the program chain tables, the optional menu tables and
// time map table, the cell address tables, the VOBU address maps and the two
// VOB sets. Each IFO table pads itself to whole sectors; the record adds the
// tables' sector counts up into the start addresses of VTSI_MAT.
#include "Base/DvdNumbers.h"
#include "IfoProgramChain.h"
#include "IfoVobContent.h"

namespace Orbisant {

struct CVTS_AST_ATR : CAudioAttributeField {
    CVTS_AST_ATR() : CAudioAttributeField(u"VTS_AST_ATR", false) { }
};
struct CVTS_SPST_ATR : CSubpictureAttributeField {
    CVTS_SPST_ATR() : CSubpictureAttributeField(u"VTS_SPST_ATR") { }
};
struct CVTS_MU_AST_ATR : CDvdDataField {
    CVTS_MU_AST_ATR() : CDvdDataField(u"VTS_MU_AST_ATR", 24) { MarkImplicit(); }
};

// The attribute block of a title set (768 bytes), the same in VTSI_MAT and
// in the video manager's title-set attribute table.
struct ORBISANT_API CTitleSetAttributes {
    CVideoAttributeField VTSM_V_ATR{u"VTSM_V_ATR"};
    CDvdWordField VTSM_AST_Ns{u"VTSM_AST_Ns", 0, 1};
    CAudioAttributeField VTSM_AST_ATR{u"VTSM_AST_ATR", true};
    CDvdReservedField reserved56{56};
    CDvdReservedField reserved16a{16};
    CDvdWordField VTSM_SPST_Ns{u"VTSM_SPST_Ns", 0, 1};
    CSubpictureAttributeField VTSM_SPST_ATR{u"VTSM_SPST_ATR"};
    CDvdReservedField reserved164{164};
    CVideoAttributeField VTS_V_ATR{u"VTS_V_ATR"};
    CDvdWordField VTS_AST_Ns{u"VTS_AST_Ns", 0, 8};
    CVTS_AST_ATR VTS_AST_ATR[8];
    CDvdReservedField reserved16b{16};
    CDvdWordField VTS_SPST_Ns{u"VTS_SPST_Ns", 0, 32};
    CVTS_SPST_ATR VTS_SPST_ATR[32];
    CDvdReservedField reserved2{2};
    CVTS_MU_AST_ATR VTS_MU_AST_ATR[8];
    CDvdReservedField reserved40{40};

    // Every member in file order.
    template <class F>
    void ForEach(F f)
    {
        f(VTSM_V_ATR), f(VTSM_AST_Ns), f(VTSM_AST_ATR), f(reserved56), f(reserved16a), f(VTSM_SPST_Ns),
            f(VTSM_SPST_ATR), f(reserved164), f(VTS_V_ATR), f(VTS_AST_Ns);
        for (auto& a : VTS_AST_ATR) f(a);
        f(reserved16b), f(VTS_SPST_Ns);
        for (auto& a : VTS_SPST_ATR) f(a);
        f(reserved2);
        for (auto& a : VTS_MU_AST_ATR) f(a);
        f(reserved40);
    }
    // Copies every field that is not reserved, setting its given flag.
    void CopyValues(CTitleSetAttributes& from);
};

class ORBISANT_API CVTSI_MAT : public CDvdCollection {
public:
    CVTSI_MAT();
    CDvdTextField VTS_ID{u"VTS_ID"};
    CDvdAddressField VTS_EA{u"VTS_EA"};
    CDvdReservedField reserved12{12};
    CDvdAddressField VTSI_EA{u"VTSI_EA"};
    CDvdDataField VERN{u"VERN", 2};
    CVtsCategoryField VTS_CAT;
    CDvdReservedField reserved90{90};
    CDvdAddressField VTSI_MAT_EA{u"VTSI_MAT_EA"};
    CDvdReservedField reserved60{60};
    CDvdAddressField VTSM_VOBS_SA{u"VTSM_VOBS_SA"};
    CDvdAddressField VTSTT_VOBS_SA{u"VTSTT_VOBS_SA"};
    CDvdAddressField VTS_PTT_SRPT_SA{u"VTS_PTT_SRPT_SA"};
    CDvdAddressField VTS_PGCIT_SA{u"VTS_PGCIT_SA"};
    CDvdAddressField VTSM_PGCI_UT_SA{u"VTSM_PGCI_UT_SA"};
    CDvdAddressField VTS_TMAPT_SA{u"VTS_TMAPT_SA"};
    CDvdAddressField VTSM_C_ADT_SA{u"VTSM_C_ADT_SA"};
    CDvdAddressField VTSM_VOBU_ADMAP_SA{u"VTSM_VOBU_ADMAP_SA"};
    CDvdAddressField VTS_C_ADT_SA{u"VTS_C_ADT_SA"};
    CDvdAddressField VTS_VOBU_ADMAP_SA{u"VTS_VOBU_ADMAP_SA"};
    CDvdReservedField reserved24{24};
    CTitleSetAttributes attributes;
    CDvdReservedField reserved1024{1024};
};

// ---- part-of-title search pointers

class ORBISANT_API CPTT_SRP : public CDvdCollection {
public:
    CPTT_SRP();
    CDvdWordField PGCN{u"PGCN"};
    CDvdReservedField reserved{1};
    CDvdByteField PGN{u"PGN"};
};

class ORBISANT_API CTTU : public CDvdCollection {
public:
    CTTU();
    CDvdArrayCollection<CPTT_SRP> pointers{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};

struct CTTU_SA : CDvdAddressField {
    CTTU_SA() : CDvdAddressField(u"TTU_SA") { }
};

class ORBISANT_API CVTS_PTT_SRPT : public CDvdCollection {
public:
    CVTS_PTT_SRPT();
    void OnAdvance() override;
    void ComputeAddresses() override;
    CDvdWordField VTS_TTU_Ns{u"VTS_TTU_Ns", 1, 99};
    CDvdReservedField reserved{2};
    CDvdAddressField VTS_PTT_SRPT_EA{u"VTS_PTT_SRPT_EA"};
    CDvdArrayCollection<CTTU_SA> unitStarts{ORBIS_UNKNOWN, 99};
    CDvdArrayCollection<CTTU> units{ORBIS_UNKNOWN, 99};
};

// ---- program chain tables

class ORBISANT_API CPgciSearchPointer : public CDvdCollection {
public:
    CDvdDataField category;
    CDvdHintAddressField start;

protected:
    CPgciSearchPointer(const char16_t* name, const char16_t* categoryName, const char16_t* startName);
};
struct CVTS_PGCI_SRP : CPgciSearchPointer {
    CVTS_PGCI_SRP() : CPgciSearchPointer(u"VTS_PGCI_SRP", u"VTS_PGC_CAT", u"VTS_PGCI_SA") { }
};
struct CVTSM_PGCI_SRP : CPgciSearchPointer {
    CVTSM_PGCI_SRP() : CPgciSearchPointer(u"VTSM_PGCI_SRP", u"VTSM_PGC_CAT", u"VTSM_PGCI_SA") { }
};

// Starts of the program chains behind n search pointers: each pointer gets
// the offset of the chain its hint names (115 for a hint outside 1..m), the
// end address the offset of the last chain's last byte.
ORBISANT_API void ResolvePgciPointers(CDvdArrayCollectionBase& pointers, CDvdArrayCollectionBase& chains,
                                      CDvdAddressField& endAddress);

class ORBISANT_API CVTS_PGCIT : public CDvdCollection {
public:
    CVTS_PGCIT();
    void OnAdvance() override;
    void ComputeAddresses() override;
    CDvdWordField VTS_PGCI_SRP_Ns{u"VTS_PGCI_SRP_Ns"};
    CDvdReservedField reserved{2};
    CDvdAddressField VTS_PGCIT_EA{u"VTS_PGCIT_EA"};
    CDvdArrayCollection<CVTS_PGCI_SRP> pointers{ORBIS_UNKNOWN, ARRAY_BOUND_SEARCH_POINTERS};
    CDvdArrayCollection<CVTS_PGCI> chains{ORBIS_UNKNOWN, ARRAY_BOUND_SEARCH_POINTERS};
};

class ORBISANT_API CVTSM_LU_SRP : public CDvdCollection {
public:
    CVTSM_LU_SRP();
    CDvdDataField VTSM_LCD{u"VTSM_LCD", 2};
    CDvdReservedField reserved{1};
    CDvdDataField VTSM_EXST{u"VTSM_EXST", 1};
    CDvdAddressField VTSM_LU_SA{u"VTSM_LU_SA"};
};

// A menu language unit: the search pointers and program chains of one
// language's menus (VMGM_LU of the video manager, VTSM_LU of a title set).
template <class Pointer, class Chain>
class CMenuLanguageUnit : public CDvdCollection {
public:
    void OnAdvance() override
    {
        if (m_current != 0) return;
        pointers.SetArrayLength(static_cast<int>(count.GetValue()));
        count.SetValue(pointers.GetCount());
    }
    void ComputeAddresses() override { ResolvePgciPointers(pointers, chains, end); }

    CDvdWordField count; // *_PGCI_SRP_Ns
    CDvdReservedField reserved{2};
    CDvdAddressField end; // *_LU_EA
    CDvdArrayCollection<Pointer> pointers{ORBIS_UNKNOWN, ARRAY_BOUND_SEARCH_POINTERS};
    CDvdArrayCollection<Chain> chains{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};

protected:
    CMenuLanguageUnit(const char16_t* name, const char16_t* countName, const char16_t* endName)
        : CDvdCollection(name), count{countName}, end{endName}
    {
        Add(count);
        Add(reserved);
        Add(end);
        Add(pointers);
        Add(chains);
    }
};

// The menu program chain unit table: one search pointer (whose start field
// is Start) and one language unit per menu language.
template <class Pointer, CDvdAddressField Pointer::*Start, class Unit>
class CMenuPgciUnitTable : public CDvdCollection {
public:
    void OnAdvance() override
    {
        if (m_current != 0) return;
        const int n = static_cast<int>(count.GetValue());
        units.SetArrayLength(n);
        pointers.SetArrayLength(n);
        count.SetValue(n);
    }
    void ComputeAddresses() override
    {
        std::uint32_t offset = 8 + 8 * static_cast<std::uint32_t>(units.GetCount());
        for (int i = 0; i < pointers.GetCount(); ++i) {
            (pointers.GetAt(i).*Start).SetLong(offset);
            offset += units.GetAt(i).GetSize();
        }
        end.SetLong(offset - 1);
    }

    CDvdWordField count; // *_LU_Ns
    CDvdReservedField reserved{2};
    CDvdAddressField end; // *_PGCI_UT_EA
    CDvdArrayCollection<Pointer> pointers{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<Unit> units{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};

protected:
    CMenuPgciUnitTable(const char16_t* name, const char16_t* countName, const char16_t* endName)
        : CDvdCollection(name), count{countName}, end{endName}
    {
        Add(count);
        Add(reserved);
        Add(end);
        Add(pointers);
        Add(units);
        SetSectorAligned();
    }
};

struct CVTSM_LU : CMenuLanguageUnit<CVTSM_PGCI_SRP, CVTSM_PGCI> {
    CVTSM_LU() : CMenuLanguageUnit(u"VTSM_LU", u"VTSM_PGCI_SRP_Ns", u"VTSM_LU_EA") { }
};
struct CVTSM_PGCI_UT : CMenuPgciUnitTable<CVTSM_LU_SRP, &CVTSM_LU_SRP::VTSM_LU_SA, CVTSM_LU> {
    CVTSM_PGCI_UT() : CMenuPgciUnitTable(u"VTSM_PGCI_UT", u"VTSM_LU_Ns", u"VTSM_PGCI_UT_EA") { }
};

// ---- cell address tables and VOBU address maps (filled by the multiplexer)

class ORBISANT_API CCellPiece : public CDvdCollection {
public:
    CDvdWordField vobNumber;
    CDvdByteField cellNumber;
    CDvdReservedField reserved{1};
    CDvdAddressField start;
    CDvdAddressField end;

protected:
    CCellPiece(const char16_t* name, const char16_t* vob, const char16_t* cell, const char16_t* sa, const char16_t* ea);
};
struct CVTS_CPI : CCellPiece {
    CVTS_CPI() : CCellPiece(u"VTS_CPI", u"VTS_VOB_IDN", u"VTS_C_IDN", u"VTS_CP_SA", u"VTS_CP_EA") { }
};
struct CVTSM_CPI : CCellPiece {
    CVTSM_CPI() : CCellPiece(u"VTSM_CPI", u"VTSM_VOB_IDN", u"VTSM_C_IDN", u"VTSM_CP_SA", u"VTSM_CP_EA") { }
};

template <class Piece>
class CCellAddressTable : public CDvdCollection {
public:
    CCellAddressTable(const char16_t* name, const char16_t* vobCount, const char16_t* endAddress)
        : CDvdCollection(name), VOB_Ns(vobCount), EA(endAddress)
    {
        Add(VOB_Ns);
        Add(reserved);
        Add(EA);
        Add(pieces);
        SetSectorAligned();
    }
    // The number of cell pieces; the end address is the multiplexer's.
    void SetEntryCount(int n) { pieces.SetArrayLength(n); }
    Piece& Entry(int i) { return pieces.GetAt(i); }

    CDvdWordField VOB_Ns;
    CDvdReservedField reserved{2};
    CDvdAddressField EA;
    CDvdArrayCollection<Piece> pieces{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};
struct CVTS_C_ADT : CCellAddressTable<CVTS_CPI> {
    CVTS_C_ADT() : CCellAddressTable(u"VTS_C_ADT", u"VTS_VOB_Ns", u"VTS_C_ADT_EA") { }
};
struct CVTSM_C_ADT : CCellAddressTable<CVTSM_CPI> {
    CVTSM_C_ADT() : CCellAddressTable(u"VTSM_C_ADT", u"VTSM_VOB_Ns", u"VTSM_C_ADT_EA") { }
};

struct CVTS_VOBU_SA : CDvdAddressField {
    CVTS_VOBU_SA() : CDvdAddressField(u"VTS_VOBU_SA") { }
};
struct CVTSM_VOBU_SA : CDvdAddressField {
    CVTSM_VOBU_SA() : CDvdAddressField(u"VTSM_VOBU_SA") { }
};

template <class Address>
class CVobuAddressMap : public CDvdCollection {
public:
    CVobuAddressMap(const char16_t* name, const char16_t* endAddress) : CDvdCollection(name), EA(endAddress)
    {
        Add(EA);
        Add(addresses);
        SetSectorAligned();
    }
    void SetVobuCount(int n)
    {
        addresses.SetArrayLength(n);
        EA.SetLong(static_cast<std::uint32_t>(4 * addresses.GetCount() + 3));
    }
    Address& Entry(int i) { return addresses.GetAt(i); }

    CDvdAddressField EA;
    CDvdArrayCollection<Address> addresses{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};
struct CVTS_VOBU_ADMAP : CVobuAddressMap<CVTS_VOBU_SA> {
    CVTS_VOBU_ADMAP() : CVobuAddressMap(u"VTS_VOBU_ADMAP", u"VTS_VOBU_ADMAP_EA") { }
};
struct CVTSM_VOBU_ADMAP : CVobuAddressMap<CVTSM_VOBU_SA> {
    CVTSM_VOBU_ADMAP() : CVobuAddressMap(u"VTSM_VOBU_ADMAP", u"VTSM_VOBU_ADMAP_EA") { }
};

// ---- time map table

// One map entry; bit 31 is the discontinuity flag.
class ORBISANT_API CMAP_EN : public CDvdDataField {
public:
    CMAP_EN() : CDvdDataField(u"MAP_EN", 4) { }
    void SetEntry(std::uint32_t value, bool discontinuity);
};

class ORBISANT_API CVTS_TMAP : public CDvdCollection {
public:
    CVTS_TMAP();
    void OnAdvance() override;
    // Entries the multiplexer left unfilled get 00 00 00 01.
    void ComputeAddresses() override;
    void SetEntryCount(int m);
    CDvdByteField TMU{u"TMU"};
    CDvdReservedField reserved{1};
    CDvdWordField MAP_EN_Ns{u"MAP_EN_Ns", 0, Discaro::Dvd::MAX_TIME_MAP_ENTRIES};
    CDvdArrayCollection<CMAP_EN> entries{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};

struct CVTS_TMAP_SA : CDvdAddressField {
    CVTS_TMAP_SA() : CDvdAddressField(u"VTS_TMAP_SA") { }
};

class ORBISANT_API CVTS_TMAPT : public CDvdCollection {
public:
    CVTS_TMAPT();
    void OnAdvance() override;
    void ComputeAddresses() override;
    void SetMapCount(int n);
    CDvdWordField VTS_TMAP_Ns{u"VTS_TMAP_Ns"};
    CDvdReservedField reserved{2};
    CDvdAddressField VTS_TMAPT_EA{u"VTS_TMAPT_EA"};
    CDvdArrayCollection<CVTS_TMAP_SA> starts{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CVTS_TMAP> maps{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};

// ---- the title set

class ORBISANT_API CVTSI : public CDvdCollection {
public:
    CVTSI();
    void GetPosition(std::uint16_t& domain, std::uint16_t& kind) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    bool IsComplete() override;
    void ComputeAddresses() override;
    void OnAdvance() override;

    // Sectors of the whole title set: the image, both VOB sets, the backup.
    std::uint32_t GetSetSectorCount();
    std::uint32_t GetTotalSectors() { return GetSetSectorCount(); }
    // Sectors of the menu VOB set, 0 without one.
    std::uint32_t GetMenuVobsSectors();
    // The IFO image (children 1 to 9) written and checked, ready for a file.
    std::vector<std::uint8_t> MakeIfoImage();
    // Writes the image to path (the tree already resolved).
    void WriteIfoFile(const std::string& path);

    CVTSI_MAT VTSI_MAT;
    CVTS_PTT_SRPT VTS_PTT_SRPT;
    CVTS_PGCIT VTS_PGCIT;
    CDvdArrayCollection<CVTSM_PGCI_UT> menuPgciUnits{VTSM_PGCI_UT_COLLECTION_ID, 1};
    // Bound to one table: more would be written without an address.
    CDvdArrayCollection<CVTS_TMAPT> timeMaps{VTS_TMAPT_COLLECTION_ID, 1};
    CDvdArrayCollection<CVTSM_C_ADT> menuCellAddresses{VTSM_C_ADT_COLLECTION_ID, 1};
    CDvdArrayCollection<CVTSM_VOBU_ADMAP> menuVobuMap{VTSM_VOBU_ADMAP_COLLECTION_ID, 1};
    CVTS_C_ADT VTS_C_ADT;
    CVTS_VOBU_ADMAP VTS_VOBU_ADMAP;
    CDvdArrayCollection<CVTSM_VOBS> menuVobs{ORBIS_UNKNOWN, 1};
    CVTSTT_VOBS VTSTT_VOBS;

private:
    static constexpr std::size_t IFO_CHILDREN = 9;
};

// Writes an image to a file, replacing it: 109 when it cannot be created,
// 111 when fewer bytes were written.
ORBISANT_API void WriteImageFile(const std::string& path, const std::vector<std::uint8_t>& image);

} // namespace Orbisant
