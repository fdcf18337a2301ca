/*
 * Turns an XML tree of DVD structures into an ordered series of calls on a multiplexer target. The
 * constructor fills a map from element name to method object; MatchNodes selects nodes with a
 * pattern, looks up each one's name and runs the method found, which either sends attributes to
 * the target or calls back into the table for further nodes. The walk is thus a recursion between
 * table and methods, and the step lists together with the tree's order decide the order of the
 * target's input. A failed HRESULT unwinds the walk, while S_FALSE ends the current run of
 * selected nodes but not the steps after it.
 */
#include "TemplateMatchMethodTable.h"

#include <initializer_list>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Bstr.h"

using Discaro::Xml::Node;
using namespace Orbisant;

namespace {

// MSXML's nodeValue: attributes and text have one, elements have none (null).
bool NodeValue(const Node& node, std::string& value)
{
    const xmlNode* n = node.Get();
    // A null node counts as having no value. Whenever the result is false, value is left as it
    // was.
    if (n == nullptr) return false;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    // An attribute that is present but empty still returns true, so its empty text is sent on,
    // unlike a null value.
    case XML_PI_NODE: value = node.Text(); return true;
    default: return false;
    }
}

// Either kind of quote counts. CountPgcnForTtu makes the same test on UTF-8 text, and the two must
// agree: for such a unit the count is 0, so no size is sent before TTU_SRP_Method gives up with
// E_FAIL.
bool HoldsQuote(const std::u16string& text)
{
    return text.find(u'\'') != std::u16string::npos || text.find(u'"') != std::u16string::npos;
}

// ---------------------------------------------------------------------------
// Leaf methods

class Hex_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override { return table.SetHexFromValue(node); }
};

// Reads the same @value attribute as Hex_Method but hands it to the target through a separate
// call, so the name lists in the constructor decide which elements count as unresolved.
class UnresolvedHex_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override
    {
        return table.SetUnresolvedHexFromValue(node);
    }
};

class Text_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override { return table.SetTextFromValue(node); }
};

// Reads @hint rather than @value, and the target receives an int instead of a string.
class Hint_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override { return table.SetHintFromHint(node); }
};

// Fails for the mere presence of the element, which stops the whole walk; when the element is
// absent nothing selects it and no error arises.
class NotImplemented_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node&, TemplateMatchMethodTable& table) override { return table.NotImplemented(); }
};

class CMD_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override { return table.SetCmdFromNode(node); }
};

// One element yields two hex fields, @start first and then @value. A missing @start gives S_FALSE,
// which is not a failure, so @value is still tried and its result is the one returned.
class VOBU_UOP_CTL_Method : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override
    {
        const HRESULT r = table.SetHexFromStart(node);
        if (FAILED(r)) return r;
        return table.SetHexFromValue(node);
    }
};

// ---------------------------------------------------------------------------
// Walkers and sequences: a fixed list of steps below the element.

struct Step {
    // Size and SizeOne only announce a collection's length, Match walks nodes, and IfSizeMatch
    // does both or neither. Each is the one kind that uses the nested steps.
    enum class Kind { Match, Size, SizeOne, IfSizeMatch, HintPath, Each };
    Kind kind;
    // A bare pointer that is not owned, so it has to outlive the Step; the string literals used
    // below do. It is null for SizeOne, which selects nothing.
    const char* pattern;
    // Read only by the three kinds that send a size; the others carry ORBIS_UNKNOWN as a filler.
    DVDFieldId id;
    std::vector<Step> steps = {}; // Each: the steps below every node selected
};

Step Match(const char* pattern)
{
    return {Step::Kind::Match, pattern, ORBIS_UNKNOWN};
}
Step Size(DVDFieldId id, const char* pattern)
{
    return {Step::Kind::Size, pattern, id};
}
Step SizeOne(DVDFieldId id)
{
    return {Step::Kind::SizeOne, nullptr, id};
}
// Sized and matched only when the pattern selects something.
Step IfSizeMatch(DVDFieldId id, const char* pattern)
{
    return {Step::Kind::IfSizeMatch, pattern, id};
}
Step HintPath(const char* pattern)
{
    return {Step::Kind::HintPath, pattern, ORBIS_UNKNOWN};
}
// The steps below each selected node in turn, as MatchNodes walks nodes.
Step Each(const char* pattern, std::initializer_list<Step> steps)
{
    return {Step::Kind::Each, pattern, ORBIS_UNKNOWN, steps};
}

