/*
 * Turns an IFOML tree into the flat list of FeedCall records that the tests hold against the calls
 * the derivation reports. Walk hands each child of the root element to a Walker, which goes by the
 * element's name: a leaf name records a call, a container name runs a sequence of steps from a
 * table, and those steps select further elements and come back through MatchNode. Records are
 * appended depth first, so the order of steps in the table is the order of the calls, which the
 * tests compare too. A negative result ends the whole walk, 0 is success, and 1 means that an
 * attribute was absent.
 */
#include "FeedWalk.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "Orbisant/CommandCompiler.h"
#include "Orbisant/CommandXmlReader.h"

namespace FeedWalk {

namespace {

using Discaro::Xml::Node;
using DvdmlVerifier::FeedCall;

// Leaves whose value attribute is recorded as written. The text is not parsed, so leading zeros
// count: "01" and "1" would be different calls to the tests.
const std::set<std::string> kHex = {"VERN",
                                    "VMG_CAT",
                                    "VLMS_ID",
                                    "VTS_Ns",
                                    "POS_CD",
                                    "VMGM_V_ATR",
                                    "VMGM_AST_Ns",
                                    "VMGM_AST_ATR",
                                    "VMGM_SPST_Ns",
                                    "VMGM_SPST_ATR",
                                    "VTSM_V_ATR",
                                    "VTSM_AST_Ns",
                                    "VTSM_AST_ATR",
                                    "VTS_SPST_Ns",
                                    "VTS_SPST_ATR",
                                    "VTS_AST_Ns",
                                    "PGC_CNT",
                                    "PGC_PB_TM",
                                    "PGC_UOP_CTL",
                                    "PGC_AST_CTL",
                                    "PGC_SPST_CTL",
                                    "PGC_NV_CTL",
                                    "PGC_SP_PLT",
                                    "PRE_CMD_Ns",
                                    "POST_CMD_Ns",
                                    "C_CMD_Ns",
                                    "TT_SRP_Ns",
                                    "TT_PB_TY",
                                    "AGL_Ns",
                                    "PTT_Ns",
                                    "TT_PTL_ID_FLD",
                                    "VTSN",
                                    "VTS_TTN",
                                    "VMGM_LU_Ns",
                                    "VMGM_LCD",
                                    "VMGM_EXST",
                                    "VMGM_PGCI_Ns",
                                    "VMGM_PGC_CAT",
                                    "EN_CN",
                                    "C_PBTM",
                                    "C_VOB_IDN",
                                    "C_IDN",
                                    "VTS_CAT",
                                    "C_CAT",
                                    "VTSM_LU_Ns",
                                    "VTSM_LCD",
                                    "VTSM_EXST",
                                    "VTSM_PGCI_SRP_Ns",
                                    "VTSM_PGC_CAT",
                                    "VTSM_SPST_Ns",
                                    "VTSM_SPST_ATR",
                                    "VTS_V_ATR",
                                    "VTS_AST_ATR",
                                    "VTS_MU_AST",
                                    "VMGM_VOB_Ns",
                                    "VTSM_VOB_Ns",
                                    "VTS_VOB_Ns",
                                    "BTN_MD",
                                    "BTN_OFN",
                                    "BTN_Ns",
                                    "NSL_BTN_Ns",
                                    "FOSL_BTNN",
                                    "FOAC_BTNN",
                                    "SL_COLI",
                                    "AC_COLI",
                                    "BTN_POSI",
                                    "AJBTN_POSI",
                                    "SPU_S_PTM",
                                    "SP_DCSQ_STM",
                                    "CMD_END",
                                    "PX_CTLI",
                                    "LN_CTLI",
                                    "SET_DAREA",
                                    "SET_CONTR",
                                    "SET_COLOR",
                                    "FSTA_DSP",
                                    "STA_DSP",
                                    "STP_DSP",
                                    "CHG_COLCON",
                                    "In",
                                    "Out",
                                    "VTS_TTU_Ns",
                                    "PGCN",
                                    "PGN",
                                    "VTS_PGCI_SRP_Ns",
                                    "VTS_PGC_CAT"};
// Read from the value attribute just like kHex; only the recorded kind differs. The kind is part
// of the comparison, so moving a name from one set to the other makes the walk disagree with the
// derivation.
const std::set<std::string> kUnresolved = {"VMG_EA",
                                           "VMGI_EA",
                                           "VMGI_MAT_EA",
                                           "FP_PGCI_SA",
                                           "VMGM_VOBS_SA",
                                           "TT_SRPT_SA",
                                           "VMGM_PGCI_UT_SA",
                                           "PTL_MAIT_SA",
                                           "VTS_ATRT_SA",
                                           "TXTDT_MG_SA",
                                           "VMGM_C_ADT_SA",
                                           "VMGM_VOBU_ADMAP_SA",
                                           "VTS_EA",
                                           "VTSI_EA",
                                           "VTSI_MAT_EA",
                                           "VTSM_VOBS_SA",
                                           "VTSTT_VOBS_SA",
                                           "VTS_PTT_SRPT_SA",
                                           "VTS_PGCIT_SA",
                                           "VTSM_PGCI_UT_SA",
                                           "VTS_TMAPT_SA",
                                           "VTSM_C_ADT_SA",
                                           "VTSM_VOBU_ADMAP_SA",
                                           "VTS_C_ADT_SA",
                                           "VTS_VOBU_ADMAP_SA",
                                           "PGC_CMDT_SA",
                                           "PGC_PGMAP_SA",
                                           "C_PBIT_SA",
                                           "C_POSIT_SA",
                                           "PGC_CMDT_EA",
                                           "TT_SRPT_EA",
                                           "VTS_SA",
                                           "VMGM_PGCI_UT_EA",
                                           "VMGM_LU_SA",
                                           "VMGM_LU_EA",
                                           "VTS_ATRT_EA",
                                           "VTS_ATR_SA",
                                           "VTS_ATR_EA",
                                           "VMGM_C_ADT_EA",
                                           "VMGM_VOBU_ADMAP_EA",
                                           "VTSM_PGCI_UT_EA",
                                           "VTSM_LU_SA",
                                           "VTSM_LU_EA",
                                           "VTSM_C_ADT_EA",
                                           "VTS_C_ADT_EA",
                                           "VTSM_VOBU_ADMAP_EA",
                                           "VTS_VOBU_ADMAP_EA",
                                           "HLI_SS",
                                           "SPU_SZ",
                                           "SP_DCSQT_SA",
                                           "VTS_PTT_SRPT_EA",
                                           "TTU_SA",
                                           "VTS_PGCIT_EA"};
// These leaves carry their number in the hint attribute, not in value, and it is recorded as an
// integer.
const std::set<std::string> kHint = {"VMGM_PGCI_SA", "C_FVOBU_SA",   "C_FILVU_EA",   "C_LVOBU_SA",
                                     "C_LVOBU_EA",   "VTS_PGCI_SA",  "VTSM_PGCI_SA", "HLI_S_PTM",
                                     "HLI_E_PTM",    "BTN_SL_E_PTM", "SET_DSPXA"};
const std::set<std::string> kText = {"VMG_ID", "PVR_ID", "VTS_ID", "Source"};

// Holds no state but the list it appends to, which the caller owns and which must outlive the
// walker.
class Walker {
public:
    explicit Walker(std::vector<FeedCall>& calls) : m_calls(calls) { }

