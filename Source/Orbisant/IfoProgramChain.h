#pragma once
// The program chain record shared by the title, title-menu, first-play and
// video-manager-menu chains: general information, then the optional command
// table, program map, cell playback and cell position tables.
#include "cdvdbaseclasses.h"

namespace Orbisant {

struct CPGC_AST_CTL : CDvdDataField {
    CPGC_AST_CTL() : CDvdDataField(u"PGC_AST_CTL", 2) { MarkImplicit(); }
};
struct CPGC_SPST_CTL : CDvdDataField {
    CPGC_SPST_CTL() : CDvdDataField(u"PGC_SPST_CTL", 4) { MarkImplicit(); }
};
// A palette colour, preset to Y 16, Cr 16, Cb 16 and given.
struct CPGC_SP_PLT : CDvdDataField {
    CPGC_SP_PLT();
};

class ORBISANT_API CPGC_GI : public CDvdCollection {
public:
    CPGC_GI();
    CDvdDataField PGC_CNT{u"PGC_CNT", 4};
    CTimeCodeField PGC_PB_TM{u"PGC_PB_TM"};
    CDvdDataField PGC_UOP_CTL{u"PGC_UOP_CTL", 4};
    CPGC_AST_CTL PGC_AST_CTL[8];
    CPGC_SPST_CTL PGC_SPST_CTL[32];
    CDvdDataField PGC_NV_CTL{u"PGC_NV_CTL", 8};
    CPGC_SP_PLT PGC_SP_PLT[16];
    CDvdShortAddressField PGC_CMDT_SA{u"PGC_CMDT_SA"};
    CDvdShortAddressField PGC_PGMAP_SA{u"PGC_PGMAP_SA"};
    CDvdShortAddressField C_PBIT_SA{u"C_PBIT_SA"};
    CDvdShortAddressField C_POSIT_SA{u"C_POSIT_SA"};
};

struct CPRE_POST_C_CMD : CDvdDataField {
    CPRE_POST_C_CMD() : CDvdDataField(u"PRE_POST_C_CMD", 8) { }
};

class ORBISANT_API CPGC_CMDT : public CDvdCollection {
public:
    CPGC_CMDT();
    // The list (1 pre, 2 post, 4 cell) the next command field belongs to;
    // the first output is left to the tables above.
    void GetPosition(std::uint16_t& domain, std::uint16_t& kind) override;
    void ComputeAddresses() override;
    void OnAdvance() override;

    CCommandCountField PRE_CMD_Ns{u"PRE_CMD_Ns"};
    CCommandCountField POST_CMD_Ns{u"POST_CMD_Ns"};
    CCommandCountField C_CMD_Ns{u"C_CMD_Ns"};
    CDvdShortAddressField PGC_CMDT_EA{u"PGC_CMDT_EA"};
    CDvdArrayCollection<CPRE_POST_C_CMD> commands{ORBIS_UNKNOWN, 128};
};
using CPgcCommandTable = CPGC_CMDT;

struct CEN_CN : CDvdByteField {
    CEN_CN() : CDvdByteField(u"EN_CN") { }
};

// The program map: one entry cell number per program, padded to even size.
class ORBISANT_API CPGC_PGMAP : public CDvdCollection {
public:
    CPGC_PGMAP();
    std::uint32_t GetPadding(std::uint32_t contentSize) override;
    CDvdArrayCollection<CEN_CN> entries{EN_CN_COLLECTION_ID, ARRAY_BOUND_LARGE};
};

class ORBISANT_API CC_PBI : public CDvdCollection {
public:
    CC_PBI();
    CDvdDataField C_CAT{u"C_CAT", 4};
    CTimeCodeField C_PBTM{u"C_PBTM"};
    CDvdHintAddressField C_FVOBU_SA{u"C_FVOBU_SA"};
    CDvdHintAddressField C_FILVU_EA{u"C_FILVU_EA"};
    CDvdHintAddressField C_LVOBU_SA{u"C_LVOBU_SA"};
    CDvdHintAddressField C_LVOBU_EA{u"C_LVOBU_EA"};
};

class ORBISANT_API CC_POSI : public CDvdCollection {
public:
    CC_POSI();
    CDvdWordField C_VOB_IDN{u"C_VOB_IDN"};
    CDvdReservedField reserved{1};
    CDvdByteField C_IDN{u"C_IDN"};
};

class ORBISANT_API CPGCI : public CDvdCollection {
public:
    CPGCI();
    // Start addresses of the sub-tables, from the record's first byte.
    void ComputeAddresses() override;

    CPGC_GI PGC_GI;
    CDvdArrayCollection<CPGC_CMDT> commandTable{PGC_CMDT_COLLECTION_ID, 1};
    CDvdArrayCollection<CPGC_PGMAP> programMap{PGC_PGMAP_COLLECTION_ID, 1};
    CDvdArrayCollection<CC_PBI> cellPlayback{C_PBIT_COLLECTION_ID, 255};
    CDvdArrayCollection<CC_POSI> cellPosition{C_POSIT_COLLECTION_ID, 255};

protected:
    explicit CPGCI(const char16_t* name);
};
using CProgramChain = CPGCI;

struct CVTS_PGCI : CPGCI {
    CVTS_PGCI() : CPGCI(u"VTS_PGCI") { }
};
struct CVTSM_PGCI : CPGCI {
    CVTSM_PGCI() : CPGCI(u"VTSM_PGCI") { }
};
struct CFP_PGCI : CPGCI {
    CFP_PGCI() : CPGCI(u"FP_PGCI") { }
};
struct CVMGM_PGCI : CPGCI {
    CVMGM_PGCI() : CPGCI(u"VMGM_PGCI") { }
};

} // namespace Orbisant