// Base for methods that are nothing but data: a derived class supplies its step list, and Run
// interprets it against the element being matched. The list does not change after construction, so
// one object can be applied again and again, also while an outer Apply is still running.
class SequenceMethod : public TemplateMatchMethod {
public:
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override { return Run(m_steps, node, table); }

protected:
    SequenceMethod(std::initializer_list<Step> steps) : m_steps(steps) { }

private:
    // Runs the steps in order and stops at the first failure. S_FALSE does not stop it, and the
    // value returned is that of the last step carried out, so an S_FALSE from an early step is
    // lost once a later one returns S_OK. An empty list gives S_OK.
    static HRESULT Run(const std::vector<Step>& steps, const Node& node, TemplateMatchMethodTable& table)
    {
        HRESULT result = S_OK;
        for (const Step& step : steps) {
            HRESULT r = S_OK;
            switch (step.kind) {
            case Step::Kind::Match: r = table.MatchNodes(step.pattern, node); break;
            case Step::Kind::Size: r = table.SetArraySizeFromCount(node, step.id, step.pattern); break;
            case Step::Kind::SizeOne: r = table.SetArraySizeToOne(step.id); break;
            case Step::Kind::HintPath: r = table.SetHintFromPath(node, step.pattern); break;
            case Step::Kind::IfSizeMatch:
                // This continues the loop over the steps, not just the switch, so result keeps the
                // value of the step before. For a CELL with three VU, no AU and one SPU, the
                // target gets video size 3 and three VU, nothing for audio, then subpicture size 1
                // and the SPU.
                if (!table.HasNodes(node, step.pattern)) continue;
                // The size goes out before the nodes it counts, as in the Size and Match pairs
                // below.
                r = table.SetArraySizeFromCount(node, step.id, step.pattern);
                if (FAILED(r)) return r;
                r = table.MatchNodes(step.pattern, node);
                break;
            case Step::Kind::Each:
                // All steps are finished for one node before the next node starts. With two
                // VMGM_LU elements, the first unit's search pointers and chains are sent before
                // anything of the second. If the pattern selects nothing, the step succeeds.
                for (const Node& each : node.Select(step.pattern)) {
                    r = Run(step.steps, each, table);
                    // Here S_FALSE also ends the loop over the nodes, as in MatchNodes, but the
                    // check after the switch lets the outer sequence go on.
                    if (r != S_OK) break;
                }
                break;
            }
            if (FAILED(r)) return r;
            result = r;
        }
        return result;
    }

    std::vector<Step> m_steps;
};

// Commas inside a nested Each list make the preprocessor split it into several arguments;
// __VA_ARGS__ joins them again, so braces may be used freely in the step list.
#define SEQUENCE_METHOD(Name, ...)                                                                                     \
    class Name : public SequenceMethod {                                                                               \
    public:                                                                                                            \
        Name() : SequenceMethod({__VA_ARGS__}) { }                                                                     \
    };

SEQUENCE_METHOD(VMGI_MAT_Method, Match("./*"))
SEQUENCE_METHOD(VTS_ATRI_Method, Match("./*"))
SEQUENCE_METHOD(VTS_AST_ATRT_Method, Match("./*"))
SEQUENCE_METHOD(VU_Method, Match("./*"))
SEQUENCE_METHOD(SP_DCSQ_Method, Match("./*"))

SEQUENCE_METHOD(VMG_Method, Match("VMGI/VMGI_MAT"), Match("VMGI/TT_SRPT"), Match("VMGI/VMGM_PGCI_UT"),
                Match("VMGI/PTL_MAIT"), Match("VMGI/VTS_ATRT"), Match("VMGI/TXTDT_MG"), Match("VMGI/VMGM_C_ADT"),
                Match("VMGI/VMGM_VOBU_ADMAP"), Match("VMGM_VOBS"))
SEQUENCE_METHOD(VTS_Method, Match("VTSI/VTSI_MAT"), Match("VTSI/VTS_PTT_SRPT"), Match("VTSI/VTS_PGCIT"),
                Match("VTSI/VTSM_PGCI_UT"), Match("VTSI/VTSM_TMAPT"), Match("VTSI/VTSM_C_ADT"),
                Match("VTSI/VTSM_VOBU_ADMAP"), Match("VTSI/VTS_C_ADT"), Match("VTSI/VTS_VOBU_ADMAP"),
                Match("VTSM_VOBS"), Match("VTSTT_VOBS"))
SEQUENCE_METHOD(FP_PGCI_Method, SizeOne(FP_PGCI_COLLECTION_ID), Match("./PGC_GI//*"), Match("./*"))
SEQUENCE_METHOD(VMGM_PGCI_Method, Match("./PGC_GI//*"), Match("./*"))
SEQUENCE_METHOD(PGC_CMDT_Method, SizeOne(PGC_CMDT_COLLECTION_ID), Match("./PGC_CMDTI//*"), Match("./*"))
SEQUENCE_METHOD(PRE_CMD_Method, Match("./CMD"))
SEQUENCE_METHOD(PGC_PGMAP_Method, SizeOne(PGC_PGMAP_COLLECTION_ID), Size(ANY_COLLECTION_ID, "./EN_CN"),
                Match("./EN_CN"))