    // Matches the selected nodes in order and stops at the first result that is not 0. That
    // includes the 1 of a leaf without its attribute: of three siblings whose second lacks it, the
    // first is recorded and the third is never visited, although the walk itself goes on.
    int MatchNodes(const std::string& pattern, const Node& context)
    {
        for (const Node& n : context.Select(pattern)) {
            const int r = MatchNode(n);
            if (r != 0) return r;
        }
        return 0;
    }

    // Decides by name alone, leaves first. A name found in one of the four sets is finished here,
    // and its child elements are not looked at unless some other pattern selects them.
    int MatchNode(const Node& n)
    {
        const std::string name = n.Name();
        if (kHex.count(name)) return Value(n, "@value", FeedCall::Hex);
        if (kUnresolved.count(name)) return Value(n, "@value", FeedCall::Unresolved);
        if (kText.count(name)) return Value(n, "@value", FeedCall::Text);
        if (kHint.count(name)) return Value(n, "@hint", FeedCall::Hint);
        // The walk has no steps for these two, so their presence fails it. When they are absent,
        // the VMG sequence selects nothing and goes on.
        if (name == "PTL_MAIT" || name == "TXTDT_MG") return -1;
        if (name == "CMD") return Command(n);
        if (name == "VOBU_UOP_CTL") {
            // Two calls from one element, start before value. A missing start gives 1, which does
            // not keep value from being recorded.
            const int r = Value(n, "@start", FeedCall::Hex);
            return r < 0 ? r : Value(n, "@value", FeedCall::Hex);
        }
        static const std::set<std::string> walkers = {"VMGI_MAT",      "VTSI_MAT",        "VTS_ATRI", "VTS_AST_ATRT",
                                                      "VTS_SPST_ATRT", "VTS_MU_AST_ATRT", "VU",       "SP_DCSQ"};
        // Plain containers: their children are matched in document order and no size is recorded
        // for the container itself.
        if (walkers.count(name)) return MatchNodes("./*", n);
        auto it = Sequences().find(name);
        if (it != Sequences().end()) return it->second(*this, n);
        return 0;
    }

private:
    using Step = std::function<int(Walker&, const Node&)>;

