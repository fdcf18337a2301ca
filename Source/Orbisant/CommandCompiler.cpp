/*
 * Turns a navigation command of one to three parts into its binary form. Compile clears the object
 * and lets the source fill in part kinds, operand texts, masks and flags through the setters;
 * Encode then does the rest. MatchForm recognises the combination of parts and chooses an opcode
 * word and a layout number, and the layout tells the part parsers which bytes of m_command are
 * theirs. Each part is also checked against the current domain and location. The parsers add their
 * bits to one shared m_command, so it has to be zero at the start and the opcode word has to be in
 * place first.
 */
#include "CommandCompiler.h"

#include <cctype>
#include <cstring>
#include <string>

namespace Orbisant {

namespace {

// The group decides which forms a part can join in MatchForm and which parser reads its operands
// in ParsePart.
enum Group { GroupNone, GroupSpecial, GroupCompare, GroupLink, GroupJump, GroupSystemSet, GroupSet };

// The number is the instruction's code within its group. MatchForm merges it into the word of
// another part when instructions are combined, while word serves when the instruction supplies the
// base opcode.
struct KindInfo {
    Group group;
    int number;
    std::uint16_t word; // the opcode word of the instruction alone
    std::uint16_t domains; // allowed domains and locations
    std::uint16_t locations;
};

// Has all four low bits set, so it overlaps any mask that uses at least one of them.
constexpr std::uint16_t ALL = 15;

KindInfo Info(int kind)
{
    switch (kind) {
    case KindNop: return {GroupSpecial, 0, 0x0000, ALL, ALL};
    case KindGoTo: return {GroupSpecial, 1, 0x0001, ALL, LOCATION_PRE | LOCATION_POST};
    case KindBreak: return {GroupSpecial, 2, 0x0002, ALL, LOCATION_PRE | LOCATION_POST};
    case KindSetTmpPML: return {GroupSpecial, 3, 0x0003, DOMAIN_VMGM, LOCATION_PRE | LOCATION_POST};
    case KindLinkSIns: return {GroupLink, 1, 0x2001, ALL, ALL};
    case KindLinkPGCN: return {GroupLink, 4, 0x2004, DOMAIN_VMGM | DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindLinkPTTN: return {GroupLink, 5, 0x2005, DOMAIN_TITLE, ALL};
    case KindLinkPGN: return {GroupLink, 6, 0x2006, DOMAIN_VMGM | DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindLinkCN: return {GroupLink, 7, 0x2007, DOMAIN_VMGM | DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindExit: return {GroupJump, 1, 0x3001, ALL, ALL};
    case KindJumpTT: return {GroupJump, 2, 0x3002, DOMAIN_VMGM | DOMAIN_FP, ALL};
    case KindJumpVTS_TT: return {GroupJump, 3, 0x3003, DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindJumpVTS_PTT: return {GroupJump, 5, 0x3005, DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindJumpSS: return {GroupJump, 6, 0x3006, DOMAIN_VMGM | DOMAIN_VTSM | DOMAIN_FP, ALL};
    case KindCallSS: return {GroupJump, 8, 0x3008, DOMAIN_TITLE, ALL};
    case KindSetSTN: return {GroupSystemSet, 1, 0x4100, DOMAIN_VTSM | DOMAIN_TITLE, ALL};
    case KindSetNVTMR: return {GroupSystemSet, 2, 0x4200, DOMAIN_TITLE, ALL};
    case KindSetGPRMMD: return {GroupSystemSet, 3, 0x4300, ALL, ALL};
    case KindSetAMXMD: return {GroupSystemSet, 4, 0x4400, ALL, ALL};
    case KindSetHL_BTNN: return {GroupSystemSet, 6, 0x4600, ALL, ALL};
    default: break;
    }
    // The number is counted from the first comparison kind, so these kinds must stay consecutive
    // and in code order. The word is 0 because a comparison never stands alone: its number is
    // merged into another part's word.
    if (kind >= KindBC && kind <= KindLT) return {GroupCompare, kind - KindBC + 1, 0, ALL, ALL};
    if (kind >= KindMov && kind <= KindXor) {
        const int n = kind - KindMov + 1;
        // The operation number sits in bits 8 and up: the first set kind gives 0x6100, the third
        // 0x6300. These kinds, too, must stay consecutive.
        return {GroupSet, n, static_cast<std::uint16_t>(0x6000 | (n << 8)), ALL, ALL};
    }
    return {GroupNone, 0, 0, ALL, ALL}; // unknown kinds are not refused by permission
}

// One row per link target: the code written to byte 7, the button numbers it accepts, and where it
// may be used.
struct LinkSub {
    int code;
    int minButton;
    int maxButton;
    std::uint16_t domains;
    std::uint16_t locations;
};

// Indexed by the identifier the command source writes (1..13).
constexpr std::uint16_t MENUS_AND_TITLE = DOMAIN_VMGM | DOMAIN_VTSM | DOMAIN_TITLE;
constexpr std::uint16_t CELL_BUTTON = LOCATION_CELL | LOCATION_BUTTON;
// Identifier and code differ: identifier 5 gives code 9, while identifier 10 gives code 5. Row 0
// only fills the place before identifier 1, as both lookups first check for 1 to 13.
constexpr LinkSub kLinkSubs[14] = {
    {0, 0, 0, 0, 0},
    {0, 1, 36, MENUS_AND_TITLE, CELL_BUTTON}, // NoLink
    {1, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // TopC
    {2, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // NextC
    {3, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // PrevC
    {9, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // TopPGC
    {10, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // NextPGC
    {11, 0, 36, DOMAIN_TITLE, CELL_BUTTON}, // PrevPGC
    {12, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // GoUpPGC
    {13, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // TailPGC
    {5, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // TopPG
    {6, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // NextPG
    {7, 0, 36, MENUS_AND_TITLE, CELL_BUTTON}, // PrevPG
    {16, 0, 0, DOMAIN_VMGM | DOMAIN_VTSM, ALL}, // RSM
};

// The text of a slot: up to its NUL, never beyond its 20 bytes.
std::string Slot(const CommandPart& part, int k)
{
    const char* p = part.operands + k * kOperandSlotSize;
    std::size_t n = 0;
    while (n < kOperandSlotSize && p[n] != '\0') ++n;
    return std::string(p, n);
}

// Reset fills the operands with spaces, so a first byte that is still a space marks a slot nobody
// filled. A slot that starts with a NUL counts as given.
bool Blank(const CommandPart& part, int k)
{
    return part.operands[k * kOperandSlotSize] == ' ';
}
bool Given(const CommandPart& part, int k)
{
    return !Blank(part, k);
}

// Used by instructions that take few or no operands, to refuse surplus ones.
bool BlankFrom(const CommandPart& part, int first)
{
    for (int k = first; k < kOperandSlots; ++k)
        if (!Blank(part, k)) return false;
    return true;
}

// A C decimal conversion: leading white space, a sign, the digits up to the
// first other character; 0 without digits. Saturates far outside any range.
long long Number(const std::string& text)
{
    // For example, " -7x" gives -7: the space is skipped, the sign noted, and reading stops at the
    // x.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    // Once the value reaches 2^40 further digits are consumed but no longer added, so a long digit
    // string cannot overflow. The result still fails every range check of the parsers.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i)
        if (v < (1LL << 40)) v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

long long SlotNumber(const CommandPart& part, int k)
{
    return Number(Slot(part, k));
}

bool InRange(long long v, long long lo, long long hi)
{
    return v >= lo && v <= hi;
}

// An operand register: one of the general registers 0 to 15, or a system register 0 to 23.
struct Register {
    bool system = false;
    int number = 0;
};

// "GPn" or "SPn" (case-sensitive) within the given limits.
bool ParseRegister(const std::string& text, bool allowSystem, Register& r)
{
    if (text.size() < 2) return false;
    if (text.compare(0, 2, "GP") == 0) {
        r.system = false;
    } else if (allowSystem && text.compare(0, 2, "SP") == 0) {
        r.system = true;
    } else {
        return false;
    }
    const long long n = Number(text.substr(2));
    if (!InRange(n, 0, r.system ? 23 : 15)) return false;
    r.number = static_cast<int>(n);
    return true;
}

// Accepts general registers only. On failure number keeps the value it had.
bool ParseGeneral(const std::string& text, int& number)
{
    Register r;
    if (!ParseRegister(text, false, r)) return false;
    number = r.number;
    return true;
}

// Bit 7 separates the two register sets: GP5 becomes 0x05 and SP5 becomes 0x85.
std::uint8_t RegisterByte(const Register& r)
{
    return static_cast<std::uint8_t>((r.system ? 0x80 : 0) | (r.number & 0x1F));
}

// Looks at the prefix only, for the one place where the register number is checked separately,
// under its flag.
bool IsGp(const std::string& text)
{
    return text.compare(0, 2, "GP") == 0;
}

} // namespace

CCommandCompiler::CCommandCompiler()
{
    Reset();
}

// Clears everything one command sets, but not m_source, so the same source serves the next
// Compile. With both masks at 0 Permitted refuses every part, so the source has to set location
// and domain each time.
void CCommandCompiler::Reset()
{
    m_location = m_domain = 0;
    m_style = m_partCount = 0;
    m_setImmediate = m_compareImmediate = m_linkAlways = 0;
    for (CommandPart& p : m_parts) {
        p.layout = p.kind = 0;
        // Spaces, not zeros: this is the mark by which Blank knows an unused slot.
        std::memset(p.operands, ' ', sizeof p.operands);
    }
    std::memset(m_command, 0, sizeof m_command);
}

// Has to be called before Compile, which returns E_UNEXPECTED while the source is null.
HRESULT CCommandCompiler::SetSource(ICommandSource* source)
{
    m_source = source;
    return S_OK;
}

HRESULT CCommandCompiler::Compile(const IXMLDOMNode* command)
{
    if (command == nullptr) return E_POINTER;
    if (m_source == nullptr) return E_UNEXPECTED;
    // Without this, operand texts and opcode bits of the previous command would mix with the new
    // ones.
    Reset();
    // The source receives this object and describes the command through the setters and
    // GetPartOperands. Its own failure code is passed on unchanged.
    const HRESULT hr = m_source->FillCommand(this, command);
    if (hr < 0) return hr;
    return Encode();
}

HRESULT CCommandCompiler::Encode()
{
    // When no form fits, the command is left as all zero bytes.
    if (!MatchForm()) {
        std::memset(m_command, 0, sizeof m_command);
        return E_FAIL;
    }
    // The opcode word is picked up from bytes 0 and 1, completed with the immediate flags, and
    // stored again before any part is parsed. ParseSet may put a register into the low half of
    // byte 1, so a later store would wipe it out.
    std::uint16_t word = static_cast<std::uint16_t>(m_command[0] << 8 | m_command[1]);
    switch (m_style) {
    case 1: word |= static_cast<std::uint16_t>(m_compareImmediate << 7); break;
    case 2: word |= static_cast<std::uint16_t>(m_setImmediate << 12 | m_compareImmediate << 7); break;
    // Here the word is built four bits lower. With set number 1, compare number 2 and only the set
    // immediate, 0x0812 becomes 0x0912 and then 0x9120, which puts the flags at bits 12 and 7 as
    // in style 2.
    default: word = static_cast<std::uint16_t>((word | m_setImmediate << 8 | m_compareImmediate << 3) << 4); break;
    }
    m_command[0] = static_cast<std::uint8_t>(word >> 8);
    m_command[1] = static_cast<std::uint8_t>(word);
    bool ok = true;
    for (int i = 0; i < m_partCount; ++i) {
        const bool permitted = Permitted(m_parts[i]);
        const bool parsed = ParsePart(m_parts[i]);
        // Each part is both checked and parsed even after an earlier failure, and one failure
        // fails the whole command. Bytes already written stay in m_command then, so the result
        // code decides whether they count.
        ok = ok && permitted && parsed;
    }
    return ok ? S_OK : E_FAIL;
}

// Finds the command form of the parts; leaves its opcode word in bytes 0-1.
bool CCommandCompiler::MatchForm()
{
    if (m_partCount < 1 || m_partCount > 3) return false;
    const KindInfo a = Info(m_parts[0].kind);
    const KindInfo b = m_partCount > 1 ? Info(m_parts[1].kind) : KindInfo{};
    // Marks "no form found". Zero would not do, because it is the valid word of KindNop.
    int word = -1;
    int style = 0;
    int layout = 0;
    if (m_partCount == 1) {
        switch (a.group) {
        case GroupSpecial: word = a.word, style = 1, layout = 1; break;
        case GroupLink: word = a.word, style = 1, layout = 3; break;
        case GroupJump: word = a.word, style = 1, layout = 5; break;
        case GroupSystemSet: word = a.word, style = 2, layout = 7; break;
        case GroupSet: word = a.word, style = 2, layout = 10; break;
        default: break;
        }
    } else if (m_partCount == 2) {
        if (a.group == GroupCompare) {
            // The compare number goes into the bits from 4 up, below bit 7, where Encode puts the
            // immediate flag. Compare number 2 before LinkPGCN gives 0x2004 | 0x20 = 0x2024, and
            // 0x20A4 with an immediate.
            const int withCompare = b.word | a.number << 4;
            // Of the special group only these two can follow a compare; Nop and SetTmpPML there
            // match no form.
            if (m_parts[1].kind == KindGoTo || m_parts[1].kind == KindBreak)
                word = withCompare, style = 1, layout = 2;
            else if (b.group == GroupLink)
                word = withCompare, style = 1, layout = 4;
            else if (b.group == GroupJump)
                word = withCompare, style = 1, layout = 6;
            else if (b.group == GroupSystemSet)
                word = withCompare, style = 2, layout = 8;
            else if (b.group == GroupSet)
                word = withCompare, style = 2, layout = 11;
        } else if (b.group == GroupLink && (a.group == GroupSystemSet || a.group == GroupSet)) {
            // A set followed by a link keeps the set's word and takes the link number in the low
            // bits: 0x4100 with LinkPGN (6) gives 0x4106.
            word = a.word | b.number;
            style = 2;
            layout = a.group == GroupSystemSet ? 9 : 12;
        }
    } else if (m_parts[2].kind == KindLinkSIns) {
        if (a.group == GroupSet && b.group == GroupCompare) {
            word = 0x0800 | a.number << 4 | b.number, style = 3, layout = 13;
        } else if (a.group == GroupCompare && b.group == GroupSet) {
            // With the flag set, set number 3 and compare number 2, this is 0x0C32, which Encode
            // turns into 0xC320 before the immediate flags are counted in.
            word = (m_linkAlways != 0 ? 0x0C00 : 0x0A00) | b.number << 4 | a.number, style = 3, layout = 14;
        }
    }
    if (word < 0) return false;
    m_style = style;
    for (int i = 0; i < m_partCount; ++i) m_parts[i].layout = layout;
    // These forms compare two registers.
    if (layout == 6 || layout == 8) m_compareImmediate = 0;
    m_command[0] = static_cast<std::uint8_t>(word >> 8);
    m_command[1] = static_cast<std::uint8_t>(word);
    return true;
}

// The part's masks and the current ones need at least one common bit in both domain and location.
bool CCommandCompiler::Permitted(const CommandPart& part) const
{
    std::uint16_t domains = ALL;
    std::uint16_t locations = ALL;
    if (part.kind == KindLinkSIns) {
        const long long id = SlotNumber(part, 0);
        // LinkSIns depends on its target, so the rules come from the table row. An identifier
        // outside 1 to 13 passes here and is refused by ParseOther.
        if (InRange(id, 1, 13)) {
            domains = kLinkSubs[id].domains;
            locations = kLinkSubs[id].locations;
        }
    } else {
        const KindInfo info = Info(part.kind);
        domains = info.domains;
        locations = info.locations;
    }
    return (domains & m_domain) != 0 && (locations & m_location) != 0;
}

// Special, link and jump instructions share ParseOther. Each parser returns false when an operand
// is missing, surplus or out of range.
bool CCommandCompiler::ParsePart(const CommandPart& part)
{
    switch (Info(part.kind).group) {
    case GroupCompare: return ParseCompare(part);
    case GroupSet: return ParseSet(part);
    case GroupSystemSet: return ParseSystemSet(part);
    case GroupNone: return false;
    default: return ParseOther(part);
    }
}

// Slot 0 names the compared general register; slot 1 holds a number of up to 16 bits or any
// register, system ones included. The byte positions change with the layout because the companion
// instruction occupies others.
bool CCommandCompiler::ParseCompare(const CommandPart& part)
{
    std::uint8_t* c = m_command;
    int compared = 0;
    if (!ParseGeneral(Slot(part, 0), compared)) return false;
    long long immediate = 0;
    Register reg;
    if (m_compareImmediate != 0) {
        immediate = SlotNumber(part, 1);
        if (!InRange(immediate, 0, 0xFFFF)) return false;
    } else if (!ParseRegister(Slot(part, 1), true, reg)) {
        return false;
    }
    auto putImmediate = [&](int at) {
        c[at] = static_cast<std::uint8_t>(immediate >> 8);
        c[at + 1] = static_cast<std::uint8_t>(immediate);
    };
    const bool imm = m_compareImmediate != 0;
    switch (part.layout) {
    case 2:
    case 4:
        // Byte 3 takes the compared register and bytes 4 and 5 the other operand, which leaves 6
        // and 7 to the link or the line number. GP3 against 500 gives 03 01 F4.
        c[3] = static_cast<std::uint8_t>(compared & 0x0F);
        if (imm)
            putImmediate(4);
        else
            c[5] = RegisterByte(reg);
        return true;
    case 6:
    case 8:
        // Bytes 2 to 5 belong to the jump or system set here, so only two bytes are left, one for
        // each register.
        c[6] = static_cast<std::uint8_t>(compared);
        c[7] = RegisterByte(reg);
        return true;
    case 11:
        // The set that follows uses bytes 3 to 5, so the compare is split around it: byte 2 and
        // bytes 6 to 7.
        c[2] = static_cast<std::uint8_t>(compared);
        if (imm)
            putImmediate(6);
        else
            c[6] = 0, c[7] = RegisterByte(reg);
        return true;
    case 13:
        // Only the second operand is written in this form; the register in slot 0 is parsed but
        // takes no byte.
        if (imm)
            putImmediate(4);
        else
            c[4] = 0, c[5] = RegisterByte(reg);
        return true;
    case 14:
        // With a register set, byte 2 holds the source register, so byte 3 is free for the
        // compared one and bytes 4 and 5 can hold an immediate.
        if (m_setImmediate == 0) {
            c[3] = static_cast<std::uint8_t>(compared);
            if (imm)
                putImmediate(4);
            else
                c[5] = RegisterByte(reg);
            return true;
        }
        // Bytes 2-3 hold the set's immediate: only a register can be compared.
        if (imm) return false;
        c[4] = static_cast<std::uint8_t>(compared);
        c[5] = RegisterByte(reg);
        return true;
    default: return false;
    }
}

// Takes exactly two operands: the destination, which has to be a general register, and a source
// that is a 16-bit number or a register.
bool CCommandCompiler::ParseSet(const CommandPart& part)
{
    if (!Blank(part, 2) || !Given(part, 0) || !Given(part, 1)) return false;
    int destination = 0;
    if (!ParseGeneral(Slot(part, 0), destination)) return false;
    long long immediate = 0;
    Register reg;
    if (m_setImmediate != 0) {
        // Both operands of this instruction have to be registers, so the immediate form is
        // refused.
        if (part.kind == KindSwp) return false;
        immediate = SlotNumber(part, 1);
        if (!InRange(immediate, 0, 0xFFFF)) return false;
    } else {
        // A system register can be the source for these four operations only; the others need a
        // general register.
        const bool systemAllowed =
            part.kind == KindMov || part.kind == KindAnd || part.kind == KindOr || part.kind == KindXor;
        if (!ParseRegister(Slot(part, 1), systemAllowed, reg)) return false;
    }
    std::uint8_t* c = m_command;
    int destAt = 0, immAt = 0, regAt = 0;
    switch (part.layout) {
    case 10:
    case 11:
    case 12: destAt = 3, immAt = 4, regAt = 5; break;
    case 13: destAt = 1, immAt = 2, regAt = 3; break;
    // The source register goes into byte 2, not 3, because ParseCompare puts the compared register
    // into byte 3 in this layout.
    case 14: destAt = 1, immAt = 2, regAt = 2; break;
    default: return false;
    }
    // Keeps the upper four bits, which in layouts 13 and 14 are the opcode bits that Encode stored
    // in byte 1.
    c[destAt] = static_cast<std::uint8_t>((c[destAt] & 0xF0) | (destination & 0x0F));
    if (m_setImmediate != 0) {
        c[immAt] = static_cast<std::uint8_t>(immediate >> 8);
        c[immAt + 1] = static_cast<std::uint8_t>(immediate);
    } else {
        c[regAt] = RegisterByte(reg);
    }
    return true;
}

// Uses bytes 2 to 5 only, so bytes 6 and 7 stay free for a compare in layout 8 or a link in layout
// 9.
bool CCommandCompiler::ParseSystemSet(const CommandPart& part)
{
    std::uint8_t* c = m_command;
    const bool imm = m_setImmediate != 0;
    // Reads an on/off operand, which has to be exactly 0 or 1 because it is shifted into a single
    // bit.
    auto flag = [&](int k, long long& v) {
        v = SlotNumber(part, k);
        return InRange(v, 0, 1);
    };
    switch (part.kind) {
    case KindSetSTN: {
        if (imm) {
            for (int k = 0; k <= 6; ++k)
                if (!Given(part, k)) return false;
            if (!Blank(part, 7)) return false;
            long long af, sf, df, gf;
            if (!flag(0, af) || !flag(2, sf) || !flag(3, df) || !flag(5, gf)) return false;
            // Slot 3 may be 1 only if slot 2 is 1 as well.
            if (sf == 0 && df != 0) return false;
            const long long audio = SlotNumber(part, 1), sub = SlotNumber(part, 4), angle = SlotNumber(part, 6);
            // A number is checked only if its flag is on; with the flag off it is just cut down to
            // its bits.
            if (af == 1 && !InRange(audio, 0, 7)) return false;
            if (sf == 1 && !InRange(sub, 0, 63)) return false;
            if (gf == 1 && !InRange(angle, 1, 9)) return false;
            // Flags go to the top bits, numbers below them. Operands 1, 2, 1, 1, 5, 1, 3 give the
            // bytes 82 C5 83.
            c[3] = static_cast<std::uint8_t>(af << 7 | (audio & 0x0F));
            c[4] = static_cast<std::uint8_t>(sf << 7 | df << 6 | (sub & 0x3F));
            c[5] = static_cast<std::uint8_t>(gf << 7 | (angle & 0x0F));
            return true;
        }
        for (int k = 0; k <= 5; ++k)
            if (!Given(part, k)) return false;
        if (!Blank(part, 6)) return false;
        // The register form has three pairs of flag and register, and pair s fills byte 3 + s. The
        // operand has to begin with GP even if its flag is 0; its number is checked only if the
        // flag is 1.
        for (int s = 0; s < 3; ++s) {
            long long f;
            if (!flag(2 * s, f)) return false;
            const std::string text = Slot(part, 2 * s + 1);
            if (!IsGp(text)) return false;
            int reg = static_cast<int>(Number(text.substr(2)));
            if (f == 1 && !InRange(reg, 0, 15)) return false;
            c[3 + s] = static_cast<std::uint8_t>(f << 7 | (reg & 0x0F));
        }
        return true;
    }
    case KindSetNVTMR: {
        if (!Given(part, 0) || !Given(part, 1) || !Blank(part, 2)) return false;
        const long long pgc = SlotNumber(part, 0);
        // The upper limit is what fits into 15 bits: seven in byte 4 and eight in byte 5. The
        // number 300 gives 01 2C.
        if (!InRange(pgc, 1, 32767)) return false;
        if (imm) {
            const long long timer = SlotNumber(part, 1);
            if (!InRange(timer, 0, 0xFFFF)) return false;
            c[2] = static_cast<std::uint8_t>(timer >> 8);
            c[3] = static_cast<std::uint8_t>(timer);
        } else {
            int reg = 0;
            if (!ParseGeneral(Slot(part, 1), reg)) return false;
            c[3] |= static_cast<std::uint8_t>(reg);
        }
        c[4] |= static_cast<std::uint8_t>((pgc >> 8) & 0x7F);
        c[5] = static_cast<std::uint8_t>(pgc);
        return true;
    }
    case KindSetGPRMMD: {
        if (!Given(part, 0) || !Given(part, 1) || !Given(part, 2) || !Blank(part, 3)) return false;
        int target = 0;
        if (!ParseGeneral(Slot(part, 0), target)) return false;
        long long mode;
        if (!flag(1, mode)) return false;
        if (imm) {
            const long long value = SlotNumber(part, 2);
            if (!InRange(value, 0, 0xFFFF)) return false;
            c[2] = static_cast<std::uint8_t>(value >> 8);
            c[3] = static_cast<std::uint8_t>(value);
        } else {
            int reg = 0;
            if (!ParseGeneral(Slot(part, 2), reg)) return false;
            c[3] |= static_cast<std::uint8_t>(reg);
        }
        // Mode and target register share the byte: mode 1 with GP5 gives 0x85. The value itself is
        // in bytes 2 and 3, or as a register in byte 3.
        c[5] = static_cast<std::uint8_t>(mode << 7 | target);
        return true;
    }
    case KindSetAMXMD: {
        if (imm) {
            for (int k = 0; k <= 5; ++k)
                if (!Given(part, k)) return false;
            if (!Blank(part, 6)) return false;
            long long v[6];
            for (int k = 0; k < 6; ++k)
                if (!flag(k, v[k])) return false;
            // Three flags per byte, at bits 4, 3 and 2: the values 1, 0, 1 give 0x14.
            c[4] |= static_cast<std::uint8_t>(v[0] << 4 | v[1] << 3 | v[2] << 2);
            c[5] |= static_cast<std::uint8_t>(v[3] << 4 | v[4] << 3 | v[5] << 2);
            return true;
        }
        int reg = 0;
        if (!ParseGeneral(Slot(part, 0), reg) || !Blank(part, 1)) return false;
        c[5] |= static_cast<std::uint8_t>(reg);
        return true;
    }
    case KindSetHL_BTNN: {
        if (!Given(part, 0) || !Blank(part, 1)) return false;
        if (imm) {
            const long long button = SlotNumber(part, 0);
            if (!InRange(button, 1, 36)) return false;
            // The button number occupies the upper six bits of the byte: 5 gives 0x14 and the
            // highest, 36, gives 0x90.
            c[4] |= static_cast<std::uint8_t>(button << 2);
        } else {
            int reg = 0;
            if (!ParseGeneral(Slot(part, 0), reg)) return false;
            c[5] |= static_cast<std::uint8_t>(reg);
        }
        return true;
    }
    default: return false;
    }
}

namespace {

// Menu numbers a domain of JumpSS and CallSS allows.
bool MenuFits(long long domain, long long menu)
{
    // Applies to both instructions, so they accept the same pairs: domain 1 goes with menu 2
    // alone, and domain 2 with menus 3 to 7.
    switch (domain) {
    case 0:
    case 3: return menu == 0;
    case 1: return menu == 2;
    case 2: return InRange(menu, 3, 7);
    default: return false;
    }
}

} // namespace

// A link writes bytes 6 and 7 and a jump bytes 2 to 5, which is what lets both be combined with a
// compare in the layouts above.
bool CCommandCompiler::ParseOther(const CommandPart& part)
{
    std::uint8_t* c = m_command;
    switch (part.kind) {
    case KindNop:
    case KindBreak: return BlankFrom(part, 0);
    case KindGoTo: {
        if (!BlankFrom(part, 1)) return false;
        const long long line = SlotNumber(part, 0);
        // An omitted line number reads as 0 and fails here, so no separate test for a given slot
        // is needed.
        if (!InRange(line, 1, 128)) return false;
        c[7] = static_cast<std::uint8_t>(line);
        return true;
    }
    case KindSetTmpPML: {
        if (!BlankFrom(part, 2)) return false;
        const long long level = SlotNumber(part, 0), line = SlotNumber(part, 1);
        if (!InRange(level, 0, 8) || !InRange(line, 0, 128)) return false;
        c[6] = static_cast<std::uint8_t>((c[6] & 0xF0) | level);
        c[7] = static_cast<std::uint8_t>(line);
        return true;
    }
    case KindLinkSIns: {
        if (!Given(part, 0) || !Given(part, 1) || !Blank(part, 2)) return false;
        const long long id = SlotNumber(part, 0), button = SlotNumber(part, 1);
        if (!InRange(id, 1, 13)) return false;
        const LinkSub& sub = kLinkSubs[id];
        // The table sets the limits: identifier 1 needs a button of at least 1, and identifier 13
        // accepts only 0.
        if (!InRange(button, sub.minButton, sub.maxButton)) return false;
        // The button goes into the upper six bits: identifier 5 with button 3 gives the bytes 0C
        // 09.
        c[6] |= static_cast<std::uint8_t>(button << 2);
        c[7] = static_cast<std::uint8_t>(sub.code);
        return true;
    }
    case KindLinkPGCN: {
        if (!Given(part, 0)) return false;
        const long long pgc = SlotNumber(part, 0) & 0xFFFF;
        if (!InRange(pgc, 1, 32767)) return false;
        c[6] = static_cast<std::uint8_t>((pgc >> 8) & 0x7F);
        c[7] = static_cast<std::uint8_t>(pgc);
        return true;
    }
    case KindLinkPTTN:
    case KindLinkPGN:
    case KindLinkCN: {
        if (!Given(part, 0) || !Given(part, 1)) return false;
        const long long n = SlotNumber(part, 0), button = SlotNumber(part, 1);
        const long long top = part.kind == KindLinkPTTN ? 999 : part.kind == KindLinkPGN ? 99 : 255;
        if (!InRange(n, 1, top) || !InRange(button, 0, 36)) return false;
        c[6] = static_cast<std::uint8_t>(button << 2);
        // A number up to 999 needs ten bits, so its top two go below the button. Number 700
        // (0x2BC) with button 4 gives 12 BC.
        if (part.kind == KindLinkPTTN) c[6] |= static_cast<std::uint8_t>((n >> 8) & 0x03);
        c[7] = static_cast<std::uint8_t>(part.kind == KindLinkPGN ? (n & 0x7F) : (n & 0xFF));
        return true;
    }
    case KindExit: return Blank(part, 0);
    case KindJumpTT:
    case KindJumpVTS_TT: {
        if (!Given(part, 0) || !Blank(part, 1)) return false;
        const long long title = SlotNumber(part, 0);
        if (!InRange(title, 1, 99)) return false;
        c[5] = static_cast<std::uint8_t>(title & 0x7F);
        return true;
    }
    case KindJumpVTS_PTT: {
        if (!Given(part, 0) || !Given(part, 1) || !Blank(part, 2)) return false;
        const long long title = SlotNumber(part, 0), ptt = SlotNumber(part, 1);
        if (!InRange(title, 1, 99) || !InRange(ptt, 1, 999)) return false;
        c[5] = static_cast<std::uint8_t>(title & 0x7F);
        // The second number is split the same way, two bits in byte 2 and eight in byte 3, with
        // the title in byte 5.
        c[2] = static_cast<std::uint8_t>((ptt >> 8) & 0x03);
        c[3] = static_cast<std::uint8_t>(ptt);
        return true;
    }
    case KindJumpSS: {
        if (!Given(part, 0) || !Given(part, 1)) return false;
        const long long domain = SlotNumber(part, 0), menu = SlotNumber(part, 1);
        if (!InRange(domain, 0, 3) || !MenuFits(domain, menu)) return false;
        // The domain decides the operand list: domain 2 takes two numbers after the menu, the
        // others a single one. The first slot past the list has to be blank.
        if (domain == 2) {
            if (!Blank(part, 4) || !Given(part, 2) || !Given(part, 3)) return false;
            const long long vts = SlotNumber(part, 2), title = SlotNumber(part, 3);
            if (!InRange(vts, 0, 99) || !InRange(title, 1, 99)) return false;
            c[3] = static_cast<std::uint8_t>(title & 0x7F);
            c[4] = static_cast<std::uint8_t>(vts & 0x7F);
        } else {
            if (!Blank(part, 3) || !Given(part, 2)) return false;
            const long long pgc = SlotNumber(part, 2);
            // Only domain 3 selects by this number and needs 1 to 32767; for domains 0 and 1 the
            // operand must still be present, but as 0.
            if (domain == 3 ? !InRange(pgc, 1, 32767) : pgc != 0) return false;
            c[2] = static_cast<std::uint8_t>((pgc >> 8) & 0x7F);
            c[3] = static_cast<std::uint8_t>(pgc);
        }
        // The domain takes the top two bits and the menu the low four: domain 2 with menu 3 gives
        // 0x83.
        c[5] = static_cast<std::uint8_t>(domain << 6 | (menu & 0x0F));
        return true;
    }
    // Unlike JumpSS this takes four operands in every domain; the fourth, up to 255, fills byte 4
    // whole.
    case KindCallSS: {
        for (int k = 0; k <= 3; ++k)
            if (!Given(part, k)) return false;
        if (!Blank(part, 4)) return false;
        const long long domain = SlotNumber(part, 0), menu = SlotNumber(part, 1);
        const long long pgc = SlotNumber(part, 2), cell = SlotNumber(part, 3);
        if (!InRange(domain, 0, 3) || !MenuFits(domain, menu)) return false;
        if (domain == 3 ? !InRange(pgc, 1, 32767) : pgc != 0) return false;
        if (!InRange(cell, 0, 255)) return false;
        c[2] = static_cast<std::uint8_t>((pgc >> 8) & 0x7F);
        c[3] = static_cast<std::uint8_t>(pgc);
        c[4] = static_cast<std::uint8_t>(cell);
        c[5] = static_cast<std::uint8_t>(domain << 6 | (menu & 0x0F));
        return true;
    }
    default: return false;
    }
}

// Hands out the object's own array, not a copy: the next Compile overwrites it, and it lasts only
// as long as the compiler object.
HRESULT CCommandCompiler::GetCommand(unsigned char** out)
{
    if (out == nullptr) return E_POINTER;
    *out = m_command;
    return S_OK;
}

HRESULT CCommandCompiler::SetLocation(std::uint16_t mask)
{
    m_location = mask;
    return S_OK;
}

HRESULT CCommandCompiler::SetDomain(std::uint16_t mask)
{
    m_domain = mask;
    return S_OK;
}

HRESULT CCommandCompiler::SetPartCount(char n)
{
    // MatchForm tests the count again, because Reset leaves it at 0 until the source calls this.
    if (n < 1 || n > 3) return E_INVALIDARG;
    m_partCount = n;
    return S_OK;
}

HRESULT CCommandCompiler::SetLinkAlways(char flag)
{
    // Matters only for compare, set and link in that order, where MatchForm picks between two
    // opcode bases.
    if (flag != 0 && flag != 1) return E_INVALIDARG;
    m_linkAlways = static_cast<std::uint8_t>(flag);
    return S_OK;
}

// The kind itself is not checked here; an unknown one matches no form, so Encode fails later.
HRESULT CCommandCompiler::SetPartKind(char index, int kind)
{
    if (index < 0 || index > 2) return E_INVALIDARG;
    m_parts[static_cast<int>(index)].kind = kind;
    return S_OK;
}

// Gives direct access to the operand text. Slot k starts at k * kOperandSlotSize and ends at a NUL
// or when full; slots left untouched stay blank.
HRESULT CCommandCompiler::GetPartOperands(char index, char** out)
{
    if (index < 0 || index > 2) return E_INVALIDARG;
    if (out == nullptr) return E_POINTER;
    *out = m_parts[static_cast<int>(index)].operands;
    return S_OK;
}

HRESULT CCommandCompiler::SetCompareImmediate(char flag)
{
    // Only 0 and 1 are let through because Encode shifts the flag into one bit of the opcode; a 2
    // would set the neighbouring bit.
    if (flag != 0 && flag != 1) return E_INVALIDARG;
    m_compareImmediate = static_cast<std::uint8_t>(flag);
    return S_OK;
}

// Also decides how ParseSet and ParseSystemSet read their operands, as numbers or as registers, so
// it has to agree with the texts in the slots.
HRESULT CCommandCompiler::SetSetImmediate(char flag)
{
    if (flag != 0 && flag != 1) return E_INVALIDARG;
    m_setImmediate = static_cast<std::uint8_t>(flag);
    return S_OK;
}

} // namespace Orbisant