SEQUENCE_METHOD(C_PBIT_Method, Size(C_PBIT_COLLECTION_ID, "./C_PBI"), Match("./C_PBI/*"))
SEQUENCE_METHOD(C_POSIT_Method, Size(C_POSIT_COLLECTION_ID, "./C_POSI"), Match("./C_POSI/*"))
SEQUENCE_METHOD(TT_SRPT_Method, Match("./TT_SRPTI/*"), Match("./TT_SRP/*"))
// The multiplexer's tree holds each language unit whole (its search
// pointers, then its chains) after all the units' search pointers; fed
// table by table, a second unit's fields would land in the first.
SEQUENCE_METHOD(VMGM_PGCI_UT_Method, SizeOne(VMGM_PGCI_UT_COLLECTION_ID), Match("./VMGM_PGCI_UTI/*"),
                Match("./VMGM_LU_SRP/*"),
                Each("./VMGM_LU",
                     {Match("./VMGM_LUI/*"), Match("./VMGM_PGCI_SRP/*"), Size(ANY_COLLECTION_ID, "./VMGM_PGCI"),
                      Match("./VMGM_PGCI")}))
SEQUENCE_METHOD(VTSM_PGCI_UT_Method, SizeOne(VTSM_PGCI_UT_COLLECTION_ID), Match("./VTSM_PGCI_UTI/*"),
                Match("./VTSM_LU_SRP/*"),
                Each("./VTSM_LU",
                     {Match("./VTSM_LUI/*"), Match("./VTSM_PGCI_SRP/*"), Size(ANY_COLLECTION_ID, "./VTSM_PGCI"),
                      Match("./VTSM_PGCI")}))
SEQUENCE_METHOD(VTS_ATRT_Method, Match("./VTS_ATRTI/*"), Match("./VTS_ATR_SRP/*"), Match("./VTS_ATR/*"))
SEQUENCE_METHOD(VMGM_C_ADT_Method, SizeOne(VMGM_C_ADT_COLLECTION_ID), Match("./VMGM_C_ADTI/*"))
SEQUENCE_METHOD(VTSM_C_ADT_Method, SizeOne(VTSM_C_ADT_COLLECTION_ID), Match("./VTSM_C_ADTI/*"))
SEQUENCE_METHOD(VTS_C_ADT_Method, Match("./VTS_C_ADTI/*"))
SEQUENCE_METHOD(VMGM_VOBU_ADMAP_Method, SizeOne(VMGM_VOBU_ADMAP_COLLECTION_ID), Match("./VMGM_VOBU_ADMAPI/*"))
SEQUENCE_METHOD(VTSM_VOBU_ADMAP_Method, Match("./VTSM_VOBU_ADMAPI/*"))
SEQUENCE_METHOD(VTS_VOBU_ADMAP_Method, Match("./VTS_VOBU_ADMAPI/*"))
SEQUENCE_METHOD(VMGM_VOBS_Method, Size(VOB_BLK_COLLECTION_ID, "./VOB_BLK"), Match("./VOB_BLK"))
SEQUENCE_METHOD(VOB_BLK_Method, Size(VOB_COLLECTION_ID, "./VOB"), Match("./VOB"))
SEQUENCE_METHOD(VOB_Method, Size(CELL_COLLECTION_ID, "./CELL"), Match("./CELL"))
SEQUENCE_METHOD(CELL_Method, Size(VIDEO_COLLECTION_ID, ".//VU"), Match(".//VU"),
                IfSizeMatch(AUDIO_COLLECTION_ID, ".//AU"), IfSizeMatch(SUBPICTURE_COLLECTION_ID, ".//SPU"),
                IfSizeMatch(NAVIGATION_COLLECTION_ID, "./NAVIGATION"))
SEQUENCE_METHOD(NAVIGATION_Method, IfSizeMatch(HLI_COLLECTION_ID, "./HLI"),
                IfSizeMatch(VOBU_UOP_CTL_COLLECTION_ID, "./VOBU_UOP_CTL"))
