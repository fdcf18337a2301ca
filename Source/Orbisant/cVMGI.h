#pragma once
// The video manager information (VIDEO_TS.IFO): the management table with
// the first-play chain, the title search pointers, the menu PGCI units, the
// parental table, the title-set attributes, the text data manager, the menu
// cell address table and VOBU map, and beside them the menu VOB set. And the
// DVD root whose walk passes the video manager and then the title sets.
#include <array>

#include "IfoTitleSet.h"
#include "MuxPackFiles.h"

namespace Orbisant {

// "PVR_ID": hex text shorter than the field is padded with blanks.
class ORBISANT_API CDvdProviderIdField : public CDvdDataField {
public:
    CDvdProviderIdField();
    void SetHex(std::u16string_view hex) override;
    void SetText(std::u16string_view text);
};

class ORBISANT_API CVMGI_MAT : public CDvdCollection {
public:
    CVMGI_MAT();
    void ComputeAddresses() override;
    bool IsOnVtsNs() const { return m_current == 8; }

    CDvdTextField VMG_ID{u"VMG_ID"};
    CDvdAddressField VMG_EA{u"VMG_EA"};
    CDvdReservedField reserved12{12};
    CDvdAddressField VMGI_EA{u"VMGI_EA"};
    CDvdDataField VERN{u"VERN", 2};
    CDvdDataField VMG_CAT{u"VMG_CAT", 4};
    CDvdDataField VLMS_ID{u"VLMS_ID", 8};
    CDvdReservedField reserved16{16};
    CDvdDataField VTS_Ns{u"VTS_Ns", 2};
    CDvdProviderIdField PVR_ID;
    CDvdDataField POS_CD{u"POS_CD", 8};
    CDvdReservedField reserved24{24};
    CDvdAddressField VMGI_MAT_EA{u"VMGI_MAT_EA"};
    CDvdAddressField FP_PGCI_SA{u"FP_PGCI_SA"};
    CDvdReservedField reserved56a{56};
    CDvdAddressField VMG_VOBS_SA{u"VMG_VOBS_SA"};
    CDvdAddressField TT_SRPT_SA{u"TT_SRPT_SA"};
    CDvdAddressField VMGM_PGCI_UT_SA{u"VMGM_PGCI_UT_SA"};
    CDvdAddressField PTL_MAIT_SA{u"PTL_MAIT_SA"};
    CDvdAddressField VTS_ATRT_SA{u"VTS_ATRT_SA"};
    CDvdAddressField TXTDT_MG_SA{u"TXTDT_MG_SA"};
    CDvdAddressField VMGM_C_ADT_SA{u"VMGM_C_ADT_SA"};
    CDvdAddressField VMGM_VOBU_ADMAP_SA{u"VMGM_VOBU_ADMAP_SA"};
    CDvdReservedField reserved32{32};
    CVideoAttributeField VMGM_V_ATR{u"VMGM_V_ATR"};
    CDvdWordField VMGM_AST_Ns{u"VMGM_AST_Ns", 0, 1};
    CAudioAttributeField VMGM_AST_ATR{u"VMGM_AST_ATR", true};
    CDvdReservedField reserved56b{56};
    CDvdReservedField reserved16b{16};
    CDvdWordField VMGM_SPST_Ns{u"VMGM_SPST_Ns", 0, 1};
    CSubpictureAttributeField VMGM_SPST_ATR{u"VMGM_SPST_ATR"};
    CDvdReservedField reserved676{676};
    CDvdArrayCollection<CFP_PGCI> firstPlay{FP_PGCI_COLLECTION_ID, 1};
};

// ---- title search pointers

class ORBISANT_API CTT_SRP : public CDvdCollection {
public:
    CTT_SRP();
    CDvdDataField TT_PB_TY{u"TT_PB_TY", 1};
    CDvdByteField AGL_Ns{u"AGL_Ns", 1, 9};
    CDvdWordField PTT_Ns{u"PTT_Ns"};
    CDvdWordField TT_PTL_ID_FLD{u"TT_PTL_ID_FLD"};
    CDvdByteField VTSN{u"VTSN", 1, 99};
    CDvdByteField VTS_TTN{u"VTS_TTN"};
    CDvdAddressField VTS_SA{u"VTS_SA"};
};

class ORBISANT_API CTT_SRPT : public CDvdCollection {
public:
    CTT_SRPT();
    void OnAdvance() override;
    void SetTitleCount(int n);
    CDvdWordField TT_SRP_Ns{u"TT_SRP_Ns", 0, 99};
    CDvdReservedField reserved{2};
    CDvdAddressField TT_SRPT_EA{u"TT_SRPT_EA"};
    CDvdArrayCollection<CTT_SRP> pointers{ORBIS_UNKNOWN, 99};
};

// ---- menu PGCI units

class ORBISANT_API CVMGM_LU_SRP : public CDvdCollection {
public:
    CVMGM_LU_SRP();
    CDvdWordField VMGM_LCD{u"VMGM_LCD"};
    CDvdReservedField reserved{1};
    CDvdDataField VMGM_EXST{u"VMGM_EXST", 1};
    CDvdAddressField VMGM_LU_SA{u"VMGM_LU_SA"};
};

struct CVMGM_PGCI_SRP : CPgciSearchPointer {
    CVMGM_PGCI_SRP() : CPgciSearchPointer(u"VMGM_PGCI_SRP", u"VMGM_PGC_CAT", u"VMGM_PGCI_SA") { }
};

struct CVMGM_LU : CMenuLanguageUnit<CVMGM_PGCI_SRP, CVMGM_PGCI> {
    CVMGM_LU() : CMenuLanguageUnit(u"VMGM_LU", u"VMGM_PGCI_SRP_Ns", u"VMGM_LU_EA") { }
};
struct CVMGM_PGCI_UT : CMenuPgciUnitTable<CVMGM_LU_SRP, &CVMGM_LU_SRP::VMGM_LU_SA, CVMGM_LU> {
    CVMGM_PGCI_UT() : CMenuPgciUnitTable(u"VMGM_PGCI_UT", u"VMGM_LU_Ns", u"VMGM_PGCI_UT_EA") { }
};

// ---- parental management

struct CPTL_ID_FLD_VTS : CDvdWordField {
    CPTL_ID_FLD_VTS() : CDvdWordField(u"PTL_ID_FLD_VTS") { }
};

class ORBISANT_API CPTL_LVLI : public CDvdCollection {
public:
    CPTL_LVLI();
    void SetTitleSetCount(int t) { titleSets.SetArrayLength(t); }
    CDvdWordField PTL_ID_FLD_VMG{u"PTL_ID_FLD_VMG"};
    CDvdArrayCollection<CPTL_ID_FLD_VTS> titleSets{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};

class ORBISANT_API CPTL_MAI : public CDvdCollection {
public:
    CPTL_MAI();
    CPTL_LVLI levels[8];
};

class ORBISANT_API CPTL_MAI_SRP : public CDvdCollection {
public:
    CPTL_MAI_SRP();
    CDvdWordField CTY_CD{u"CTY_CD"};
    CDvdReservedField reservedA{2};
    CDvdShortAddressField PTL_MAI_SA{u"PTL_MAI_SA"};
    CDvdReservedField reservedB{2};
};

class ORBISANT_API CPTL_MAIT : public CDvdCollection {
public:
    CPTL_MAIT();
    // The title sets are counted by the video manager's VTS_Ns (the parent).
    void OnAdvance() override;
    void SetCounts(int countries, int titleSets);
    CDvdWordField CTY_Ns{u"CTY_Ns", 1, 255};
    CDvdDataField VTS_Ns{u"VTS_Ns", 2};
    CDvdAddressField PTL_MAIT_EA{u"PTL_MAIT_EA"};
    CDvdArrayCollection<CPTL_MAI_SRP> pointers{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CPTL_MAI> countries{ORBIS_UNKNOWN, ARRAY_BOUND_LARGE};
};

// ---- title-set attributes

class ORBISANT_API CVTS_ATR_SRP : public CDvdCollection {
public:
    CVTS_ATR_SRP() : CDvdCollection(u"VTS_ATR_SRP") { Add(VTS_ATR_SA); }
    CDvdAddressField VTS_ATR_SA{u"VTS_ATR_SA"};
};

class ORBISANT_API CVTS_ATRI : public CDvdCollection {
public:
    CVTS_ATRI();
    CTitleSetAttributes attributes;
};

class ORBISANT_API CVTS_ATR : public CDvdCollection {
public:
    CVTS_ATR();
    CDvdAddressField VTS_ATR_EA{u"VTS_ATR_EA"};
    CVtsCategoryField VTS_CAT;
    CVTS_ATRI VTS_ATRI;
};

class ORBISANT_API CVTS_ATRT : public CDvdCollection {
public:
    CVTS_ATRT();
    void OnAdvance() override;
    void SetTitleSetCount(int n);
    CDvdDataField VTS_Ns{u"VTS_Ns", 2};
    CDvdReservedField reserved{2};
    CDvdAddressField VTS_ATRT_EA{u"VTS_ATRT_EA"};
    CDvdArrayCollection<CVTS_ATR_SRP> pointers{ORBIS_UNKNOWN, 99};
    CDvdArrayCollection<CVTS_ATR> entries{ORBIS_UNKNOWN, 99};
};

// ---- text data manager, menu address tables, menu VOBs

// Declared, it only gives TXTDT_MG_SA a value: it has no bytes.
class ORBISANT_API CTXTDT_MG : public CDvdCollection {
public:
    CTXTDT_MG() : CDvdCollection(u"TXTDT_MG") { SetSectorAligned(); }
};

struct CVMGM_CPI : CCellPiece {
    CVMGM_CPI() : CCellPiece(u"VMGM_CPI", u"VMGM_VOB_IDN", u"VMGM_C_IDN", u"VMGM_CP_SA", u"VMGM_CP_EA") { }
};
struct CVMGM_C_ADT : CCellAddressTable<CVMGM_CPI> {
    CVMGM_C_ADT() : CCellAddressTable(u"VMGM_C_ADT", u"VMGM_VOB_Ns", u"VMGM_C_ADT_EA") { }
    void SetCellPieceCount(int n) { SetEntryCount(n); }
};
struct CVMGM_VOBU_SA : CDvdAddressField {
    CVMGM_VOBU_SA() : CDvdAddressField(u"VMGM_VOBU_SA") { }
};
struct CVMGM_VOBU_ADMAP : CVobuAddressMap<CVMGM_VOBU_SA> {
    CVMGM_VOBU_ADMAP() : CVobuAddressMap(u"VMGM_VOBU_ADMAP", u"VMGM_VOBU_ADMAP_EA") { }
};

class CVMGI;

// The parental table's array: its table learns the video manager it
// belongs to, where the number of title sets is.
class ORBISANT_API CPtlMaitArray : public CDvdArrayCollection<CPTL_MAIT> {
public:
    explicit CPtlMaitArray(CDvdCollection* vmgi) : CDvdArrayCollection(PTL_MAIT_COLLECTION_ID, 1), m_vmgi(vmgi) { }

protected:
    void CreateElements(std::int32_t n) override;

private:
    CDvdCollection* m_vmgi;
};

class ORBISANT_API CVMGI : public CDvdCollection {
public:
    CVMGI();
    void GetPosition(std::uint16_t& domain, std::uint16_t& kind) override;
    std::uint32_t GetSize() override;
    void Write(std::uint8_t*& cursor) override;
    bool IsComplete() override;
    void ComputeAddresses() override;
    void OnAdvance() override;

