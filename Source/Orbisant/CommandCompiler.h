#pragma once
// Navigation commands: one DVD-Video virtual-machine command (8 bytes, byte 0
// first) from one to three instruction parts with text operands. The
// encoder reads no XML: Compile resets it and calls back its command source,
// which fills location, domain, parts, operand texts and flags through the
// setters; the encoder then matches the command form, checks each part's
// permission for the domain and location, and packs the operands. Failures
// are HRESULTs only; a part that fails its permission or an operand test
// still leaves the bytes of the other parts (and its own, when they parse).
#include <cstdint>

#include "Base/WinTypes.h"
#include "OrbisantReport.h"

namespace Discaro::Xml {
class Node;
} // namespace Discaro::Xml

namespace Orbisant {

using IXMLDOMNode = Discaro::Xml::Node;

enum InstructionKind : std::int32_t {
    KindNop = 1,
    KindGoTo,
    KindBreak,
    KindSetTmpPML,
    KindBC,
    KindEQ,
    KindNE,
    KindGE,
    KindGT,
    KindLE,
    KindLT,
    KindLinkSIns,
    KindLinkPGCN,
    KindLinkPTTN,
    KindLinkPGN,
    KindLinkCN,
    KindExit,
    KindJumpTT,
    KindJumpVTS_TT,
    KindJumpVTS_PTT,
    KindJumpSS,
    KindCallSS,
    KindSetSTN,
    KindSetNVTMR,
    KindSetGPRMMD,
    KindSetAMXMD,
    KindSetHL_BTNN,
    KindMov,
    KindSwp,
    KindAdd,
    KindSub,
    KindMul,
    KindDiv,
    KindMod,
    KindRnd,
    KindAnd,
    KindOr,
    KindXor,
    KindCompare,
    KindSet, // names only: resolved through an attribute to a compare or set kind
};

// Location and domain bits.
inline constexpr std::uint16_t LOCATION_PRE = 1, LOCATION_POST = 2, LOCATION_CELL = 4, LOCATION_BUTTON = 8;
inline constexpr std::uint16_t DOMAIN_VMGM = 1, DOMAIN_VTSM = 2, DOMAIN_TITLE = 4, DOMAIN_FP = 8;

inline constexpr int kOperandSlots = 8;
inline constexpr int kOperandSlotSize = 20;

class ICommandCompiler;

class ORBISANT_API ICommandSource {
public:
    virtual HRESULT FillCommand(ICommandCompiler* compiler, const IXMLDOMNode* command) = 0;

protected:
    ~ICommandSource() = default;
};

class ORBISANT_API ICommandCompiler {
public:
    virtual HRESULT SetSource(ICommandSource* source) = 0;
    virtual HRESULT Compile(const IXMLDOMNode* command) = 0;
    virtual HRESULT GetCommand(unsigned char** out) = 0;
    virtual HRESULT SetLocation(std::uint16_t mask) = 0;
    virtual HRESULT SetDomain(std::uint16_t mask) = 0;
    virtual HRESULT SetPartCount(char n) = 0;
    virtual HRESULT SetLinkAlways(char flag) = 0;
    virtual HRESULT SetPartKind(char index, int kind) = 0;
    // The part's 160-byte operand area, slot k at 20 * k; a slot whose first
    // byte is a space is blank, a filled slot ends with a NUL.
    virtual HRESULT GetPartOperands(char index, char** out) = 0;
    virtual HRESULT SetCompareImmediate(char flag) = 0;
    virtual HRESULT SetSetImmediate(char flag) = 0;

protected:
    ~ICommandCompiler() = default;
};

struct CommandPart {
    char operands[kOperandSlots * kOperandSlotSize];
    std::int32_t layout = 0;
    std::int32_t kind = 0;
};

class ORBISANT_API CCommandCompiler final : public ICommandCompiler {
public:
    CCommandCompiler();
    HRESULT SetSource(ICommandSource* source) override;
    HRESULT Compile(const IXMLDOMNode* command) override;
    HRESULT GetCommand(unsigned char** out) override;
    HRESULT SetLocation(std::uint16_t mask) override;
    HRESULT SetDomain(std::uint16_t mask) override;
    HRESULT SetPartCount(char n) override;
    HRESULT SetLinkAlways(char flag) override;
    HRESULT SetPartKind(char index, int kind) override;
    HRESULT GetPartOperands(char index, char** out) override;
    HRESULT SetCompareImmediate(char flag) override;
    HRESULT SetSetImmediate(char flag) override;

    // The encoding step of Compile on parts already filled (a source's
    // work done by the caller); the state is not reset first.
    HRESULT Encode();
    void Reset();
    const std::uint8_t* Command() const { return m_command; }

private:
    bool MatchForm();
    bool Permitted(const CommandPart& part) const;
    bool ParsePart(const CommandPart& part);
    bool ParseCompare(const CommandPart& part);
    bool ParseSet(const CommandPart& part);
    bool ParseSystemSet(const CommandPart& part);
    bool ParseOther(const CommandPart& part);

    std::uint16_t m_location = 0;
    std::uint16_t m_domain = 0;
    std::int32_t m_style = 0;
    std::int32_t m_partCount = 0;
    std::uint8_t m_setImmediate = 0;
    std::uint8_t m_compareImmediate = 0;
    std::uint8_t m_linkAlways = 0;
    CommandPart m_parts[3];
    ICommandSource* m_source = nullptr;
    std::uint8_t m_command[8] = {};
};

} // namespace Orbisant