SEQUENCE_METHOD(HLI_Method, Match("./HLI_GI/*"), Match("./BTN_COLIT/BTN_COLI/*"), Match("./BTNIT/BTNI/*"))
SEQUENCE_METHOD(AU_Method, HintPath("../@Stream"), Match("./*"))
SEQUENCE_METHOD(SPU_Method, HintPath("../@Stream"), Match("./*"))
SEQUENCE_METHOD(PXD_Method, Size(PXD_COLLECTION_ID, "./BMP"), Match("./BMP/*"))
SEQUENCE_METHOD(SP_DCSQT_Method, Size(SP_DCSQ_COLLECTION_ID, "./SP_DCSQ"), Match("./SP_DCSQ"))
SEQUENCE_METHOD(DCMD_Method, Size(SP_DCCMD_COLLECTION_ID, ".//*"), Match(".//*"))
SEQUENCE_METHOD(VTS_PTT_SRPT_Method, Match("./PTT_SRPTI/*"), Match("./TTU_SRP/*"), Match("./TTU_SRP"))
SEQUENCE_METHOD(VTS_PGCIT_Method, Match("./VTS_PGCITI/*"), Match("./VTS_PGCI_SRP/*"),
                Size(ANY_COLLECTION_ID, "./VTS_PGCI"), Match("./VTS_PGCI"))

#undef SEQUENCE_METHOD

// The PTT entries of one title unit: those whose PGCN carries the unit's
// "debug_ttu" text.
class TTU_SRP_Method : public TemplateMatchMethod {
public:
    // Sends the number of entries that belong to this unit, then the entries. The units and the
    // PTT_SRP elements are siblings tied together only by equal debug_ttu text, so the entries
    // have to be looked up by value. For a unit marked "1" with three PGCN marked "1", the target
    // gets size 3 and then the fields of those three entries.
    HRESULT Apply(const Node& node, TemplateMatchMethodTable& table) override
    {
        // Counts with a pattern of its own in CountPgcnForTtu. That pattern and the one below must
        // select the same PGCN elements, or the announced size would differ from what follows.
        HRESULT r = table.SetArraySizeFromTtu(node, ANY_COLLECTION_ID);
        if (FAILED(r)) return r;
        std::u16string value;
        r = GetAttributeText(node, u"debug_ttu", value);
        // A missing attribute returns S_FALSE with an empty value, which passes this test; only a
        // node that is not an element fails here.
        if (FAILED(r)) return r;
        // The text goes into a quoted pattern; a quote would change its meaning.
        if (HoldsQuote(value)) return E_FAIL;
        const std::vector<Node> entries =
            node.Select("../PTT_SRP/PGCN[@debug_ttu='" + Discaro::Text::Utf16ToUtf8(value, U'\uFFFD') + "']");
        // SetArraySizeFromTtu passes over a count of zero in silence; this is where a unit without
        // entries becomes an error.
        if (entries.empty()) return E_FAIL;
        for (const Node& pgcn : entries) {
            // Climbs from the PGCN to its PTT_SRP and matches all children there, so the PGCN
            // itself is sent along with any sibling that has a registered name.
            r = table.MatchNodes("../*", pgcn);
            // Only a failure ends the loop. An S_FALSE from one entry does not keep the next from
            // being sent, unlike the loop in MatchNodes.
            if (FAILED(r)) break;
        }
        return r;
    }
};

// Returns the base pointer type that Register takes. M needs a default constructor, which
// SEQUENCE_METHOD provides for the sequences.
template <class M>
std::unique_ptr<TemplateMatchMethod> New()
{
    return std::make_unique<M>();
}

} // namespace

TemplateMatchMethod::~TemplateMatchMethod() = default;

void TemplateMatchMethodTable::Register(const char16_t* name, std::unique_ptr<TemplateMatchMethod> method)
{
    // Assigning through the map destroys a method already stored under the name, so the last
    // registration wins.
    m_methods[name] = std::move(method);
    // Counts calls, not distinct names: a name registered twice adds two here but has one entry in
    // the map.
    ++m_registrations;
}

