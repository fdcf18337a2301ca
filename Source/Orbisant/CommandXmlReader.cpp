/*
 * Translates one command element into setter calls on the compiler: location from the parent
 * element's name, domain from an enclosing element, then the part count, each part's kind and
 * operand texts, and last the link flag. FillCommand drives this order and hands each part to
 * ReadPart, which picks the attributes by kind. PartReader writes the texts straight into the
 * compiler's own operand area, so no copy is handed over at the end. The first failing HRESULT
 * ends the work, and whatever was set before it stays in the compiler.
 */
#include "CommandXmlReader.h"

#include <cstring>
#include <string>
#include <vector>

#include "Xml/XmlNode.h"

namespace Orbisant {

namespace {

struct NamedKind {
    const char* name;
    int kind;
};

// Serves both element names and the Operation or Condition values of Compare and Set elements.
// Matching is exact, including case.
constexpr NamedKind kInstructions[] = {
    {"GoTo", KindGoTo},
    {"Break", KindBreak},
    {"Nop", KindNop},
    {"SetTmpPML", KindSetTmpPML},
    {"LinkPGCN", KindLinkPGCN},
    {"LinkPTTN", KindLinkPTTN},
    {"LinkPGN", KindLinkPGN},
    {"LinkCN", KindLinkCN},
    {"LinkSIns", KindLinkSIns},
    {"JumpTT", KindJumpTT},
    {"JumpVTS_TT", KindJumpVTS_TT},
    {"JumpVTS_PTT", KindJumpVTS_PTT},
    {"JumpSS", KindJumpSS},
    {"CallSS", KindCallSS},
    {"Exit", KindExit},
    {"Compare", KindCompare},
    {"SetSTN", KindSetSTN},
    {"SetNVTMR", KindSetNVTMR},
    {"SetGPRMMD", KindSetGPRMMD},
    {"SetAMXMD", KindSetAMXMD},
    {"SetHL_BTNN", KindSetHL_BTNN},
    {"Set", KindSet},
    {"BC", KindBC},
    {"EQ", KindEQ},
    {"NE", KindNE},
    {"GE", KindGE},
    {"GT", KindGT},
    {"LE", KindLE},
    {"LT", KindLT},
    {"Mov", KindMov},
    {"Swp", KindSwp},
    {"Add", KindAdd},
    {"Sub", KindSub},
    {"Mul", KindMul},
    {"Div", KindDiv},
    {"Mod", KindMod},
    {"Rnd", KindRnd},
    {"And", KindAnd},
    {"Or", KindOr},
    {"Xor", KindXor},
};

// The order is part of the operand format: position plus one is the number written to the slot. A
// name inserted in the middle shifts all later numbers, and the loop bound in LinkSubInstructionOf
// has to follow the length.
constexpr const char* kLinkSubNames[] = {"NoLink",  "TopC",    "NextC", "PrevC",  "TopPGC", "NextPGC", "PrevPGC",
                                         "GoUpPGC", "TailPGC", "TopPG", "NextPG", "PrevPG", "RSM"};

// Writes the operand slots of one part from its element's attributes.
class PartReader {
public:
    // Keeps a reference to the element and a raw pointer to the operand area, so both must outlive
    // the reader.
    PartReader(const Discaro::Xml::Node& element, char* operands) : m_element(element), m_operands(operands) { }