    // Records one attribute of the node. A hint goes into the number field with the text left
    // empty, and text that is not a number becomes 0; the other kinds keep the text and leave the
    // number 0.
    int Value(const Node& n, const std::string& pattern, FeedCall::Kind kind)
    {
        const Node attribute = n.SelectSingle(pattern);
        // Positive, not negative: an absent attribute ends the current run of siblings but not the
        // sequence around it.
        if (!attribute) return 1;
        const std::string text = attribute.Text();
        if (kind == FeedCall::Hint)
            m_calls.push_back(FeedCall{kind, {}, 0, std::atoll(text.c_str())});
        else
            m_calls.push_back(FeedCall{kind, text, 0, 0});
        return 0;
    }
    // An empty selection sends no size (the multiplexer refuses 0).
    int Size(int id, const Node& n, const std::string& pattern)
    {
        const auto count = static_cast<long long>(n.Select(pattern).size());
        if (count > 0) m_calls.push_back(FeedCall{FeedCall::Size, {}, id, count});
        return 0;
    }
    // For a structure that occurs once: the count is 1 without anything being selected.
    int Size1(int id)
    {
        m_calls.push_back(FeedCall{FeedCall::Size, {}, id, 1});
        return 0;
    }
    // Compiles the command element into its eight bytes and records them as one Hex call, so a
    // command is compared by its compiled form and not by its XML.
    int Command(const Node& n)
    {
        // A CMD without a child element has nothing to compile and fails the walk.
        const Node first = n.SelectSingle("./*");
        if (!first) return -1;
        // Goes back up from the child to the CMD, which is the node the compiler is given.
        const Node command = first.SelectSingle("ancestor(CMD)");
        Orbisant::CCommandCompiler compiler;
        Orbisant::CCommandXmlReader reader;
        compiler.SetSource(&reader);
        if (FAILED(compiler.Compile(&command))) return -1;
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = compiler.Command()[i];
        m_calls.push_back(FeedCall{FeedCall::Hex, DvdmlVerifier::CommandHex(bytes), 0, 0});
        return 0;
    }

    // A sequence: steps in order, a negative result ends it, else the last
    // step's result.
    static Step Seq(std::vector<Step> steps)
    {
        // The steps are copied into the closure, since the table keeps it long after the vector
        // passed in is gone. A positive result of an earlier step is overwritten by the next one;
        // that of the last step is returned and so stops the siblings of the enclosing element.
        return [steps](Walker& w, const Node& n) {
            int r = 0;
            for (const Step& s : steps) {
                r = s(w, n);
                if (r < 0) return r;
            }
            return r;
        };
    }
    static Step M(std::string p)
    {
        return [p](Walker& w, const Node& n) { return w.MatchNodes(p, n); };
    }
    static Step S(int id, std::string p)
    {
        return [id, p](Walker& w, const Node& n) { return w.Size(id, n, p); };
    }
    static Step S1(int id)
    {
        return [id](Walker& w, const Node&) { return w.Size1(id); };
    }
    // Runs all the steps on one match before going to the next, where a row of M steps would take
    // the first step for all matches, then the second. Any result other than 0 ends the loop.
    static Step Each(std::string p, std::vector<Step> steps)
    {
        Step body = Seq(std::move(steps));
        return [p, body](Walker& w, const Node& n) {
            int r = 0;
            for (const Node& each : n.Select(p)) {
                r = body(w, each);
                if (r != 0) return r;
            }
            return r;
        };
    }
    // The pattern is only a condition: the steps run once, on the node itself and not on the nodes
    // found.
    static Step If(std::string p, std::vector<Step> steps)
    {
        Step body = Seq(std::move(steps));
        return [p, body](Walker& w, const Node& n) { return n.Select(p).empty() ? 0 : body(w, n); };
    }