// Builds the complete name table before any matching starts. An element whose name is not listed
// is passed over with S_OK, so a misspelled or forgotten name here raises no error; its data
// simply does not reach the target. Each name gets a method object of its own, even where several
// names share a class.
TemplateMatchMethodTable::TemplateMatchMethodTable(TemplateMatchTarget& muxer) : m_muxer(muxer)
{
    Register(u"VMG", New<VMG_Method>());
    Register(u"VTS", New<VTS_Method>());
    Register(u"VMGI_MAT", New<VMGI_MAT_Method>());
    // Both MAT elements just have their direct children sent, so one class serves the two names.
    Register(u"VTSI_MAT", New<VMGI_MAT_Method>());
    Register(u"FP_PGCI", New<FP_PGCI_Method>());
    Register(u"PGC_CMDT", New<PGC_CMDT_Method>());
    // All four are containers of CMD elements and differ only in name; no size is sent for them,
    // only the commands in order.
    for (const char16_t* name : {u"PRE_CMD", u"POST_CMD", u"C_CMD", u"BTN_CMD"}) Register(name, New<PRE_CMD_Method>());
    Register(u"CMD", New<CMD_Method>());
    Register(u"TT_SRPT", New<TT_SRPT_Method>());
    Register(u"VMGM_PGCI_UT", New<VMGM_PGCI_UT_Method>());
    Register(u"VTSM_PGCI_UT", New<VTSM_PGCI_UT_Method>());
    for (const char16_t* name : {u"VMGM_PGCI", u"VTS_PGCI", u"VTSM_PGCI"}) Register(name, New<VMGM_PGCI_Method>());
    Register(u"PGC_PGMAP", New<PGC_PGMAP_Method>());
    Register(u"C_PBIT", New<C_PBIT_Method>());
    Register(u"C_POSIT", New<C_POSIT_Method>());
    Register(u"VTS_ATRT", New<VTS_ATRT_Method>());
    Register(u"VTS_ATRI", New<VTS_ATRI_Method>());
    Register(u"VMGM_C_ADT", New<VMGM_C_ADT_Method>());
    Register(u"VTSM_C_ADT", New<VTSM_C_ADT_Method>());
    Register(u"VTS_C_ADT", New<VTS_C_ADT_Method>());
    Register(u"VMGM_VOBU_ADMAP", New<VMGM_VOBU_ADMAP_Method>());
    Register(u"VTSM_VOBU_ADMAP", New<VTSM_VOBU_ADMAP_Method>());
    Register(u"VTS_VOBU_ADMAP", New<VTS_VOBU_ADMAP_Method>());
    for (const char16_t* name : {u"VTS_AST_ATRT", u"VTS_SPST_ATRT", u"VTS_MU_AST_ATRT"})
        Register(name, New<VTS_AST_ATRT_Method>());
    for (const char16_t* name : {u"VMGM_VOBS", u"VTSM_VOBS", u"VTSTT_VOBS"}) Register(name, New<VMGM_VOBS_Method>());
    Register(u"VOB_BLK", New<VOB_BLK_Method>());
    Register(u"VOB", New<VOB_Method>());
    Register(u"CELL", New<CELL_Method>());
    Register(u"NAVIGATION", New<NAVIGATION_Method>());
    Register(u"VOBU_UOP_CTL", New<VOBU_UOP_CTL_Method>());
    Register(u"HLI", New<HLI_Method>());
    Register(u"VU", New<VU_Method>());
    Register(u"AU", New<AU_Method>());
    Register(u"SPU", New<SPU_Method>());
    Register(u"PXD", New<PXD_Method>());
    Register(u"SP_DCSQT", New<SP_DCSQT_Method>());
    Register(u"SP_DCSQ", New<SP_DCSQ_Method>());
    Register(u"DCMD", New<DCMD_Method>());
    Register(u"VTS_PTT_SRPT", New<VTS_PTT_SRPT_Method>());
    Register(u"TTU_SRP", New<TTU_SRP_Method>());
    Register(u"VTS_PGCIT", New<VTS_PGCIT_Method>());
    // With either of these present under VMGI, VMG_Method stops at that step with E_FAIL. A
    // PTL_MAIT, for example, keeps VTS_ATRT and all steps after it from being reached.
    Register(u"PTL_MAIT", New<NotImplemented_Method>());
    Register(u"TXTDT_MG", New<NotImplemented_Method>());

    // Leaf elements whose @value text goes to SetHex unchanged; no number is parsed on this side.
    static const char16_t* const kHex[] = {u"VERN",
                                           u"VMG_CAT",
                                           u"VLMS_ID",
                                           u"VTS_Ns",
                                           u"POS_CD",
                                           u"VMGM_V_ATR",
                                           u"VMGM_AST_Ns",
                                           u"VMGM_AST_ATR",
                                           u"VMGM_SPST_Ns",
                                           u"VMGM_SPST_ATR",
                                           u"VTSM_V_ATR",
                                           u"VTSM_AST_Ns",
                                           u"VTSM_AST_ATR",
                                           u"VTS_SPST_Ns",
                                           u"VTS_SPST_ATR",
                                           u"VTS_AST_Ns",
                                           u"PGC_CNT",
                                           u"PGC_PB_TM",
                                           u"PGC_UOP_CTL",
                                           u"PGC_AST_CTL",
                                           u"PGC_SPST_CTL",
                                           u"PGC_NV_CTL",
                                           u"PGC_SP_PLT",
                                           u"PRE_CMD_Ns",
                                           u"POST_CMD_Ns",
                                           u"C_CMD_Ns",
                                           u"TT_SRP_Ns",
                                           u"TT_PB_TY",
                                           u"AGL_Ns",
                                           u"PTT_Ns",
                                           u"TT_PTL_ID_FLD",
                                           u"VTSN",
                                           u"VTS_TTN",
                                           u"VMGM_LU_Ns",
                                           u"VMGM_LCD",
                                           u"VMGM_EXST",
                                           u"VMGM_PGCI_Ns",
                                           u"VMGM_PGC_CAT",
                                           u"EN_CN",
                                           u"C_PBTM",
                                           u"C_VOB_IDN",
                                           u"C_IDN",
                                           u"VTS_CAT",
                                           u"C_CAT",
                                           u"VTSM_LU_Ns",
                                           u"VTSM_LCD",
                                           u"VTSM_EXST",
                                           u"VTSM_PGCI_SRP_Ns",
                                           u"VTSM_PGC_CAT",
                                           u"VTSM_SPST_Ns",
                                           u"VTSM_SPST_ATR",
                                           u"VTS_V_ATR",
                                           u"VTS_AST_ATR",
                                           u"VTS_MU_AST",
                                           u"VMGM_VOB_Ns",
                                           u"VTSM_VOB_Ns",
                                           u"VTS_VOB_Ns",
                                           u"BTN_MD",
                                           u"BTN_OFN",
                                           u"BTN_Ns",
                                           u"NSL_BTN_Ns",
                                           u"FOSL_BTNN",
                                           u"FOAC_BTNN",
                                           u"SL_COLI",
                                           u"AC_COLI",
                                           u"BTN_POSI",
                                           u"AJBTN_POSI",
                                           u"SPU_S_PTM",
                                           u"SP_DCSQ_STM",
                                           u"CMD_END",
                                           u"PX_CTLI",
                                           u"LN_CTLI",
                                           u"SET_DAREA",
                                           u"SET_CONTR",
                                           u"SET_COLOR",
                                           u"FSTA_DSP",
                                           u"STA_DSP",
                                           u"STP_DSP",
                                           u"CHG_COLCON",
                                           u"In",
                                           u"Out",
                                           u"VTS_TTU_Ns",
                                           u"PGCN",
                                           u"PGN",
                                           u"VTS_PGCI_SRP_Ns",
                                           u"VTS_PGC_CAT"};
    for (const char16_t* name : kHex) Register(name, New<Hex_Method>());
    // Registered twice; the later object replaces the earlier.
    Register(u"VTS_SPST_Ns", New<Hex_Method>());

    // Leaf elements whose @value text goes to SetUnresolvedHex. A name moved between this list and
    // the one above still reads the same attribute but reaches the target by the other call.
    static const char16_t* const kUnresolved[] = {u"VMG_EA",
                                                  u"VMGI_EA",
                                                  u"VMGI_MAT_EA",
                                                  u"FP_PGCI_SA",
                                                  u"VMGM_VOBS_SA",
                                                  u"TT_SRPT_SA",
                                                  u"VMGM_PGCI_UT_SA",
                                                  u"PTL_MAIT_SA",
                                                  u"VTS_ATRT_SA",
                                                  u"TXTDT_MG_SA",
                                                  u"VMGM_C_ADT_SA",
                                                  u"VMGM_VOBU_ADMAP_SA",
                                                  u"VTS_EA",
                                                  u"VTSI_EA",
                                                  u"VTSI_MAT_EA",
                                                  u"VTSM_VOBS_SA",
                                                  u"VTSTT_VOBS_SA",
                                                  u"VTS_PTT_SRPT_SA",
                                                  u"VTS_PGCIT_SA",
                                                  u"VTSM_PGCI_UT_SA",
                                                  u"VTS_TMAPT_SA",
                                                  u"VTSM_C_ADT_SA",
                                                  u"VTSM_VOBU_ADMAP_SA",
                                                  u"VTS_C_ADT_SA",
                                                  u"VTS_VOBU_ADMAP_SA",
                                                  u"PGC_CMDT_SA",
                                                  u"PGC_PGMAP_SA",
                                                  u"C_PBIT_SA",
                                                  u"C_POSIT_SA",
                                                  u"PGC_CMDT_EA",
                                                  u"TT_SRPT_EA",
                                                  u"VTS_SA",
                                                  u"VMGM_PGCI_UT_EA",
                                                  u"VMGM_LU_SA",
                                                  u"VMGM_LU_EA",
                                                  u"VTS_ATRT_EA",
                                                  u"VTS_ATR_SA",
                                                  u"VTS_ATR_EA",
                                                  u"VMGM_C_ADT_EA",
                                                  u"VMGM_VOBU_ADMAP_EA",
                                                  u"VTSM_PGCI_UT_EA",
                                                  u"VTSM_LU_SA",
                                                  u"VTSM_LU_EA",
                                                  u"VTSM_C_ADT_EA",
                                                  u"VTS_C_ADT_EA",
                                                  u"VTSM_VOBU_ADMAP_EA",
                                                  u"VTS_VOBU_ADMAP_EA",
                                                  u"HLI_SS",
                                                  u"SPU_SZ",
                                                  u"SP_DCSQT_SA",
                                                  u"VTS_PTT_SRPT_EA",
                                                  u"TTU_SA",
                                                  u"VTS_PGCIT_EA"};
    for (const char16_t* name : kUnresolved) Register(name, New<UnresolvedHex_Method>());

    // Leaf elements read from @hint, not @value. A C_FVOBU_SA with hint="12" sends the integer 12;
    // one without @hint sends nothing and returns S_FALSE, which ends the walk over its siblings.
    static const char16_t* const kHint[] = {u"VMGM_PGCI_SA", u"C_FVOBU_SA",   u"C_FILVU_EA",   u"C_LVOBU_SA",
                                            u"C_LVOBU_EA",   u"VTS_PGCI_SA",  u"VTSM_PGCI_SA", u"HLI_S_PTM",
                                            u"HLI_E_PTM",    u"BTN_SL_E_PTM", u"SET_DSPXA"};
    for (const char16_t* name : kHint) Register(name, New<Hint_Method>());

    for (const char16_t* name : {u"VMG_ID", u"PVR_ID", u"VTS_ID", u"Source"}) Register(name, New<Text_Method>());
}