    // A required attribute into slot k; missing: E_FAIL; too long: E_INVALIDARG.
    HRESULT Required(const char* name, int k, std::string* value = nullptr)
    {
        std::string text;
        if (!m_element.Attribute(name, text)) return E_FAIL;
        // Handed out before the length check in Put, so the caller's string is filled even when
        // the slot write fails.
        if (value != nullptr) *value = text;
        return Put(k, text);
    }
    HRESULT Optional(const char* name, int k, const char* fallback)
    {
        std::string text;
        return Put(k, m_element.Attribute(name, text) ? text : std::string(fallback));
    }
    bool Read(const char* name, std::string& text) const { return m_element.Attribute(name, text); }
    // The default limit is 19 characters, which with the NUL fills a 20-byte slot exactly. The
    // slot number is not checked; callers must stay within 0 to 7.
    HRESULT Put(int k, const std::string& text, std::size_t limit = kOperandSlotSize - 1)
    {
        // A value that does not fit its slot would run into the next one.
        if (text.size() > limit) return E_INVALIDARG;
        std::memcpy(m_operands + k * kOperandSlotSize, text.c_str(), text.size() + 1);
        return S_OK;
    }
    char First(int k) const { return m_operands[k * kOperandSlotSize]; }
    bool StartsWith(int k, const char* prefix) const
    {
        // Compares two characters only, so prefixes must be two characters long: "GP" matches
        // "GP7".
        return std::strncmp(m_operands + k * kOperandSlotSize, prefix, 2) == 0;
    }

private:
    const Discaro::Xml::Node& m_element;
    char* m_operands;
};

bool BeginsGp(const std::string& text)
{
    return text.compare(0, 2, "GP") == 0;
}

} // namespace

// Returns 0 for an unknown name, which lies below KindNop and so fails the range check in
// FillCommand.
int InstructionKindOf(const char* name)
{
    for (const NamedKind& k : kInstructions)
        if (std::strcmp(k.name, name) == 0) return k.kind;
    return 0;
}

// Numbers start at 1 so that 0 can mean an unknown name: "NoLink" gives 1 and "RSM" gives 13.
int LinkSubInstructionOf(const char* name)
{
    for (int i = 0; i < 13; ++i)
        if (std::strcmp(kLinkSubNames[i], name) == 0) return i + 1;
    return 0;
}

namespace {

// Compare and set parts: both operands given, the first a general
// parameter; the second a register or an immediate number.
HRESULT ReadOperation(ICommandCompiler* compiler, PartReader& r, const char* sourceName, bool compare)
{
    HRESULT hr = r.Required("Parameter", 0);
    if (hr >= 0) hr = r.Required(sourceName, 1);
    if (hr < 0) return hr;
    // A leading space marks a blank slot, so a value that starts with one counts as not given.
    if (r.First(0) == ' ' || r.First(1) == ' ' || !r.StartsWith(0, "GP")) return E_FAIL;
    // 0 selects the register form and 1 the immediate form: "SP3" gives 0, "25" gives 1. The
    // number itself is not checked here.
    const char flag = r.StartsWith(1, "SP") || r.StartsWith(1, "GP") ? 0 : 1;
    return compare ? compiler->SetCompareImmediate(flag) : compiler->SetSetImmediate(flag);
}

// Chooses between two slot layouts. One value starting with "GP" switches the whole part to the
// register form, so all three attributes are read before any slot is written.
HRESULT ReadSetStn(ICommandCompiler* compiler, PartReader& r)
{
    const char* names[3] = {"Audio", "Sub-picture", "Angle"};
    std::string values[3];
    bool present[3];
    bool registerForm = false;
    for (int i = 0; i < 3; ++i) {
        present[i] = r.Read(names[i], values[i]);
        if (present[i] && values[i].size() > 3) return E_INVALIDARG;
        if (present[i] && BeginsGp(values[i])) registerForm = true;
    }
    std::string display;
    const bool hasDisplay = r.Read("SP_Display", display);
    if (hasDisplay && display.size() > 3) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (registerForm) {
        for (int i = 0; i < 3 && hr >= 0; ++i) {
            // The forms cannot be mixed: once one value is a register, every other value present
            // must be one too.
            if (present[i] && !BeginsGp(values[i])) return E_FAIL;
            // Flag and register sit in pairs: slots 0 and 1 for Audio, 2 and 3 for Sub-picture, 4
            // and 5 for Angle. With only Audio="GP3" the slots read 1, GP3, 0, GP0, 0, GP0.
            hr = r.Put(2 * i, present[i] ? "1" : "0");
            if (hr >= 0) hr = r.Put(2 * i + 1, present[i] ? values[i] : "GP0");
        }
    } else {
        // The immediate layout is not made of even pairs, because slot 3 between the Sub-picture
        // flag and its value is kept for SP_Display.
        const int valueSlot[3] = {1, 4, 6};
        const int flagSlot[3] = {0, 2, 5};
        for (int i = 0; i < 3 && hr >= 0; ++i) {
            hr = r.Put(flagSlot[i], present[i] ? "1" : "0");
            if (hr >= 0) hr = r.Put(valueSlot[i], present[i] ? values[i] : "0");
        }
        if (hr >= 0) hr = r.Put(3, hasDisplay ? display : "0");
    }
    if (hr < 0) return hr;
    return compiler->SetSetImmediate(registerForm ? 0 : 1);
}

// A Parameter attribute takes precedence: the six mix attributes are then not looked at. Without
// it, each one becomes a "0" or "1" in the slot matching its position in names.
HRESULT ReadSetAmxmd(ICommandCompiler* compiler, PartReader& r)
{
    std::string parameter;
    if (r.Read("Parameter", parameter)) {
        if (!BeginsGp(parameter)) return E_FAIL;
        const HRESULT hr = r.Put(0, parameter);
        return hr < 0 ? hr : compiler->SetSetImmediate(0);
    }
    const char* names[6] = {"ACH0-4", "ACH0-3", "ACH0-2", "ACH1-4", "ACH1-3", "ACH1-2"};
    for (int k = 0; k < 6; ++k) {
        std::string value = "Off";
        // The result is ignored because a missing attribute means "Off"; this depends on Attribute
        // leaving the string untouched when it finds nothing.
        r.Read(names[k], value);
        if (value != "Off" && value != "Mix") return E_FAIL;
        r.Put(k, value == "Mix" ? "1" : "0");
    }
    return compiler->SetSetImmediate(1);
}

// A value that names a general parameter is the register form.
HRESULT SetImmediateBy(ICommandCompiler* compiler, const std::string& value)
{
    return compiler->SetSetImmediate(BeginsGp(value) ? 0 : 1);
}

// The slot numbers used here are an agreement with the encoder, which finds operands by slot
// alone. Slots that a kind does not use are left as they were.
HRESULT ReadPart(ICommandCompiler* compiler, int kind, PartReader& r)
{
    HRESULT hr = S_OK;
    std::string value;
    switch (kind) {
    case KindNop:
    case KindBreak:
    case KindExit: return S_OK;
    case KindGoTo:
    case KindLinkPGCN: return r.Required("Label", 0);
    case KindSetTmpPML: hr = r.Required("Level", 0); return hr < 0 ? hr : r.Required("Label", 1);
    case KindLinkSIns: {
        if (!r.Read("Instruction", value)) return E_FAIL;
        const int id = LinkSubInstructionOf(value.c_str());
        if (id == 0) return E_FAIL;
        // The slot receives the number as text: "NextPG" is eleventh in the table, so slot 0 holds
        // "11".
        hr = r.Put(0, std::to_string(id));
        return hr < 0 ? hr : r.Optional("Button", 1, "0");
    }
    case KindLinkPTTN:
    case KindLinkPGN:
    case KindLinkCN: hr = r.Required("Label", 0); return hr < 0 ? hr : r.Optional("Button", 1, "0");
    case KindJumpTT: return r.Required("TTN", 0);
    case KindJumpVTS_TT: return r.Required("VTS_TTN", 0);
    case KindJumpVTS_PTT: hr = r.Required("VTS_TTN", 0); return hr < 0 ? hr : r.Required("PTTN", 1);
    case KindJumpSS:
        hr = r.Required("Domain", 0, &value);
        if (hr >= 0) hr = r.Required("Menu", 1);
        if (hr < 0) return hr;
        // The first character of Domain decides what follows: '2' needs VTSN and VTS_TTN in slots
        // 2 and 3, anything else needs VMGM_PGCN in slot 2 and leaves slot 3 alone.
        if (!value.empty() && value[0] == '2') {
            hr = r.Required("VTSN", 2);
            return hr < 0 ? hr : r.Required("VTS_TTN", 3);
        }
        return r.Required("VMGM_PGCN", 2);
    case KindCallSS:
        hr = r.Required("Domain", 0);
        if (hr >= 0) hr = r.Required("Menu", 1);
        if (hr >= 0) hr = r.Required("VMGM_PGCN", 2);
        return hr < 0 ? hr : r.Required("CN", 3);
    case KindSetSTN: return ReadSetStn(compiler, r);
    case KindSetNVTMR:
        hr = r.Required("TT_PGCN", 0);
        if (hr >= 0) hr = r.Required("Value", 1, &value);
        return hr < 0 ? hr : SetImmediateBy(compiler, value);
    case KindSetGPRMMD: {
        hr = r.Required("Parameter", 0);
        if (hr < 0) return hr;
        std::string mode;
        if (!r.Read("Mode", mode)) return E_FAIL;
        if (mode == "Register")
            hr = r.Put(1, "0");
        else if (mode == "Counter")
            hr = r.Put(1, "1");
        else
            return E_FAIL;
        if (hr >= 0) hr = r.Required("Value", 2, &value);
        return hr < 0 ? hr : SetImmediateBy(compiler, value);
    }
    case KindSetAMXMD: return ReadSetAmxmd(compiler, r);
    case KindSetHL_BTNN: hr = r.Required("HL_BTNN", 0, &value); return hr < 0 ? hr : SetImmediateBy(compiler, value);
    default: break;
    }
    // These range tests depend on the enumerator order: a kind inserted between KindBC and KindLT,
    // or between KindMov and KindXor, would be read as a compare or set operation.
    if (kind >= KindBC && kind <= KindLT) return ReadOperation(compiler, r, "Reference", true);
    if (kind >= KindMov && kind <= KindXor) return ReadOperation(compiler, r, "Source", false);
    return E_FAIL;
}

std::uint16_t LocationOf(const std::string& name)
{
    if (name == "PRE_CMD") return LOCATION_PRE;
    if (name == "POST_CMD") return LOCATION_POST;
    if (name == "C_CMD") return LOCATION_CELL;
    if (name == "BTN_CMD") return LOCATION_BUTTON;
    return 0;
}

// The names must agree with the ancestor query in FillCommand. One added only to the query ends in
// E_UNEXPECTED; one added only here is not searched for.
std::uint16_t DomainOf(const std::string& name)
{
    if (name == "FP_PGCI") return DOMAIN_FP;
    if (name == "VMG") return DOMAIN_VMGM;
    if (name == "VTSM_PGCI" || name == "VTSM_VOBS") return DOMAIN_VTSM;
    if (name == "VTS_PGCI" || name == "VTSTT_VOBS") return DOMAIN_TITLE;
    return 0;
}

} // namespace

HRESULT CCommandXmlReader::FillCommand(ICommandCompiler* compiler, const IXMLDOMNode* command)
{
    if (compiler == nullptr || command == nullptr || !*command) return E_POINTER;
    m_compiler = compiler;
    // Only the direct parent counts for the location, whereas the domain may come from an ancestor
    // further up.
    const std::uint16_t location = LocationOf(command->Parent().Name());
    if (location == 0) return E_UNEXPECTED;
    HRESULT hr = compiler->SetLocation(location);
    if (hr < 0) return hr;

    const Discaro::Xml::Node ancestor =
        command->SelectSingle("ancestor(FP_PGCI|VMG|VTSM_PGCI|VTS_PGCI|VTSM_VOBS|VTSTT_VOBS)");
    if (!ancestor) return E_FAIL;
    const std::uint16_t domain = DomainOf(ancestor.Name());
    if (domain == 0) return E_UNEXPECTED;
    hr = compiler->SetDomain(domain);
    if (hr < 0) return hr;

    // Takes descendants at every depth, so an element nested inside another part becomes a part of
    // its own.
    const std::vector<Discaro::Xml::Node> parts = command->Select(".//*");
    // Larger counts are clamped to 4 before the narrowing cast, as 257 would otherwise arrive as
    // 1. The loop below has no limit of its own, so it relies on SetPartCount refusing 4.
    hr = compiler->SetPartCount(static_cast<char>(parts.size() > 3 ? 4 : parts.size()));
    if (hr < 0) return hr;

    for (std::size_t i = 0; i < parts.size(); ++i) {
        int kind = InstructionKindOf(parts[i].Name().c_str());
        if (kind == KindCompare || kind == KindSet) {
            // The attribute's value names the real kind: a Compare element with "EQ" becomes
            // KindEQ. With neither attribute the kind is 0 and the command fails.
            const Discaro::Xml::Node attribute = parts[i].SelectSingle("@Operation|@Condition");
            kind = attribute ? InstructionKindOf(attribute.Text().c_str()) : 0;
        }
        // KindCompare and KindSet lie above KindXor, so an attribute that itself says "Compare" or
        // "Set" is refused as well.
        if (kind < KindNop || kind > KindXor) return E_FAIL;
        const char index = static_cast<char>(i);
        hr = compiler->SetPartKind(index, kind);
        char* operands = nullptr;
        if (hr >= 0) hr = compiler->GetPartOperands(index, &operands);
        if (hr < 0) return hr;
        PartReader reader(parts[i], operands);
        hr = ReadPart(compiler, kind, reader);
        if (hr < 0) return hr;
    }

    char linkAlways = 0;
    // The flag needs exactly three parts. The count covers all descendants, while this query looks
    // at direct children only.
    if (parts.size() == 3 && command->SelectSingle("./*[1]")) linkAlways = 1;
    return compiler->SetLinkAlways(linkAlways);
}

} // namespace Orbisant