    // Ties a TTU_SRP to its entries by the debug_ttu value they share, looking through the whole
    // VTS_PTT_SRPT. With three matching PGCN it records size 3 under id 1, then the children of
    // each entry. No match at all fails the walk.
    static int TtuSrp(Walker& w, const Node& n)
    {
        std::string value;
        n.Attribute("debug_ttu", value);
        const auto entries = n.Select("ancestor(VTS_PTT_SRPT)/PTT_SRP/PGCN[@debug_ttu = '" + value + "']");
        if (entries.empty()) return -1;
        w.m_calls.push_back(FeedCall{FeedCall::Size, {}, 1, static_cast<long long>(entries.size())});
        int r = 0;
        for (const Node& pgcn : entries) {
            // Selects from the PGCN's parent, so the PGCN itself and its siblings are all
            // recorded, in document order. Unlike in Each, a positive result does not end this
            // loop.
            r = w.MatchNodes("../*", pgcn);
            if (r < 0) return r;
        }
        return r;
    }

    // Built once, on first use, and shared by all walkers; this works because each step receives
    // its walker as an argument instead of capturing one.
    static const std::map<std::string, Step>& Sequences()
    {
        static const std::map<std::string, Step> table = [] {
            std::map<std::string, Step> t;
            // Each M is one stage, and an element that is absent just adds no calls. Changing the
            // order here changes the order of the recorded calls.
            t["VMG"] = Seq({M("VMGI/VMGI_MAT"), M("VMGI/TT_SRPT"), M("VMGI/VMGM_PGCI_UT"), M("VMGI/PTL_MAIT"),
                            M("VMGI/VTS_ATRT"), M("VMGI/TXTDT_MG"), M("VMGI/VMGM_C_ADT"), M("VMGI/VMGM_VOBU_ADMAP"),
                            M("VMGM_VOBS")});
            t["VTS"] = Seq({M("VTSI/VTSI_MAT"), M("VTSI/VTS_PTT_SRPT"), M("VTSI/VTS_PGCIT"), M("VTSI/VTSM_PGCI_UT"),
                            M("VTSI/VTSM_TMAPT"), M("VTSI/VTSM_C_ADT"), M("VTSI/VTSM_VOBU_ADMAP"), M("VTSI/VTS_C_ADT"),
                            M("VTSI/VTS_VOBU_ADMAP"), M("VTSM_VOBS"), M("VTSTT_VOBS")});
            // The second M also selects PGC_GI, but that name has no rule of its own, so its
            // fields are not recorded twice.
            t["FP_PGCI"] = Seq({S1(2), M("./PGC_GI//*"), M("./*")});
            for (const char* k : {"VMGM_PGCI", "VTS_PGCI", "VTSM_PGCI"}) t[k] = Seq({M("./PGC_GI//*"), M("./*")});
            t["PGC_CMDT"] = Seq({S1(3), M("./PGC_CMDTI//*"), M("./*")});
            for (const char* k : {"PRE_CMD", "POST_CMD", "C_CMD", "BTN_CMD"}) t[k] = M("./CMD");
            // Id 1 serves several lists, told apart only by their place in the order. For entry
            // cells 01, 02 and 04 the calls are size 1 under id 4, size 3 under id 1, then the
            // three values.
            t["PGC_PGMAP"] = Seq({S1(4), S(1, "./EN_CN"), M("./EN_CN")});
            t["C_PBIT"] = Seq({S(6, "./C_PBI"), M("./C_PBI/*")});
            t["C_POSIT"] = Seq({S(7, "./C_POSI"), M("./C_POSI/*")});
            t["TT_SRPT"] = Seq({M("./TT_SRPTI/*"), M("./TT_SRP/*")});
            // All the LU_SRP entries come before the first LU. Each LU is then done whole, so that
            // its count of PGCI stands directly before its own PGCI.
            for (const std::string p : {"VMGM", "VTSM"})
                t[p + "_PGCI_UT"] =
                    Seq({S1(p == "VMGM" ? 8 : 14), M("./" + p + "_PGCI_UTI/*"), M("./" + p + "_LU_SRP/*"),
                         Each("./" + p + "_LU",
                              {M("./" + p + "_LUI/*"), M("./" + p + "_PGCI_SRP/*"), S(1, "./" + p + "_PGCI"),
                               M("./" + p + "_PGCI")})});
            t["VTS_ATRT"] = Seq({M("./VTS_ATRTI/*"), M("./VTS_ATR_SRP/*"), M("./VTS_ATR/*")});
            // The sizes are not uniform: VTS_C_ADT, VTSM_VOBU_ADMAP and VTS_VOBU_ADMAP record
            // none. Adding one for symmetry would add a call to the walk.
            t["VMGM_C_ADT"] = Seq({S1(12), M("./VMGM_C_ADTI/*")});
            t["VTSM_C_ADT"] = Seq({S1(16), M("./VTSM_C_ADTI/*")});
            t["VTS_C_ADT"] = M("./VTS_C_ADTI/*");
            t["VMGM_VOBU_ADMAP"] = Seq({S1(13), M("./VMGM_VOBU_ADMAPI/*")});
            t["VTSM_VOBU_ADMAP"] = M("./VTSM_VOBU_ADMAPI/*");
            t["VTS_VOBU_ADMAP"] = M("./VTS_VOBU_ADMAPI/*");
            // From here down to CELL each level records the count of its children before entering
            // them; a block of two VOBs gives size 2 under id 19, then the first VOB with all its
            // cells, then the second.
            for (const char* k : {"VMGM_VOBS", "VTSM_VOBS", "VTSTT_VOBS"})
                t[k] = Seq({S(18, "./VOB_BLK"), M("./VOB_BLK")});
            t["VOB_BLK"] = Seq({S(19, "./VOB"), M("./VOB")});
            t["VOB"] = Seq({S(20, "./CELL"), M("./CELL")});
            // The units lie deeper than the cell's own children, hence the descendant patterns. A
            // cell without VU records no size under id 21 and goes on with the rest.
            t["CELL"] = Seq({S(21, ".//VU"), M(".//VU"), If(".//AU", {S(22, ".//AU"), M(".//AU")}),
                             If(".//SPU", {S(23, ".//SPU"), M(".//SPU")}),
                             If("./NAVIGATION", {S(24, "./NAVIGATION"), M("./NAVIGATION")})});
            t["NAVIGATION"] = Seq({If("./HLI", {S(25, "./HLI"), M("./HLI")}),
                                   If("./VOBU_UOP_CTL", {S(29, "./VOBU_UOP_CTL"), M("./VOBU_UOP_CTL")})});
            t["HLI"] = Seq({M("./HLI_GI/*"), M("./BTN_COLIT/BTN_COLI/*"), M("./BTNIT/BTNI/*")});
            // The stream number stands on the parent element, so it is read from there and
            // recorded again for each AU under the same parent.
            t["AU"] =
                Seq({[](Walker& w, const Node& n) { return w.Value(n, "../@Stream", FeedCall::Hint); }, M("./*")});
            t["SPU"] =
                Seq({[](Walker& w, const Node& n) { return w.Value(n, "../@Stream", FeedCall::Hint); }, M("./*")});
            t["PXD"] = Seq({S(26, "./BMP"), M("./BMP/*")});
            t["SP_DCSQT"] = Seq({S(27, "./SP_DCSQ"), M("./SP_DCSQ")});
            // Counts elements at any depth, so a nested element counts as well as the one around
            // it, even if its name records no call.
            t["DCMD"] = Seq({S(28, ".//*"), M(".//*")});
            // Two passes over TTU_SRP: first the fields of all of them, then each one again
            // through TtuSrp for its entries.
            t["VTS_PTT_SRPT"] = Seq({M("./PTT_SRPTI/*"), M("./TTU_SRP/*"), M("./TTU_SRP")});
            t["TTU_SRP"] = &TtuSrp;
            t["VTS_PGCIT"] = Seq({M("./VTS_PGCITI/*"), M("./VTS_PGCI_SRP/*"), S(1, "./VTS_PGCI"), M("./VTS_PGCI")});
            return t;
        }();
        return table;
    }

    std::vector<FeedCall>& m_calls;
};

} // namespace

// Appends to the calls and does not clear them. On failure it returns the negative result at once,
// and what was recorded up to then stays in the list.
int Walk(const Node& dvd, std::vector<FeedCall>& calls)
{
    Walker w(calls);
    int r = 0;
    for (const Node& child : dvd.Select("./*")) {
        r = w.MatchNode(child);
        if (r < 0) return r;
    }
    // A positive result of the last child is no failure, so it is turned into 0 for callers that
    // test for 0.
    return r < 0 ? r : 0;
}

} // namespace FeedWalk