TemplateMatchMethodTable::~TemplateMatchMethodTable()
{
    m_methods.clear();
}

// Runs the matching method for each selected node until one returns anything but S_OK, and hands
// that result back. If the second of three fields lacks its attribute, the first is sent, the
// second returns S_FALSE and the third is not visited; a sequence that made the call then goes on
// with its next step. Selecting nothing is a success.
HRESULT TemplateMatchMethodTable::MatchNodes(const std::string& pattern, const Node& context)
{
    HRESULT result = S_OK;
    for (const Node& node : context.Select(pattern)) {
        result = MatchNode(node);
        if (result != S_OK) break;
    }
    return result;
}

HRESULT TemplateMatchMethodTable::MatchNode(const Node& node)
{
    if (!node) return S_OK;
    // Element names arrive as UTF-8 while the map is keyed by UTF-16, hence the conversion before
    // the lookup.
    return CallMethod(Discaro::Text::Utf8ToUtf16(node.Name()), node);
}

HRESULT TemplateMatchMethodTable::CallMethod(const std::u16string& name, const Node& node)
{
    const auto found = m_methods.find(name);
    if (found == m_methods.end()) return S_OK;
    // The method gets this table as its way back in, which is how containers match their own
    // children.
    return found->second->Apply(node, *this);
}

