#pragma once
// The highlight information of a navigation pack (694 bytes): the compile
// target of EncodeHLI and the element of a cell's highlight array. Its three
// times arrive as hints relative to a start the caller adds later; an end
// time of -1 stays open (FF FF FF FF).
#include "cdvdbaseclasses.h"

namespace Orbisant {

// A presentation time kept beside its bytes until an offset is applied.
// Without a time the field stays incomplete: there is nothing to write.
class ORBISANT_API CHliTimeField : public CDvdDataField {
public:
    explicit CHliTimeField(const char16_t* name) : CDvdDataField(name, 4) { }
    void SetHint(std::int32_t hint) override;
    bool IsComplete() override;
    bool HasTime() const { return m_hasTime; }
    std::int32_t GetTime() const { return m_time; }
    // Stores start + time (or FF FF FF FF for an open end).
    void Apply(std::int32_t start, bool openEnd);

private:
    std::int32_t m_time = 0;
    bool m_hasTime = false;
};

class ORBISANT_API CHL_GI : public CDvdCollection {
public:
    CHL_GI();
    CDvdWordField HLI_SS{u"HLI_SS", 0, 3};
    CHliTimeField HLI_S_PTM{u"HLI_S_PTM"};
    CHliTimeField HLI_E_PTM{u"HLI_E_PTM"};
    CHliTimeField BTN_SL_E_PTM{u"BTN_SL_E_PTM"};
    CDvdWordField BTN_MD{u"BTN_MD"};
    CDvdByteField BTN_OFN{u"BTN_OFN"};
    CDvdByteField BTN_Ns{u"BTN_Ns"};
    CDvdByteField NSL_BTN_Ns{u"NSL_BTN_Ns"};
    CDvdReservedField reserved{1};
    CDvdByteField FOSI_BTNN{u"FOSI_BTNN"};
    CDvdByteField FOAC_BTNN{u"FOAC_BTNN"};
};

class ORBISANT_API CBTN_COLI : public CDvdCollection {
public:
    CBTN_COLI();
    CDvdDataField SL_COLI{u"SL_COLI", 4};
    CDvdDataField AC_COLI{u"AC_COLI", 4};
};

class ORBISANT_API CBTN_COLIT : public CDvdCollection {
public:
    CBTN_COLIT();
    CBTN_COLI colours[3];
};

class ORBISANT_API CBTNI : public CDvdCollection {
public:
    CBTNI();
    CDvdDataField BTN_POSI{u"BTN_POSI", 6};
    CDvdDataField AJBTN_POSI{u"AJBTN_POSI", 4};
    CDvdDataField BTN_CMD{u"BTN_CMD", 8};
};

class ORBISANT_API CBTNIT : public CDvdCollection {
public:
    CBTNIT();
    CBTNI buttons[36];
};

// The same tree serves a cell's navigation element and, inside CHliTarget,
// the compile target: a cursor root forwards each value to its current
// child, so the tree itself must not be a root.
class ORBISANT_API CHLI : public CDvdCollection {
public:
    static constexpr std::uint32_t kSize = 694;
    CHLI();
    // HLI_SS becomes 1, the start time offset + its time, each end time
    // offset + its time (offset + end when end is not 0), -1 staying open.
    void ApplyTimeOffset(std::int32_t offset, std::int32_t end = 0);

    CHL_GI HL_GI;
    CBTN_COLIT BTN_COLIT;
    CBTNIT BTNIT;
};

// The HLI compile target: a cursor whose one child is the HLI tree.
class ORBISANT_API CHliTarget : public CFieldCursor {
public:
    CHliTarget();
    CHLI hli;
};

} // namespace Orbisant