    // Sectors from the first of the image to the end of its backup copy.
    int GetSetSectorCount();
    int GetVmgSectors() { return GetSetSectorCount(); }
    // Where the first title set begins: the count above, on a 32-sector block.
    int GetFirstTitleSetSector();
    void WriteIfoFile(const std::string& path);
    bool IsOnVmgiMat() const { return m_current == 0; }

    CVMGI_MAT VMGI_MAT;
    CTT_SRPT TT_SRPT;
    CDvdArrayCollection<CVMGM_PGCI_UT> menuPgciUnits{VMGM_PGCI_UT_COLLECTION_ID, 1};
    CPtlMaitArray parental{this};
    CVTS_ATRT VTS_ATRT;
    CDvdArrayCollection<CTXTDT_MG> textData{TXTDT_MG_COLLECTION_ID, 1};
    CDvdArrayCollection<CVMGM_C_ADT> menuCellAddresses{VMGM_C_ADT_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CVMGM_VOBU_ADMAP> menuVobuMaps{VMGM_VOBU_ADMAP_COLLECTION_ID, ARRAY_BOUND_LARGE};
    CDvdArrayCollection<CVMGM_VOBS> menuVobs{ORBIS_UNKNOWN, 1};

private:
    static constexpr std::size_t IFO_CHILDREN = 8;
};

// The root of the DVD compile target: the video manager, then the title
// sets, whose number the walk takes from VTS_Ns of VMGI_MAT as it leaves
// that field. Each IFO file is written from its own subtree.
class ORBISANT_API CDVD : public CFieldCursor {
public:
    CDVD();
    void OnAdvance() override;
    void Write(std::uint8_t*& cursor) override;
    // Everything the layout of the VOB sets decides: cell address tables,
    // VOBU maps, cell playback sectors and categories, frame-rate bits,
    // entry flags, time maps, the title-set attribute table, where the
    // video manager ends and each title set begins. Runs once the VOB sets
    // are multiplexed; a tree resolved without a multiplex (the field model
    // driven on its own) keeps the addresses its caller entered.
    void ComputeAddresses() override;
    // video_ts.ifo, then vts_NN_0.ifo of each title set, into root.
    void WriteIfoFiles(const std::u16string& root);

    // The preview: every VOB set multiplexed into root (pack tables, stream
    // files, empty VOBs, FileTable.tbl), then the tree resolved and checked.
    void CreatePreview(const std::u16string& root);
    // The final image: the caller has laid out every VOB set (each cell's
    // VOBUs, sectors and times, each set's last sector); the tree is
    // resolved and checked, and VIDEO_TS.IFO and VTS_nn_0.IFO are written
    // into folder, each with an identical .BUP beside it.
    void WriteLaidOutImage(const std::u16string& folder);
    void MultiplexDomains(const std::u16string& root);
    void ApplyVmgmAudio();
    void ApplyVtsmAudio(int titleSet);
    void ApplyTitleAudio(int titleSet);
    static void ApplyLpcmParameters(CPGCI& pgc, CVobSet& vobs, CAudioAttributeField* const (&attributes)[8]);

    CFileTable fileTable;
    bool laidOut = false;

    CVMGI VMGI;
    CDvdArrayCollection<CVTSI> titleSets{ORBIS_UNKNOWN, 99};
    std::array<std::uint8_t, 24> muxerRecord{};
};

} // namespace Orbisant