// Common path of the leaf setters: takes the node the pattern selects, reads its value and passes
// it to the target call chosen by target. S_FALSE means nothing was selected; otherwise the
// target's own result is returned, so a refusal by the target travels up through the walk.
HRESULT TemplateMatchMethodTable::SetFromSelection(const Node& node, const std::string& pattern, Target target)
{
    const Node selected = node.SelectSingle(pattern);
    if (!selected) return S_FALSE;
    std::string value;
    // A null value (an element) sends nothing.
    if (!NodeValue(selected, value)) return S_OK;
    // Hints are numbers, so they leave before the string for the other three calls is built.
    if (target == Target::Hint) return m_muxer.SetHint(HintNumber(value));
    const Discaro::Com::Bstr text(Discaro::Text::Utf8ToUtf16(value));
    switch (target) {
    case Target::Hex: return m_muxer.SetHex(text.Get());
    case Target::UnresolvedHex: return m_muxer.SetUnresolvedHex(text.Get());
    // Only Target::Text is left at this point, as Hint has returned above.
    default: return m_muxer.SetText(text.Get());
    }
}

HRESULT TemplateMatchMethodTable::SetHexFromValue(const Node& node)
{
    return SetFromSelection(node, "@value", Target::Hex);
}

HRESULT TemplateMatchMethodTable::SetUnresolvedHexFromValue(const Node& node)
{
    return SetFromSelection(node, "@value", Target::UnresolvedHex);
}

HRESULT TemplateMatchMethodTable::SetTextFromValue(const Node& node)
{
    return SetFromSelection(node, "@value", Target::Text);
}

HRESULT TemplateMatchMethodTable::SetHexFromStart(const Node& node)
{
    return SetFromSelection(node, "@start", Target::Hex);
}

HRESULT TemplateMatchMethodTable::SetHintFromHint(const Node& node)
{
    return SetFromSelection(node, "@hint", Target::Hint);
}

// Takes the hint from a path rather than from @hint. AU and SPU use it with "../@Stream" to send
// their parent's stream number ahead of their own children.
HRESULT TemplateMatchMethodTable::SetHintFromPath(const Node& node, const std::string& pattern)
{
    return SetFromSelection(node, pattern, Target::Hint);
}

// For tables that occur once: the size is sent without looking at the tree.
HRESULT TemplateMatchMethodTable::SetArraySizeToOne(DVDFieldId id)
{
    return m_muxer.SetArraySize(id, 1);
}

HRESULT TemplateMatchMethodTable::SetArraySizeFromCount(const Node& node, DVDFieldId id, const std::string& pattern)
{
    // The count covers every node selected, including those whose name has no method. With three
    // VOB elements under a VOB_BLK, VOB_COLLECTION_ID gets size 3.
    const std::size_t length = node.Select(pattern).size();
    // The multiplexer refuses an empty collection; with nothing selected the
    // walk that follows sends nothing either.
    if (length == 0) return S_OK;
    return m_muxer.SetArraySize(id, static_cast<int>(length));
}

bool TemplateMatchMethodTable::HasNodes(const Node& node, const std::string& pattern)
{
    return !node.Select(pattern).empty();
}

// Sends the whole CMD element as a node instead of a single attribute, leaving its reading to the
// target.
HRESULT TemplateMatchMethodTable::SetCmdFromNode(const Node& node)
{
    const Node first = node.SelectSingle("./*");
    // A command element without its instruction has nothing to compile, and
    // skipping it would shift every later command of the table.
    if (!first) return E_FAIL;
    // Goes from the child back up to its nearest CMD, which is the element the method was called
    // for. ancestor(CMD) is MSXML's XSL Pattern form, not XPath 1.0, so the selector behind Node
    // has to understand it.
    Node command = first.SelectSingle("ancestor(CMD)");
    if (!command) return E_FAIL;
    // command is a local, so the pointer is valid only until SetCmd returns.
    return m_muxer.SetCmd(&command);
}

HRESULT TemplateMatchMethodTable::NotImplemented()
{
    return E_FAIL;
}

// Counts the PGCN elements of the surrounding VTS_PTT_SRPT that carry the same debug_ttu text as
// this unit. A missing attribute and a text with a quote in it both give 0, the same as no match.
int TemplateMatchMethodTable::CountPgcnForTtu(const Node& node)
{
    const Node attribute = node.SelectSingle("@debug_ttu");
    std::string value;
    if (!attribute || !NodeValue(attribute, value)) return 0;
    // The text is placed between single quotes in the pattern below, where a quote of its own
    // would end the literal early.
    if (value.find('\'') != std::string::npos || value.find('"') != std::string::npos) return 0;
    return static_cast<int>(node.Select("ancestor(VTS_PTT_SRPT)/PTT_SRP/PGCN[@debug_ttu = '" + value + "']").size());
}

HRESULT TemplateMatchMethodTable::SetArraySizeFromTtu(const Node& node, DVDFieldId id)
{
    const int count = CountPgcnForTtu(node);
    // As in SetArraySizeFromCount, a size of zero is not sent. S_OK here therefore does not tell
    // the caller that entries exist.
    if (count == 0) return S_OK;
    return m_muxer.SetArraySize(id, count);
}

HRESULT GetAttributeText(const Node& node, const std::u16string& name, std::u16string& out)
{
    // The one failing case; out is left untouched then.
    if (!node || node.Get()->type != XML_ELEMENT_NODE) return E_FAIL;
    std::string value;
    // An absent attribute is kept apart from a failure: out is cleared and S_FALSE returned, which
    // FAILED() does not catch. Callers that need the attribute must test for S_OK.
    if (!node.Attribute(Discaro::Text::Utf16ToUtf8(name, U'\uFFFD'), value)) {
        out.clear();
        return S_FALSE;
    }
    out = Discaro::Text::Utf8ToUtf16(value);
    return S_OK;
}

// Reads a leading decimal number and ignores whatever follows, without reporting errors: " -12abc"
// gives -12, while "abc" and an empty text give 0. Hex is not understood, so "0x10" gives 0
// because reading stops at the x. The result is held within the range of a 32-bit int.
int HintNumber(const std::string& text)
{
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    bool negative = false;
    // At most one sign is taken; after "--5" the second minus is not a digit, so the result is 0.
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    long long value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Saturate rather than overflow on absurdly long digit runs.
        if (value < 0x80000000LL) value = value * 10 + (text[p] - '0');
        ++p;
    }
    // The sign is applied before the limits because the negative range reaches one further:
    // "-2147483648" stays as it is, while "2147483648" becomes 2147483647.
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    if (value < -0x80000000LL) value = -0x80000000LL;
    return static_cast<int>(value);
}
