/*
 * Derives an IFOML tree from a parsed DVDML document and feeds the same values to the field model
 * of an Orbisant disc object. DeriveIfomlInto makes the target document, quiets the traces and
 * runs Deriver, which indexes the IDs, then writes the manager and the title sets through Emitter.
 * Most values reach the model without a field name, so the order of the calls on Emitter decides
 * which field receives which value. A problem is thrown as Failure and comes back as a finding;
 * the tree is handed over when the whole run succeeded.
 */
#include "IfomlDerivation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "Com/ErrorReporter.h"
#include "Orbisant/CommandCompiler.h"
#include "Orbisant/CommandXmlReader.h"
#include "Orbisant/cVMGI.h"
#include "Xml/XmlNode.h"

namespace DvdmlVerifier {

using Orbisant::DVDFieldId;
using Node = xmlNode*;

namespace {

// A derivation that cannot go on: the element it concerns and why.
struct Failure {
    // The element's ID, empty when it has none. The struct has no base class, so the handlers for
    // std::exception let it pass on its way up to DeriveIfomlInto.
    std::string element;
    std::string text;
};

std::string NameOf(const xmlNode* n)
{
    return n && n->name ? reinterpret_cast<const char*>(n->name) : "";
}

// Text and comment nodes are skipped, and without a name every child element is taken. A null node
// gives an empty list, which lets look-ups be chained, as in Kids(Kid(Kid(vts, "VTSTT"), "PGCIT"),
// "PGCI"), without a test at each step.
std::vector<Node> Kids(Node n, const char* name = nullptr)
{
    std::vector<Node> out;
    if (n == nullptr) return out;
    for (Node c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (name == nullptr || NameOf(c) == name)) out.push_back(c);
    return out;
}

// The first child of that name, or null. Further ones of the same name are ignored, so use it
// where one is expected.
Node Kid(Node n, const char* name)
{
    auto k = Kids(n, name);
    return k.empty() ? nullptr : k.front();
}

// A null node gives an empty string, so callers test the text and not the node.
std::string Attr(Node n, const char* name)
{
    std::string v;
    if (n) Discaro::Xml::GetAttribute(n, name, v);
    return v;
}

std::string IdOf(Node n)
{
    return Attr(n, "ID");
}

[[noreturn]] void Fail(Node where, std::string text)
{
    // The first failure ends the whole derivation. A null element is allowed and gives a finding
    // without an ID.
    throw Failure{IdOf(where), std::move(text)};
}

// The digits are filled in from the right and higher ones are dropped without notice: HexOf(300,
// 1) is "2C". Callers therefore check a count against its field's width before they write it.
std::string HexOf(unsigned long long v, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(bytes) * 2, '0');
    for (int i = bytes * 2 - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return s;
}

std::string Zeros(int bytes)
{
    return std::string(static_cast<std::size_t>(bytes) * 2, '0');
}

// Counts from 0 among the siblings of that name alone, so other elements in between do not matter.
// The result is -1 when the node itself has another name; callers that need a number from 1 add it
// themselves.
int IndexAmong(Node n, const char* name)
{
    int i = 0;
    for (Node c : Kids(n->parent, name)) {
        if (c == n) return i;
        ++i;
    }
    return -1;
}

// The field model traces every value it takes; a derivation fills a whole
// disc's tree, so its traces are dropped on the deriving thread. Every other
// report goes on to the sink installed before (or the default line).
thread_local bool t_deriving = false;

class QuietDerivationSink final : public Discaro::Com::ErrorReportSink {
public:
    void SetNext(Discaro::Com::ErrorReportSink* next) { m_next.store(next); }
    Discaro::Com::ErrorReportSink* Next() const { return m_next.load(); }
    HRESULT OnReport(const Discaro::Com::ErrorReport& report) override
    {
        const auto* severity = report.Last(Discaro::Com::ReportField::Severity);
        // The flag belongs to the thread, so a trace from a thread that is not deriving still goes
        // on to the next sink.
        if (t_deriving && severity != nullptr && severity->number == kTraceSeverity) return S_OK;
        if (auto* next = m_next.load()) return next->OnReport(report);
        const std::string line = Discaro::Com::FormatReportLine(report) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return S_OK;
    }

private:
    static constexpr LONG kTraceSeverity = 4;
    // Atomic because another thread may be in OnReport while a scope begins or ends.
    std::atomic<Discaro::Com::ErrorReportSink*> m_next{nullptr};
};

// The quiet sink stands in front of the host's sink only while some thread
// derives: chained for longer, it would keep calling a sink the host has
// since taken away and destroyed (a test's tear-down does). The host's sink
// must stay alive while installed, so it does during a derivation.
std::mutex g_scopeLock;
// How many scopes are open over all threads, guarded by g_scopeLock. The first one installs the
// quiet sink and the last one takes it out.
int g_scopes = 0;

QuietDerivationSink& QuietSink()
{
    // Made once and kept: a report may reach it on another thread just as
    // the last derivation ends.
    static QuietDerivationSink* const sink = new QuietDerivationSink;
    return *sink;
}

// Stands for one derivation on the current thread. The thread's flag is a plain yes or no and not
// a count, so scopes must not be nested on one thread: the inner one's end would let the traces
// through again.
struct DerivingScope {
    DerivingScope()
    {
        std::lock_guard<std::mutex> hold(g_scopeLock);
        // SetErrorReportSink returns the sink it replaces, which becomes the one that reports are
        // passed on to.
        if (g_scopes++ == 0) QuietSink().SetNext(Discaro::Com::SetErrorReportSink(&QuietSink()));
        t_deriving = true;
    }
    ~DerivingScope()
    {
        t_deriving = false;
        std::lock_guard<std::mutex> hold(g_scopeLock);
        // Other threads are still deriving and need the quiet sink to stay where it is.
        if (--g_scopes != 0) return;
        QuietDerivationSink& sink = QuietSink();
        // Puts the host's sink back and learns in the same call which sink was installed until
        // now.
        Discaro::Com::ErrorReportSink* const replaced = Discaro::Com::SetErrorReportSink(sink.Next());
        // The host put a sink of its own in place meanwhile: it stays.
        if (replaced != &sink) Discaro::Com::SetErrorReportSink(replaced);
        // The link is cut so that a late report falls back to the default line and does not reach
        // a sink that the host may have destroyed.
        sink.SetNext(nullptr);
    }
    DerivingScope(const DerivingScope&) = delete;
    DerivingScope& operator=(const DerivingScope&) = delete;
};

// ---------------------------------------------------------------- emitter

// Writes IFOML elements under the current element and hands the same value
// to the field model's cursor, so a value the model refuses is met here.
class Emitter {
public:
    // The log may be null; the calls are then fed without being recorded. The root given here is
    // the element that the first Open writes under.
    Emitter(Node root, Orbisant::CFieldCursor& cursor, std::vector<FeedCall>* log)
        : m_current(root), m_cursor(cursor), m_log(log)
    { }

    Node Current() const { return m_current; }
    Node Open(const char* name)
    {
        // The new element becomes the current one until the matching Close. A missing or extra
        // Close shifts what follows to the wrong depth without an error. The element is returned
        // for callers that add attributes of their own.
        m_current = xmlNewChild(m_current, nullptr, BAD_CAST name, nullptr);
        return m_current;
    }
    void Close() { m_current = m_current->parent; }

    void Hex(const char* name, const std::string& hex)
    {
        // Tree and log are written before the model is fed, so after a refusal the log ends with
        // the value that was refused.
        Leaf(name, "value", hex);
        Log(FeedCall::Hex, hex);
        Feed(name, [&] { m_cursor.SetHex(Wide(hex)); });
    }
    void Unresolved(const char* name, int bytes)
    {
        // For values that are not known at this point, such as the start and end addresses. Zeros
        // of the field's width hold the place, and the model is told through a call of its own
        // that they are not final.
        const std::string hex = Zeros(bytes);
        Leaf(name, "value", hex);
        Log(FeedCall::Unresolved, hex);
        Feed(name, [&] { m_cursor.SetUnresolvedHex(Wide(hex)); });
    }
    void Hint(const char* name, long long n)
    {
        // A hint is a plain number from which the real field is worked out later, such as a cell's
        // or a chain's number in place of its address. It goes into an attribute of its own, apart
        // from finished hex values.
        Leaf(name, "hint", std::to_string(n));
        Log(FeedCall::Hint, {}, 0, n);
        Feed(name, [&] { m_cursor.SetHint(static_cast<std::int32_t>(n)); });
    }
    void Text(const char* name, const std::string& text)
    {
        Leaf(name, "value", text);
        Log(FeedCall::Text, text);
        Feed(name, [&] { m_cursor.SetText(Wide(text)); });
    }
    // A collection's size, as the feed sends it; no element of its own.
    // An empty selection sends no size: the field model refuses a length of
    // 0, and the feed leaves such a collection as it is.
    void Size(DVDFieldId id, int n, const char* what)
    {
        if (n == 0) return;
        Log(FeedCall::Size, {}, id, n);
        Feed(what, [&] { m_cursor.SetArraySize(id, n); });
    }
    // The CMD element just written under the current element: compiled as
    // the multiplexer compiles it, its bytes fed.
    void Command(Node cmd, Node dvdmlElement)
    {
        Orbisant::CCommandCompiler compiler;
        Orbisant::CCommandXmlReader reader;
        compiler.SetSource(&reader);
        const Discaro::Xml::Node node(cmd);
        // The compiler reads the element itself, so the instruction and its attributes must be in
        // the tree before this call. The DVDML element is passed along because the user knows that
        // one and not the IFOML copy.
        if (FAILED(compiler.Compile(&node))) Fail(dvdmlElement, "the command cannot be encoded where it stands");
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = compiler.Command()[i];
        Log(FeedCall::Hex, CommandHex(bytes));
        Feed("CMD", [&] { m_cursor.SetCommandBytes(bytes); });
    }
    // Names the element that a refused value is blamed on. Set it before feeding, and set it again
    // after a helper that moved it, or the finding points at the wrong element.
    void SetContext(Node dvdmlElement) { m_context = dvdmlElement; }
    // A hint carried by the parent's "Stream" attribute.
    void StreamHint(int stream)
    {
        // Nothing is written to the tree here: the caller has already put the number on the parent
        // element.
        Log(FeedCall::Hint, {}, 0, stream);
        Feed("Stream", [&] { m_cursor.SetHint(stream); });
    }
    // VOBU_UOP_CTL: its "start", then its "value".
    void FeedPair(const std::string& start, const std::string& value)
    {
        Log(FeedCall::Hex, start);
        Log(FeedCall::Hex, value);
        Feed("VOBU_UOP_CTL", [&] {
            m_cursor.SetHex(Wide(start));
            m_cursor.SetHex(Wide(value));
        });
    }

private:
    static std::u16string Wide(const std::string& s) { return Discaro::Text::Utf8ToUtf16(s); }
    void Log(FeedCall::Kind kind, const std::string& text, int id = 0, long long n = 0)
    {
        if (m_log) m_log->push_back(FeedCall{kind, text, id, n});
    }
    void Leaf(const char* name, const char* attribute, const std::string& value)
    {
        Node n = xmlNewChild(m_current, nullptr, BAD_CAST name, nullptr);
        xmlNewProp(n, BAD_CAST attribute, BAD_CAST value.c_str());
    }
    template <class F>
    void Feed(const char* name, F&& call)
    {
        try {
            // A refusal by the model becomes a Failure that names the field and the element in
            // m_context, so the user sees where in the DVDML document it arose.
            call();
        } catch (const Orbisant::CMuxerException& e) {
            Fail(m_context, std::string("the IFO field model refused ") + name + " (" + e.what() + ")");
        } catch (const std::exception& e) {
            Fail(m_context, std::string("the IFO field model refused ") + name + " (" + e.what() + ")");
        }
    }

    Node m_current;
    Orbisant::CFieldCursor& m_cursor;
    std::vector<FeedCall>* m_log;
    Node m_context = nullptr;
};

// ---------------------------------------------------------------- model

// The VOB set whose cells a program chain or a menu plays, and its rate.
struct Domain {
    Node vobs = nullptr;
    // Whole frames per second, 25 or 30, by which the time codes of the domain count.
    int fps = 30;
};

// Walks the DVDML tree and writes the IFOML through m_out. An object serves one document and one
// Run: the title lists are appended to, and the caches are keyed by the document's nodes. The
// clip, channel and GOP functions may be empty, in which case the document's own figures are used.
class Deriver {
public:
    Deriver(xmlDoc* dvdml, Node ifomlRoot, Orbisant::CDVD& dvd, std::vector<FeedCall>* log, GopStartsOf gops,
            FillerClipOf filler, AudioChannelsOf channels)
        : m_root(xmlDocGetRootElement(dvdml)),
          m_out(ifomlRoot, dvd, log),
          m_gops(std::move(gops)),
          m_filler(std::move(filler)),
          m_channels(std::move(channels))
    {
        // The index must be complete before Run, since a reference may point forward to an element
        // that comes later in the document.
        Index(m_root);
    }

    void Run()
    {
        m_titleSets = Kids(m_root, "VTS");
        if (m_titleSets.empty()) Fail(m_root, "a disc needs a title set");
        if (m_titleSets.size() > 99) Fail(m_root, "more than 99 title sets");
        for (Node vts : m_titleSets) {
            const auto units = Kids(Kid(vts, "VTSTT"), "TTU");
            if (units.empty()) Fail(vts, "a title set without titles");
            // The position in this list is the disc-wide title number. Two titles in the first set
            // and one in the second make the latter number 3. The list is filled before anything
            // is written, because the manager's commands and title table already need it.
            for (Node ttu : units) m_titles.push_back(ttu);
        }
        if (m_titles.size() > 99) Fail(m_root, "more than 99 titles");
        Node vmg = Kid(m_root, "VMG");
        m_out.Open("VMG");
        // The manager is fed ahead of the title sets, as the cursor takes the disc's structures in
        // that order.
        VideoManager(vmg);
        m_out.Close();
        for (Node vts : m_titleSets) {
            m_out.Open("VTS");
            TitleSet(vts);
            m_out.Close();
        }
    }

private:
    // ----- look-ups

    void Index(Node n)
    {
        for (Node c : Kids(n)) {
            const std::string id = IdOf(c);
            // IDs must be unique over the whole document, for a reference says nothing of the kind
            // or place it means. Elements without an ID are passed over, but their children are
            // still indexed.
            if (!id.empty() && !m_ids.emplace(id, c).second) Fail(c, "the ID " + id + " is given twice");
            Index(c);
        }
    }

    // The element an attribute names by ID; it must be one of the kinds.
    Node Target(Node from, const char* attribute, std::initializer_list<const char*> kinds)
    {
        const std::string ref = Attr(from, attribute);
        auto it = m_ids.find(ref);
        // An empty reference and an unknown one both fail, so the result is never null and callers
        // use it without a test.
        if (ref.empty() || it == m_ids.end())
            Fail(from,
                 std::string(attribute) + " refers to " + (ref.empty() ? "nothing" : ref) + ", which is not there");
        for (const char* k : kinds)
            if (NameOf(it->second) == k) return it->second;
        // The first of the kinds is the one the message names as expected, so list the usual one
        // first.
        Fail(from,
             std::string(attribute) + " refers to " + ref + ", a " + NameOf(it->second) + ", where a " +
                 *kinds.begin() + " belongs");
    }

    static Node Up(Node n, const char* name)
    {
        // The search begins at the parent, so an element is not its own ancestor. A null node or
        // no match gives null, and two calls can be compared to see whether two elements share a
        // domain.
        for (Node p = n ? n->parent : nullptr; p && p->type == XML_ELEMENT_NODE; p = p->parent)
            if (NameOf(p) == name) return p;
        return nullptr;
    }

    int TitleSetNumber(Node vts) const
    {
        for (std::size_t i = 0; i < m_titleSets.size(); ++i)
            if (m_titleSets[i] == vts) return static_cast<int>(i) + 1;
        return 0;
    }
    // The number over the whole disc, counted from 1, as opposed to the number within a title set
    // that IndexAmong gives; 0 means that the element is no title.
    int GlobalTitleNumber(Node ttu) const
    {
        for (std::size_t i = 0; i < m_titles.size(); ++i)
            if (m_titles[i] == ttu) return static_cast<int>(i) + 1;
        return 0;
    }
    // The program chain a title unit's search pointer names.
    Node ChainOfTitle(Node ttu)
    {
        Node srp = Kid(ttu, "PGCI_SRP");
        if (srp == nullptr) Fail(ttu, "a title unit without its search pointer");
        Node pgci = Target(srp, "PGC", {"PGCI"});
        // Both must share one VTSTT element: chain numbers count within a title set, so a chain of
        // another set could not be expressed.
        if (Up(pgci, "VTSTT") != Up(ttu, "VTSTT")) Fail(srp, "the title's program chain lies outside its title set");
        return pgci;
    }
    // The title unit whose search pointer names this chain.
    Node TitleOfChain(Node pgci)
    {
        // A chain that no title points at gives null. When several titles share a chain, the first
        // in document order is returned.
        for (Node ttu : Kids(Up(pgci, "VTSTT"), "TTU"))
            if (ChainOfTitle(ttu) == pgci) return ttu;
        return nullptr;
    }

    // Whatever is not "625" counts as 30, also a missing VOB set. A menu domain without cells can
    // therefore still be given a rate.
    static int FpsOf(Node vobs) { return Attr(Kid(vobs, "V_ATR"), "System") == "625" ? 25 : 30; }

    // ----- numbers of the IFO

    std::string VideoAttribute(Node vobs)
    {
        // A VOB set without V_ATR gives empty strings here, which VideoAttributeHex refuses like
        // other unknown values.
        Node v = Kid(vobs, "V_ATR");
        std::string hex;
        if (!VideoAttributeHex(Attr(v, "Coding"), Attr(v, "System"), Attr(v, "Aspect"), Attr(v, "Resolution"), hex))
            Fail(v, "video attributes that no DVD-Video stream has");
        return hex;
    }

    std::string AudioAttribute(Node astAtr)
    {
        // Coding in the top three bits (0 AC-3, 4 linear PCM); 16-bit,
        // 48 or 96 kHz, a channel for each ACH, or for AC-3 as many as the
        // stream carries. AC-3 carries at most six (5.1); linear PCM at
        // most what 6.144 Mbit/s holds at its rate.
        const bool pcm = Attr(astAtr, "Coding") == "PCM";
        const bool fs96 = Attr(astAtr, "fs") == "96kHz";
        unsigned channels = static_cast<unsigned>(Kids(astAtr, "ACH").size());
        if (!pcm) channels = Ac3Channels(astAtr, channels);
        if (channels > 8 || (!pcm && channels > 6))
            Fail(astAtr, std::string("more channels than an ") + (pcm ? "LPCM" : "AC-3") + " stream carries");
        // Eight channels at 48 kHz come to 48000 * 16 * 8 = 6144000, just within the limit; at 96
        // kHz four channels reach the same figure and five are refused.
        if (pcm && (fs96 ? 96000u : 48000u) * 16u * channels > 6144000u)
            Fail(astAtr, "more linear PCM channels than 6.144 Mbit/s hold at this rate");
        const unsigned b0 = pcm ? 0x80u : 0x00u;
        // The low bits hold the channel count less one, and no declared channel counts as one,
        // which keeps the subtraction from wrapping. AC-3 with six channels at 48 kHz begins with
        // "0005", stereo PCM at 96 kHz with "8011"; six zero bytes fill up the eight.
        const unsigned b1 = (fs96 ? 0x10u : 0x00u) | ((channels == 0 ? 1u : channels) - 1u);
        return HexOf(b0, 1) + HexOf(b1, 1) + Zeros(6);
    }

    // The channels of an AC-3 stream: its first clip's, as the stream's
    // sync frames give them; declared when no clip can say.
    unsigned Ac3Channels(Node astAtr, unsigned declared)
    {
        Node ast = Kid(astAtr, "AST");
        // Without a function to ask, or without a stream element that clips could refer to, the
        // count of the ACH elements stands.
        if (!m_channels || !ast) return declared;
        const std::string id = IdOf(ast);
        std::vector<Node> pending = Kids(astAtr->parent);
        while (!pending.empty()) {
            Node n = pending.back();
            pending.pop_back();
            if (NameOf(n) == "AUDIO" && Attr(n, "Stream") == id) {
                const std::string source = Attr(Kid(n, "AU"), "Source");
                // A clip without a source cannot be asked, so the search goes on to another clip
                // of the stream.
                if (source.empty()) continue;
                auto known = m_streamChannels.find(source);
                // Asking may mean analysing the file, so the answer is kept per source, failures
                // included.
                if (known == m_streamChannels.end()) known = m_streamChannels.emplace(source, m_channels(source)).first;
                // The first clip found with a source decides; 0 means that it could not be read,
                // and the declared count is used.
                return known->second > 0 ? static_cast<unsigned>(known->second) : declared;
            }
            const std::vector<Node> kids = Kids(n);
            pending.insert(pending.end(), kids.rbegin(), kids.rend());
        }
        return declared;
    }

    // The decoding stream number of an AST within its VOB set.
    int AudioStreamNumber(Node ast)
    {
        Node atr = ast->parent;
        // The number is the place of the parent AST_ATR, not of the AST itself: the second AST_ATR
        // of a VOB set is stream 1, whichever AST below it is named.
        const int n = IndexAmong(atr, "AST_ATR");
        if (n < 0) Fail(ast, "an audio stream outside a VOB set");
        return n;
    }

    // The decoding stream number of an SPST: its SPST_ATR's place among
    // those of its VOB set.
    int SubPictureStreamNumber(Node spst)
    {
        const int n = IndexAmong(spst->parent, "SPST_ATR");
        if (n < 0 || NameOf(spst->parent->parent) != "VOBS") Fail(spst, "a sub-picture stream outside a VOB set");
        return n;
    }

    // A chain's sub-picture stream control words, one per logical stream:
    // the decoding stream shown on 4:3, wide, letterbox and pan-scan
    // screens. A mode the DVDML leaves out shows the Normal stream.
    std::vector<unsigned> SubPictureControls(Node pgci, const Domain& domain)
    {
        std::vector<unsigned> words;
        for (Node ctl : Kids(Kid(pgci, "PGC_SPST_CTLT"), "PGC_SPST_CTL")) {
            m_out.SetContext(ctl);
            auto number = [&](const char* mode) -> unsigned {
                // Normal has no fallback of its own, so a control without it fails in Target.
                Node spst = Target(ctl, Attr(ctl, mode).empty() ? "Normal" : mode, {"SPST"});
                if (Up(spst, "VOBS") != domain.vobs) Fail(ctl, "the sub-picture stream lies outside the domain");
                return static_cast<unsigned>(SubPictureStreamNumber(spst));
            };
            // The top bit marks the stream as present, and a byte follows for each screen mode.
            // With stream 0 for Normal, 1 for Wide and the other two left out, the word is
            // 0x80010000.
            words.push_back(0x80000000u | number("Normal") << 24 | number("Wide") << 16 | number("Letterbox") << 8 |
                            number("Pan-scan"));
        }
        if (words.size() > 32) Fail(pgci, "more than 32 sub-picture streams");
        // A menu domain has one sub-picture stream a player can select.
        if (words.size() > 1 && Up(pgci, "VTSTT") == nullptr)
            Fail(pgci, "a menu selects more than one sub-picture stream");
        // The loop left the context on a control element; what the caller writes next belongs to
        // the chain again.
        m_out.SetContext(pgci);
        return words;
    }

    // ----- one program chain

    // A DVDML cell of several movies (a cut) holds a video clip per movie;
    // an IFO cell plays one clip. Each clip becomes a cell of its own, with
    // the audio clips made for it (the same number per movie, in movie
    // order) and the cell's navigation; sub-pictures go with the first.
    struct Piece {
        Node cell = nullptr;
        Node video = nullptr; // null for a cell without video
        std::vector<Node> audios;
        // Sub-pictures and the highlight are written with this piece, so that they do not appear
        // once per movie.
        bool first = true;
        // The still time and the cell command take effect after the whole DVDML cell, hence on
        // this piece.
        bool last = true;
    };

    std::vector<Piece> PiecesOf(Node cell)
    {
        const auto videos = Kids(cell, "VIDEO");
        const auto audios = Kids(cell, "AUDIO");
        std::vector<Piece> pieces;
        // The common case: the cell stays whole and keeps its audio clips, however many there are.
        // A cell without video also ends here, with a null video that Cell and PieceFrames deal
        // with.
        if (videos.size() <= 1) {
            pieces.push_back(Piece{cell, videos.empty() ? nullptr : videos[0], audios, true, true});
            return pieces;
        }
        // An even share is the one way to tell which audio clip belongs to which movie. No audio
        // at all passes, with a share of 0.
        if (audios.size() % videos.size() != 0)
            Fail(cell, "the audio clips cannot be shared out among the cell's movies");
        // Two movies and four audio clips make a share of two: the first piece takes clips 0 and
        // 1, the second takes 2 and 3.
        const std::size_t each = audios.size() / videos.size();
        for (std::size_t i = 0; i < videos.size(); ++i)
            pieces.push_back(Piece{cell, videos[i],
                                   std::vector<Node>(audios.begin() + static_cast<long>(i * each),
                                                     audios.begin() + static_cast<long>((i + 1) * each)),
                                   i == 0, i + 1 == videos.size()});
        return pieces;
    }

    struct CellPlace {
        Node cell; // the CELL the C names
        bool last = true; // the cell's last piece
        int vob = 0; // VOB number in its VOB set
        int cellInVob = 0;
        int cellInSet = 0; // counting every cell of the VOB set from 1
        long long frames = 0; // playback time in frames
        int angle = 0; // 1 to angles in an angle block, else 0
        int angles = 1;
    };

    // The IFO cells a C plays: one per piece of its CELL. A block of
    // several VOBs is an angle block, each VOB an angle of one cell: the C
    // of the first VOB's cell plays the cell of every angle. The places of
    // a VOB set are worked out once, on first asking.
    std::vector<CellPlace> PlacesOf(Node c, Node vobs, int fps)
    {
        // PlacesOf and VobSet both cut cells through PiecesOf and in the same order, which is what
        // makes the numbers worked out here agree with the cells that are written.
        Node target = Target(c, "Cell", {"CELL"});
        if (Up(target, "VOBS") != vobs) Fail(c, "the cell lies outside the program chain's VOB set");
        auto& known = m_places[vobs];
        if (known.empty()) {
            int vobNumber = 0, inSet = 0;
            for (Node blk : Kids(vobs, "VOB_BLK")) {
                std::vector<std::vector<std::pair<Node, std::vector<CellPlace>>>> perVob;
                for (Node vob : Kids(blk, "VOB")) {
                    // VOB numbers run on across the blocks of the set, the cell number starts
                    // again in each VOB, and the number within the set runs on. VOBs of two cells
                    // and one cell give 1/1/1, 1/2/2 and 2/1/3.
                    ++vobNumber;
                    int inVob = 0;
                    auto& cells = perVob.emplace_back();
                    for (Node cell : Kids(vob, "CELL")) {
                        auto& places = cells.emplace_back(cell, std::vector<CellPlace>()).second;
                        for (const Piece& piece : PiecesOf(cell))
                            places.push_back(
                                CellPlace{cell, piece.last, vobNumber, ++inVob, ++inSet, PieceFrames(piece, fps)});
                    }
                }
                if (perVob.size() == 1)
                    for (auto& [cell, places] : perVob[0]) known[cell] = places;
                else
                    AngleBlock(blk, vobs, perVob, known);
            }
        }
        // The test comes after the set has been worked out, because that is when the cells of
        // later angles become known.
        if (m_laterAngles.count(target) != 0)
            Fail(c, "an angle block is played by the cell of its first angle, not of another");
        return known[target];
    }

    void AngleBlock(Node blk, Node vobs, std::vector<std::vector<std::pair<Node, std::vector<CellPlace>>>>& perVob,
                    std::map<Node, std::vector<CellPlace>>& known)
    {
        if (Up(vobs, "VTSTT") == nullptr) Fail(blk, "angle blocks belong to a title set's titles, not to menus");
        if (perVob.size() > 9) Fail(blk, "more than nine angles");
        const int angles = static_cast<int>(perVob.size());
        // The multiplexer tells the angles apart by their cells' common start.
        for (const auto& cells : perVob)
            if (cells.size() != 1) Fail(blk, "each angle of a block is one cell");
        // The check above leaves one cell per angle, so this runs for that single cell.
        for (std::size_t k = 0; k < perVob[0].size(); ++k) {
            std::vector<CellPlace> places;
            for (int v = 0; v < angles; ++v) {
                auto& [cell, pieces] = perVob[static_cast<std::size_t>(v)][k];
                if (pieces.size() != 1) Fail(cell, "an angle's cell plays one movie");
                CellPlace place = pieces[0];
                place.angle = v + 1;
                place.angles = angles;
                // The chain's total counts the first angle for the whole block, which holds when
                // the angles are equally long.
                if (place.frames != perVob[0][k].second[0].frames)
                    Fail(cell, "the angles of a cell play for different times");
                places.push_back(place);
                // These cells get no entry of their own; PlacesOf uses the set to explain the
                // mistake when a C names one of them.
                if (v > 0) m_laterAngles.insert(cell);
            }
            // The places of the angles are filed together under the first angle's cell. A C that
            // names it yields as many IFO cells as there are angles, in angle order.
            known[perVob[0][k].first] = places;
        }
    }

    // The most angles of the blocks a title's chain plays.
    int AngleCount(Node pgci)
    {
        Node vobs = VobSetOfChain(pgci);
        // A title without angle blocks has one angle, so the result is at least 1.
        int angles = 1;
        for (Node pg : Kids(pgci, "PG"))
            if (Node c = Kid(pg, "C"))
                for (const CellPlace& p : PlacesOf(c, vobs, FpsOf(vobs))) angles = std::max(angles, p.angles);
        return angles;
    }

    long long PieceFrames(const Piece& piece, int fps)
    {
        // Must agree with what Cell writes for such a piece: the filler clip's length when there
        // is a function that makes one, and no time at all otherwise.
        if (piece.video == nullptr) return m_filler ? FillerFrames(fps) : 0;
        const ClipTimes t = VideoTimes(Kid(piece.video, "VU"), fps);
        return t.out - t.in;
    }

    // A cell without video plays a still clip for one VOBU (the
    // multiplexer gives a one-picture clip a VOBU's frames).
    static long long FillerFrames(int fps) { return fps == 25 ? 10 : 12; }

    // The still clip of the cell's domain, made once per VOB set.
    std::string FillerOf(Node cell)
    {
        Node vobs = Up(cell, "VOBS");
        auto known = m_fillers.find(vobs);
        if (known == m_fillers.end()) {
            // The attribute comes as four hex digits and the maker wants a number: "4C00" becomes
            // 0x4C00.
            const unsigned word = static_cast<unsigned>(std::stoul(VideoAttribute(vobs), nullptr, 16));
            known = m_fillers.emplace(vobs, m_filler(word)).first;
        }
        // The empty answer is reported here, with the cell that needed the clip, since the maker
        // itself gives no reason.
        if (known->second.empty()) Fail(cell, "a cell without video, and no still clip could be made for it");
        return known->second;
    }

    // A video clip's frames as the cell plays them: In and Out on the GOP
    // boundaries of its stream nearest to the document's, and how far each
    // moved (its audio clips move as far, to stay in step).
    struct ClipTimes {
        long long in = 0, out = 0;
        long long inShift = 0, outShift = 0;
    };

    ClipTimes VideoTimes(Node vu, int fps)
    {
        long long in = 0, out = 0;
        // An Out equal to In passes as an empty clip; an Out before In does not. Times beyond the
        // stream's end are not checked here.
        if (!ParseTimeCode(Attr(vu, "In"), fps, in) || !ParseTimeCode(Attr(vu, "Out"), fps, out) || out < in)
            Fail(vu, "In and Out are no time range");
        ClipTimes t{in, out, 0, 0};
        if (!m_gops) return t;
        const std::string source = Attr(vu, "Source");
        auto known = m_gopStarts.find(source);
        // Reading a stream's index is slow and the same clip is asked for its places and again
        // when it is written, so the list is kept per source.
        if (known == m_gopStarts.end()) known = m_gopStarts.emplace(source, m_gops(source)).first;
        // With GOPs starting at 0, 13, 28 and 43, an In of 15 and an Out of 30 become 13 and 28, a
        // shift of -2 for both.
        t.in = NearestGopBoundary(in, known->second);
        t.out = NearestGopBoundary(out, known->second);
        // Both ends can fall on the same boundary: with the same GOPs, 14 and 16 both go to 13.
        // Such a clip would hold no picture. One that was empty from the start is let through.
        if (out > in && t.out <= t.in)
            Fail(vu, "In and Out lie within one GOP of the stream: the clip holds no whole GOP");
        t.inShift = t.in - in;
        t.outShift = t.out - out;
        return t;
    }

    // A decimal attribute within [low, high]; anything else names the
    // element.
    static int Number(Node from, const char* attribute, int low, int high)
    {
        const std::string text = Attr(from, attribute);
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The end pointer catches trailing text, so "12a" is refused and not read as 12. A null
        // element gives an empty text and fails as well.
        if (text.empty() || *end != 0 || value < low || value > high)
            Fail(from,
                 std::string(attribute) + " is no number from " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<int>(value);
    }

    std::string Bcd(long long frames, int fps, Node where)
    {
        std::string hex;
        if (!BcdTimeHex(frames, fps, hex)) Fail(where, "a playback time beyond 99 hours");
        return hex;
    }

    // A DVDML command as the IFOML instruction the multiplexer compiles:
    // every ID operand turned into its number.
    void WriteCommand(Node dvdmlCmd)
    {
        // The instruction is first built in the tree with numbers for the IDs, then compiled from
        // there by m_out.Command. The numbers must follow the same counting as the tables written
        // elsewhere: most are places among siblings, counted from 1.
        m_out.SetContext(dvdmlCmd);
        Node instruction = Kids(dvdmlCmd).empty() ? nullptr : Kids(dvdmlCmd).front();
        if (instruction == nullptr) Fail(dvdmlCmd, "a command without an instruction");
        Node cmd = m_out.Open("CMD");
        Node op = xmlNewChild(cmd, nullptr, instruction->name, nullptr);
        auto set = [&](const char* name, const std::string& value) {
            xmlNewProp(op, BAD_CAST name, BAD_CAST value.c_str());
        };
        const std::string kind = NameOf(instruction);
        if (kind == "LinkPGN") {
            Node pg = Target(instruction, "PGN", {"PG"});
            // A pre, post or cell command stands inside its chain. A button's command stands in a
            // cell, so its chain is the one that plays that cell.
            Node chain = Up(dvdmlCmd, "PGCI") ? Up(dvdmlCmd, "PGCI") : ChainOfCell(Up(dvdmlCmd, "CELL"));
            // The label is a program number within the current chain and could not express a
            // program of another.
            if (Up(pg, "PGCI") != chain) Fail(instruction, "LinkPGN leads out of its program chain");
            set("Label", std::to_string(IndexAmong(pg, "PG") + 1));
        } else if (kind == "JumpVTS_PTT") {
            Node pg = Target(instruction, "PTTN", {"PG"});
            Node ttu = Target(instruction, "VTS_TTN", {"TTU"});
            // A chapter is a program of the title's chain, so the two references must lead to the
            // same chain.
            if (ChainOfTitle(ttu) != Up(pg, "PGCI")) Fail(instruction, "PTTN is not a chapter of VTS_TTN");
            set("VTS_TTN", std::to_string(IndexAmong(ttu, "TTU") + 1));
            set("PTTN", std::to_string(IndexAmong(pg, "PG") + 1));
        } else if (kind == "LinkPGCN") {
            Node srp = Target(instruction, "PGCN", {"PGCI_SRP"});
            // The DVDML names a search pointer, but the number written is that of the chain it
            // points at.
            Node pgci = Target(srp, "PGC", {"PGCI"});
            set("Label", std::to_string(IndexAmong(pgci, "PGCI") + 1));
        } else if (kind == "JumpVTS_TT") {
            Node ttu = Target(instruction, "VTS_TTN", {"TTU"});
            set("VTS_TTN", std::to_string(IndexAmong(ttu, "TTU") + 1));
        } else if (kind == "JumpTT") {
            // Takes the disc-wide number, unlike JumpVTS_TT, whose number counts within the title
            // set. The first title of a second set, after two in the first, is 3 here and 1 there.
            Node ttu = Target(instruction, "TTN", {"TTU"});
            set("TTN", std::to_string(GlobalTitleNumber(ttu)));
        } else if (kind == "CallSS") {
            // The root menu of the title set, resuming at the cell.
            Node c = Target(instruction, "CN", {"C"});
            set("Domain", "2");
            set("Menu", "3");
            set("VMGM_PGCN", "0");
            set("CN", std::to_string(FirstCellNumber(c)));
        } else if (kind == "JumpSS") {
            Node vts = Target(instruction, "VTSN", {"VTS"});
            // Without a title named, the first title of the set is taken.
            Node ttu = Attr(instruction, "VTS_TTN").empty() ? Kid(Kid(vts, "VTSTT"), "TTU")
                                                            : Target(instruction, "VTS_TTN", {"TTU"});
            if (ttu == nullptr || Up(ttu, "VTS") != vts) Fail(instruction, "VTS_TTN is not a title of VTSN");
            set("Domain", "2");
            set("Menu", "3");
            set("VTSN", std::to_string(TitleSetNumber(vts)));
            set("VTS_TTN", std::to_string(IndexAmong(ttu, "TTU") + 1));
        } else if (kind == "LinkSIns") {
            set("Instruction", Attr(instruction, "Instruction"));
        } else {
            Fail(instruction, "an instruction that DVDML does not have: " + kind);
        }
        // Comes last, once the attributes are in place, because the bytes are compiled from the
        // element.
        m_out.Command(cmd, instruction);
        m_out.Close();
    }

    // The CMD under holder when it holds an instruction: a command whose
    // target never came to be is written without one and does nothing.
    static Node CommandOf(Node holder)
    {
        Node cmd = Kid(holder, "CMD");
        return cmd != nullptr && !Kids(cmd).empty() ? cmd : nullptr;
    }

    // The number in its program chain of the first IFO cell a C plays.
    int FirstCellNumber(Node c)
    {
        Node pgci = Up(c, "PGCI");
        Node vobs = VobSetOfChain(pgci);
        int number = 1;
        for (Node pg : Kids(pgci, "PG")) {
            Node other = Kid(pg, "C");
            if (other == c) return number;
            // A C may stand for several IFO cells, pieces or angles, and each takes a number. When
            // the first program's C plays two cells, the second program's C begins at 3.
            if (other) number += static_cast<int>(PlacesOf(other, vobs, FpsOf(vobs)).size());
        }
        Fail(c, "the resume cell is no cell of a program chain");
    }

    // The VOB set whose cells a program chain plays.
    Node VobSetOfChain(Node pgci)
    {
        // The three domains exclude each other, so the order of these tests does not matter.
        if (Node vtstt = Up(pgci, "VTSTT")) return Kid(vtstt, "VOBS");
        if (Node vtsm = Up(pgci, "VTSM")) return Kid(vtsm, "VOBS");
        if (Node vmgm = Up(pgci, "VMGM")) return Kid(vmgm, "VOBS");
        Fail(pgci, "a program chain outside any domain");
    }

    // Writes one chain in the IFO's order: general information, command table, program map, cell
    // playback and cell position. Titles, menus and the first-play chain share it. Of titleNumber
    // just its being above 0 matters: a title must have programs, other chains may do without. The
    // lists are gathered first, because the counts come before the tables.
    void ProgramChain(Node pgci, const Domain& domain, int titleNumber)
    {
        m_out.SetContext(pgci);
        const int fps = domain.fps;
        const auto programs = Kids(pgci, "PG");
        std::vector<Node> cells; // the C of each IFO cell
        std::vector<CellPlace> places;
        std::vector<std::size_t> entries; // each program's first cell, from 1
        std::vector<Node> cellCommands;
        for (Node pg : programs) {
            Node c = Kid(pg, "C");
            if (c == nullptr) Fail(pg, "a program without its cell");
            // The cell about to be added is the program's entry. If the first program plays two
            // cells, the entries are 1 and 3.
            entries.push_back(cells.size() + 1);
            for (const CellPlace& place : PlacesOf(c, domain.vobs, fps)) {
                cells.push_back(c);
                places.push_back(place);
            }
            // Taken once per C, in program order. The cell table below hands out its command
            // numbers in the same order, so number n is the n-th command written.
            if (Node cmd = CommandOf(c)) cellCommands.push_back(cmd);
        }
        // The counts of cells and the entry numbers are one byte wide, and HexOf would cut a
        // larger number short.
        if (cells.size() > 255) Fail(pgci, "more than 255 cells");
        if (programs.size() > 99) Fail(pgci, "more than 99 programs");
        if (titleNumber > 0 && programs.empty()) Fail(pgci, "a title without programs");
        Node pre = CommandOf(Kid(pgci, "PRE_CMD"));
        Node post = CommandOf(Kid(pgci, "POST_CMD"));

        long long total = 0; // an angle block counts once
        // Ordinary cells have angle 0 and the first angle has 1; later angles run at the same time
        // and add nothing.
        for (const CellPlace& p : places)
            if (p.angle <= 1) total += p.frames;

        m_out.Open("PGC_GI");
        // Two programs with three cells give "00000203".
        m_out.Hex("PGC_CNT", "0000" + HexOf(programs.size(), 1) + HexOf(cells.size(), 1));
        m_out.Hex("PGC_PB_TM", Bcd(total, fps, pgci));
        m_out.Hex("PGC_UOP_CTL", UopMask(Kid(pgci, "PGC_UOP_CTL")));
        std::vector<int> audio;
        for (Node ctl : Kids(Kid(pgci, "PGC_AST_CTLT"), "PGC_AST_CTL"))
            audio.push_back(AudioStreamNumber(Target(ctl, "Audio", {"AST"})));
        if (audio.size() > 8) Fail(pgci, "more than eight audio streams");
        // The field model has eight slots whatever the chain uses, so the unused ones are filled
        // with zeros. Stream 1 gives "8100": the top bit says that the slot is in use.
        for (std::size_t i = 0; i < 8; ++i)
            m_out.Hex("PGC_AST_CTL",
                      i < audio.size() ? HexOf(0x80u | static_cast<unsigned>(audio[i]), 1) + "00" : "0000");
        const std::vector<unsigned> subpictures = SubPictureControls(pgci, domain);
        // Likewise 32 slots, with zeros after the last stream in use.
        for (std::size_t i = 0; i < 32; ++i)
            m_out.Hex("PGC_SPST_CTL", i < subpictures.size() ? HexOf(subpictures[i], 4) : Zeros(4));
        m_out.Hex("PGC_NV_CTL", Zeros(8));
        const auto colours = Kids(Kid(pgci, "PGC_SP_PLT"), "COLOR");
        // The palette has sixteen entries in the IFO; colours beyond them are not written.
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < colours.size()) {
                Node rgb = Kid(colours[i], "RGB");
                m_out.Hex(
                    "PGC_SP_PLT",
                    PaletteEntryHex(Number(rgb, "R", 0, 255), Number(rgb, "G", 0, 255), Number(rgb, "B", 0, 255)));
            } else {
                // Black, the same value that PaletteEntryHex gives for 0, 0, 0: luma 16 and both
                // colour differences at 128.
                m_out.Hex("PGC_SP_PLT", "00108080");
            }
        }
        for (const char* name : {"PGC_CMDT_SA", "PGC_PGMAP_SA", "C_PBIT_SA", "C_POSIT_SA"}) m_out.Unresolved(name, 2);
        m_out.Close();

        // A chain without commands gets no table at all, rather than one with three zero counts.
        const std::size_t commandCount = (pre ? 1 : 0) + (post ? 1 : 0) + cellCommands.size();
        if (commandCount > 0) {
            m_out.Open("PGC_CMDT");
            // A collection's size is sent ahead of its fields, so that the model has the entry
            // before values arrive for it.
            m_out.Size(Orbisant::PGC_CMDT_COLLECTION_ID, 1, "PGC_CMDT");
            m_out.Open("PGC_CMDTI");
            m_out.Hex("PRE_CMD_Ns", HexOf(pre ? 1 : 0, 2));
            m_out.Hex("POST_CMD_Ns", HexOf(post ? 1 : 0, 2));
            // The table holds the commands in the order pre, post, cell, and these three counts
            // tell where one kind ends and the next begins.
            m_out.Hex("C_CMD_Ns", HexOf(cellCommands.size(), 2));
            m_out.Unresolved("PGC_CMDT_EA", 2);
            m_out.Close();
            if (pre) {
                m_out.Open("PRE_CMD");
                WriteCommand(pre);
                m_out.Close();
            }
            if (post) {
                m_out.Open("POST_CMD");
                WriteCommand(post);
                m_out.Close();
            }
            if (!cellCommands.empty()) {
                m_out.Open("C_CMD");
                for (Node cmd : cellCommands) WriteCommand(cmd);
                m_out.Close();
            }
            m_out.Close();
            // WriteCommand moved the context to the single commands.
            m_out.SetContext(pgci);
        }
        // A chain without programs, such as a first-play chain that merely jumps, ends after its
        // commands.
        if (!programs.empty()) {
            m_out.Open("PGC_PGMAP");
            m_out.Size(Orbisant::PGC_PGMAP_COLLECTION_ID, 1, "PGC_PGMAP");
            m_out.Size(Orbisant::ANY_COLLECTION_ID, static_cast<int>(programs.size()), "EN_CN");
            // The program map is one byte per program: the number of the cell it starts with.
            for (std::size_t entry : entries) m_out.Hex("EN_CN", HexOf(entry, 1));
            m_out.Close();
            m_out.Open("C_PBIT");
            m_out.Size(Orbisant::C_PBIT_COLLECTION_ID, static_cast<int>(cells.size()), "C_PBI");
            int commandNumber = 0;
            std::map<Node, int> commands; // per C: the angles of a block share theirs
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // A refused value in this entry is reported on the C element that the cell came
                // from.
                m_out.SetContext(cells[i]);
                // A still and a cell command belong to the end of the C's
                // last cell (of each angle's).
                const long long still = places[i].last ? Number(cells[i], "Still_Time", 0, 255) : 0;
                int command = 0;
                if (places[i].last && CommandOf(cells[i])) {
                    auto known = commands.find(cells[i]);
                    // The number rises when a C is met for the first time at a last piece, so
                    // angles that come from one C get the same number and the count matches C_CMD.
                    if (known == commands.end()) known = commands.emplace(cells[i], ++commandNumber).first;
                    command = known->second;
                }
                // Block mode (first, middle, last) and type (angle) of an
                // angle block's cell; the multiplexer adds the interleaving,
                // seamless and time-base bits below them.
                const int angle = places[i].angle;
                // Three angles give 50, 90 and D0; two give 50 and D0 with no middle one; an
                // ordinary cell gives 00.
                const unsigned block = angle == 0 ? 0u : angle == 1 ? 0x50u : angle == places[i].angles ? 0xD0u : 0x90u;
                m_out.Open("C_PBI");
                // Block byte, zero byte, still time, command number. An ordinary cell with a still
                // of 255 and command 2 is "0000FF02".
                m_out.Hex("C_CAT",
                          HexOf(block, 1) + "00" + HexOf(static_cast<unsigned long long>(still), 1) +
                              HexOf(command, 1));
                m_out.Hex("C_PBTM", Bcd(places[i].frames, fps, cells[i]));
                // The cell's running number in its VOB set, from which its first address can be
                // found later. The three hints after it carry no information and are 0.
                m_out.Hint("C_FVOBU_SA", places[i].cellInSet);
                m_out.Hint("C_FILVU_EA", 0);
                m_out.Hint("C_LVOBU_SA", 0);
                m_out.Hint("C_LVOBU_EA", 0);
                m_out.Close();
            }
            m_out.Close();
            m_out.Open("C_POSIT");
            m_out.Size(Orbisant::C_POSIT_COLLECTION_ID, static_cast<int>(cells.size()), "C_POSI");
            // One entry per cell in the same order as the playback table, telling which VOB and
            // which cell in it the entry above means.
            for (const CellPlace& p : places) {
                m_out.Open("C_POSI");
                m_out.Hex("C_VOB_IDN", HexOf(static_cast<unsigned>(p.vob), 2));
                m_out.Hex("C_IDN", HexOf(static_cast<unsigned>(p.cellInVob), 1));
                m_out.Close();
            }
            m_out.Close();
        }
    }

    // A user-operation mask: a "Prohibited" UOPn sets bit n.
    static std::string UopMask(Node element)
    {
        // A missing element gives eight zeros, which prohibits nothing.
        unsigned long mask = 0;
        if (element)
            for (xmlAttr* a = element->properties; a; a = a->next) {
                const std::string name = reinterpret_cast<const char*>(a->name);
                // Other attributes, such as an ID or a time, share the element and are passed
                // over; a digit must follow the three letters.
                if (name.rfind("UOP", 0) != 0 || name.size() < 4 || name[3] < '0' || name[3] > '9') continue;
                const int bit = std::atoi(name.c_str() + 3);
                // The bits in use end at 24; a higher number is ignored and not treated as an
                // error.
                if (bit < 0 || bit > 24) continue;
                // UOP3 and UOP10 prohibited give 0x8 + 0x400, written as "00000408".
                if (Attr(element, name.c_str()) == "Prohibited") mask |= 1ul << bit;
            }
        return HexOf(mask, 4);
    }

    // ----- menus

    // The menu language units' table: the units' search pointers, then
    // each unit with its search pointers and its chains.
    void MenuUnitTable(const std::vector<Node>& units, const char* prefix, const Domain& domain, DVDFieldId tableId)
    {
        const std::string p = prefix;
        // Joins the domain's prefix to a field name. The text is kept in m_names because a bare
        // pointer is returned: a map does not move its entries, so the pointer stays good for the
        // Deriver's lifetime.
        auto n = [&](const char* s) { return m_names.emplace(p + s, p + s).first->second.c_str(); };
        // The finding points at the hundredth unit, the first one too many.
        if (units.size() > 99) Fail(units[99], "more than 99 menu language units");
        // The list must not be empty; the callers make sure of that through HasMenuChains.
        m_out.SetContext(units.front());
        m_out.Open(n("_PGCI_UT"));
        m_out.Size(tableId, 1, n("_PGCI_UT"));
        m_out.Open(n("_PGCI_UTI"));
        m_out.Hex(n("_LU_Ns"), HexOf(units.size(), 2));
        m_out.Unresolved(n("_PGCI_UT_EA"), 4);
        m_out.Close();
        std::map<std::string, Node> languages;
        for (Node lu : units) {
            m_out.SetContext(lu);
            const std::string lcd = Attr(lu, "LCD");
            // The code fills a field of two bytes, one per letter: "en" becomes "656E".
            if (lcd.size() != 2) Fail(lu, "LCD is no two-letter language code");
            // A player picks the unit by its language, so a second one for the same code could not
            // be told from the first.
            if (!languages.emplace(lcd, lu).second) Fail(lu, "a second menu language unit for " + lcd);
            unsigned exists = 0;
            // The menu that exists: the title menu of the manager, the root
            // menu of a title set (the same bit).
            for (Node srp : Kids(Kid(lu, "PGCI_UT"), "PGCI_SRP")) {
                const std::string label = Attr(srp, "Label");
                if (label == (p == "VMGM" ? "Title" : "Root")) exists |= 0x80;
            }
            m_out.Open(n("_LU_SRP"));
            m_out.Hex(n("_LCD"),
                      HexOf(static_cast<unsigned char>(lcd[0]), 1) + HexOf(static_cast<unsigned char>(lcd[1]), 1));
            m_out.Hex(n("_EXST"), HexOf(exists, 1));
            m_out.Unresolved(n("_LU_SA"), 4);
            m_out.Close();
        }
        for (Node lu : units) MenuUnit(lu, p, domain);
        m_out.Close();
    }

    // One menu language unit: search pointers, then the chains.
    void MenuUnit(Node lu, const std::string& p, const Domain& domain)
    {
        auto n = [&](const char* s) { return m_names.emplace(p + s, p + s).first->second.c_str(); };
        const auto pointers = Kids(Kid(lu, "PGCI_UT"), "PGCI_SRP");
        const auto chains = Kids(Kid(lu, "PGCIT"), "PGCI");
        m_out.SetContext(lu);
        if (chains.empty()) Fail(lu, "a menu language unit without program chains");
        m_out.Open(n("_LU"));
        m_out.Open(n("_LUI"));
        // The two domains name this field differently beyond the prefix, so n cannot build it.
        m_out.Hex(p == "VMGM" ? "VMGM_PGCI_Ns" : "VTSM_PGCI_SRP_Ns", HexOf(pointers.size(), 2));
        m_out.Unresolved(n("_LU_EA"), 4);
        m_out.Close();
        for (Node srp : pointers) {
            m_out.SetContext(srp);
            Node target = Target(srp, "PGC", {"PGCI"});
            // The hint below is a position within this unit's own list, so a chain of another unit
            // would be mistaken for one of this.
            if (target->parent != Kid(lu, "PGCIT")) Fail(srp, "the search pointer leads out of its language unit");
            const std::string label = Attr(srp, "Label");
            unsigned category = 0;
            // The top byte marks an entry chain and the kind of menu. A chain with another label
            // or none keeps the category 0.
            if (label == "Root")
                category = 0x83000000u;
            else if (label == "Title")
                category = 0x82000000u;
            m_out.Open(n("_PGCI_SRP"));
            m_out.Hex(n("_PGC_CAT"), HexOf(category, 4));
            // The chain's place in the list, from 1, in place of the address that is not known
            // yet. It matches the order in which the chains are written below.
            m_out.Hint(n("_PGCI_SA"), IndexAmong(target, "PGCI") + 1);
            m_out.Close();
        }
        m_out.Size(Orbisant::ANY_COLLECTION_ID, static_cast<int>(chains.size()), n("_PGCI"));
        for (Node chain : chains) {
            m_out.Open(n("_PGCI"));
            ProgramChain(chain, domain, 0);
            m_out.Close();
        }
        m_out.Close();
    }

    // One unit with a chain is enough for a yes; MenuUnit then refuses a unit that has none.
    static bool HasMenuChains(const std::vector<Node>& units)
    {
        for (Node lu : units)
            if (!Kids(Kid(lu, "PGCIT"), "PGCI").empty()) return true;
        return false;
    }

    // Counts the CELL elements and not their pieces, so it serves to ask whether a domain has
    // cells and not to number them.
    static int CellCount(Node vobs)
    {
        int n = 0;
        for (Node blk : Kids(vobs, "VOB_BLK"))
            for (Node vob : Kids(blk, "VOB")) n += static_cast<int>(Kids(vob, "CELL").size());
        return n;
    }
    static int VobCount(Node vobs)
    {
        // Each angle is a VOB of its own and is counted, in step with the VOB numbers of PlacesOf.
        int n = 0;
        for (Node blk : Kids(vobs, "VOB_BLK")) n += static_cast<int>(Kids(blk, "VOB").size());
        return n;
    }

    // ----- VOB sets

    void TimeField(const char* name, Node unit, const char* attribute, int fps)
    {
        long long frames = 0;
        if (!ParseTimeCode(Attr(unit, attribute), fps, frames)) Fail(unit, std::string(attribute) + " is no time code");
        m_out.Hex(name, Bcd(frames, fps, unit));
    }

    // A clip of the piece whose video plays `video`: the video clip itself
    // on its GOP boundaries, an audio clip moved as far as the video.
    void Unit(Node unit, int fps, const ClipTimes& video)
    {
        m_out.SetContext(unit);
        const bool isVideo = NameOf(unit) == "VU";
        m_out.Open(isVideo ? "VU" : "AU");
        m_out.Text("Source", Attr(unit, "Source"));
        long long in = 0, out = 0;
        if (!ParseTimeCode(Attr(unit, "In"), fps, in)) Fail(unit, "In is no time code");
        if (!ParseTimeCode(Attr(unit, "Out"), fps, out)) Fail(unit, "Out is no time code");
        // The video's times were already moved by VideoTimes. Audio follows by the same shift: if
        // the video's In went from 15 to 13, an audio In of 15 goes to 13 as well. For a cell
        // without video the shifts are 0.
        if (isVideo) {
            in = video.in;
            out = video.out;
        } else {
            in = std::max(0LL, in + video.inShift);
            // The limits keep a shifted clip from starting before 0 or ending before it starts.
            out = std::max(in, out + video.outShift);
        }
        m_out.Hex("In", Bcd(in, fps, unit));
        m_out.Hex("Out", Bcd(out, fps, unit));
        m_out.Close();
    }

    void VobSet(Node vobs, const char* name)
    {
        const int fps = FpsOf(vobs);
        m_out.SetContext(vobs);
        m_out.Open(name);
        const auto blocks = Kids(vobs, "VOB_BLK");
        m_out.Size(Orbisant::VOB_BLK_COLLECTION_ID, static_cast<int>(blocks.size()), "VOB_BLK");
        for (Node blk : blocks) {
            m_out.Open("VOB_BLK");
            const auto vobList = Kids(blk, "VOB");
            m_out.Size(Orbisant::VOB_COLLECTION_ID, static_cast<int>(vobList.size()), "VOB");
            for (Node vob : vobList) {
                m_out.Open("VOB");
                std::vector<Piece> pieces;
                // The cells are cut into pieces first, because their number must be sent ahead of
                // the first one.
                for (Node cell : Kids(vob, "CELL"))
                    for (Piece& piece : PiecesOf(cell)) pieces.push_back(std::move(piece));
                // Cell numbers within a VOB are one byte wide, and it is the pieces that are
                // numbered.
                if (pieces.size() > 255) Fail(vob, "more than 255 cells in a VOB");
                m_out.Size(Orbisant::CELL_COLLECTION_ID, static_cast<int>(pieces.size()), "CELL");
                for (const Piece& piece : pieces) Cell(piece, fps);
                m_out.Close();
            }
            m_out.Close();
        }
        m_out.Close();
    }

    void Cell(const Piece& piece, int fps)
    {
        Node cell = piece.cell;
        m_out.SetContext(cell);
        m_out.Open("CELL");
        const auto& audios = piece.audios;
        // Without a video this sends nothing, since Size leaves out a 0. The filler branch below
        // then sends the size itself, so the model hears of one clip exactly once.
        m_out.Size(Orbisant::VIDEO_COLLECTION_ID, piece.video ? 1 : 0, "VU");
        const ClipTimes video = piece.video ? VideoTimes(Kid(piece.video, "VU"), fps) : ClipTimes{};
        if (piece.video) {
            m_out.Open("VIDEO");
            Unit(Kid(piece.video, "VU"), fps, video);
            m_out.Close();
        } else if (m_filler) {
            const std::string clip = FillerOf(cell);
            m_out.Size(Orbisant::VIDEO_COLLECTION_ID, 1, "VU");
            m_out.Open("VIDEO");
            m_out.Open("VU");
            m_out.Text("Source", clip);
            m_out.Hex("In", Bcd(0, fps, cell));
            // The same length that PieceFrames reports, so the playback times in the chain agree
            // with the clip.
            m_out.Hex("Out", Bcd(FillerFrames(fps), fps, cell));
            m_out.Close();
            m_out.Close();
        }
        if (!audios.empty()) {
            m_out.Size(Orbisant::AUDIO_COLLECTION_ID, static_cast<int>(audios.size()), "AU");
            for (Node audio : audios) {
                m_out.SetContext(audio);
                Node ast = Target(audio, "Stream", {"AST"});
                // The stream number counts within one VOB set and would mean another stream
                // elsewhere.
                if (Up(ast, "VOBS") != Up(cell, "VOBS"))
                    Fail(audio, "the audio stream lies outside the cell's VOB set");
                const int stream = AudioStreamNumber(ast);
                Node group = m_out.Open("AUDIO");
                xmlNewProp(group, BAD_CAST "Stream", BAD_CAST std::to_string(stream).c_str());
                m_out.StreamHint(stream); // the feed reads it off "../@Stream" before the unit
                Unit(Kid(audio, "AU"), fps, video);
                m_out.Close();
            }
        }
        // The pieces after the first get an empty list, as their times would otherwise repeat the
        // same picture in each.
        const auto subpictures = piece.first ? Kids(cell, "SUB-PICTURE") : std::vector<Node>();
        if (!subpictures.empty()) {
            m_out.Size(Orbisant::SUBPICTURE_COLLECTION_ID, static_cast<int>(subpictures.size()), "SPU");
            for (Node sp : subpictures) SubPicture(sp, cell, fps);
        }
        if (Node nav = Kid(cell, "NAVIGATION")) {
            m_out.SetContext(nav);
            m_out.Size(Orbisant::NAVIGATION_COLLECTION_ID, 1, "NAVIGATION");
            m_out.Open("NAVIGATION");
            // The highlight goes with the first piece like the sub-pictures, whereas the
            // user-operation mask below is written for every piece, since it must hold during the
            // whole cell.
            if (Node hli = piece.first ? Kid(nav, "HLI") : nullptr) {
                m_out.Size(Orbisant::HLI_COLLECTION_ID, 1, "HLI");
                Highlights(hli, cell, fps);
            }
            if (Node uop = Kid(nav, "VOBU_UOP_CTL")) {
                m_out.Size(Orbisant::VOBU_UOP_CTL_COLLECTION_ID, 1, "VOBU_UOP_CTL");
                VobuUop(uop, fps);
            }
            m_out.Close();
        }
        m_out.Close();
    }

    // ----- sub-pictures and highlights of a menu cell

    // The palette a menu cell's colours are entries of: that of the
    // program chain that plays the cell.
    Node PaletteOfCell(Node cell)
    {
        Node chain = ChainOfCell(cell);
        Node palette = chain == nullptr ? nullptr : Kid(chain, "PGC_SP_PLT");
        // Colours are stored as palette numbers, and the palette belongs to a chain and not to the
        // cell, so a cell that no chain plays has nothing to look them up in.
        if (palette == nullptr) Fail(cell, "a cell with colours that no program chain's palette holds");
        return palette;
    }

    Node ChainOfCell(Node cell)
    {
        auto found = m_cellChains.find(cell);
        if (found == m_cellChains.end()) {
            // Built when a cell is not in the map, from the C elements that carry an ID. An entry
            // already there is kept, so a cell is tied to one chain.
            for (auto& [id, node] : m_ids) {
                if (NameOf(node) != "C") continue;
                auto it = m_ids.find(Attr(node, "Cell"));
                if (it != m_ids.end()) m_cellChains.emplace(it->second, Up(node, "PGCI"));
            }
            found = m_cellChains.find(cell);
        }
        return found == m_cellChains.end() ? nullptr : found->second;
    }

    // The palette entry a COLOR label names.
    int PaletteIndex(Node palette, Node from, const char* attribute)
    {
        const std::string label = Attr(from, attribute);
        // The result counts from 0, as palette entries do. The first COLOR with the label is
        // taken.
        int i = 0;
        for (Node colour : Kids(palette, "COLOR")) {
            if (Attr(colour, "Label") == label) return i;
            ++i;
        }
        Fail(from, std::string(attribute) + " names " + label + ", which is not in the palette");
    }

    // Four nibbles, emphasis-2 first, of colours or contrasts.
    std::string FourNibbles(const int (&v)[4])
    {
        // Background 1, pattern 2, emphasis-1 3 and emphasis-2 4 give "4321": the last of the
        // array comes first.
        return HexOf(static_cast<unsigned>(v[3] << 12 | v[2] << 8 | v[1] << 4 | v[0]), 2);
    }

    void SubPicture(Node sp, Node cell, int fps)
    {
        m_out.SetContext(sp);
        Node spst = Target(sp, "Stream", {"SPST"});
        if (Up(spst, "VOBS") != Up(cell, "VOBS")) Fail(sp, "the sub-picture stream lies outside the cell's VOB set");
        const int stream = SubPictureStreamNumber(spst);
        Node spu = Kid(sp, "SPU");
        Node group = m_out.Open("SUB-PICTURE");
        xmlNewProp(group, BAD_CAST "Stream", BAD_CAST std::to_string(stream).c_str());
        m_out.Open("SPU");
        m_out.StreamHint(stream); // the feed reads it off "../@Stream" before the unit
        TimeField("SPU_S_PTM", spu, "SPU_S_PTM", fps);
        m_out.Unresolved("SPU_SZ", 2);
        m_out.Unresolved("SP_DCSQT_SA", 2);
        const auto bitmaps = Kids(Kid(spu, "PXD"), "BMP");
        m_out.Open("PXD");
        m_out.Size(Orbisant::PXD_COLLECTION_ID, static_cast<int>(bitmaps.size()), "BMP");
        for (Node bmp : bitmaps) {
            m_out.SetContext(bmp);
            m_out.Open("BMP");
            m_out.Text("Source", Attr(bmp, "Source"));
            m_out.Close();
        }
        m_out.Close();
        const auto sequences = Kids(spu, "SP_DCSQ");
        // Looked up before the commands, so a sub-picture in a cell that no chain plays fails even
        // when it sets no colours.
        Node palette = PaletteOfCell(cell);
        m_out.Open("SP_DCSQT");
        m_out.Size(Orbisant::SP_DCSQ_COLLECTION_ID, static_cast<int>(sequences.size()), "SP_DCSQ");
        for (Node dcsq : sequences) {
            m_out.SetContext(dcsq);
            long long frames = 0;
            if (!ParseTimeCode(Attr(dcsq, "SP_DCSQ_STM"), fps, frames)) Fail(dcsq, "SP_DCSQ_STM is no time code");
            // The delay counts 1024 ticks of the 90 kHz clock.
            const long long delay = frames * Discaro::Dvd::PTS_CLOCK_HZ / fps / 1024;
            // The field has two bytes, which reach to about 745 seconds.
            if (delay > 0xFFFF) Fail(dcsq, "SP_DCSQ_STM lies too far from the unit's start");
            m_out.Open("SP_DCSQ");
            m_out.Hex("SP_DCSQ_STM", HexOf(static_cast<unsigned>(delay), 2));
            std::vector<Node> commands = Kids(dcsq);
            m_out.Open("DCMD");
            // One more than the document lists, for the end command that is added after the loop.
            m_out.Size(Orbisant::SP_DCCMD_COLLECTION_ID, static_cast<int>(commands.size()) + 1, "DCMD");
            for (Node c : commands) {
                m_out.SetContext(c);
                const std::string name = NameOf(c);
                static const char* const parts[4] = {"Background", "Pattern", "Emphasis-1", "Emphasis-2"};
                if (name == "FSTA_DSP") {
                    m_out.Hex("FSTA_DSP", "00");
                } else if (name == "SET_COLOR") {
                    int v[4];
                    for (int k = 0; k < 4; ++k) v[k] = PaletteIndex(palette, c, parts[k]);
                    // The command's code comes first, then the four nibbles: entries 1, 2, 3, 4
                    // from background to emphasis-2 give "034321".
                    m_out.Hex("SET_COLOR", "03" + FourNibbles(v));
                } else if (name == "SET_CONTR") {
                    int v[4];
                    for (int k = 0; k < 4; ++k) v[k] = Number(c, parts[k], 0, 15);
                    m_out.Hex("SET_CONTR", "04" + FourNibbles(v));
                } else if (name == "SET_DAREA") {
                    const unsigned x0 = static_cast<unsigned>(Number(c, "X_Start", 0, 1023));
                    const unsigned x1 = static_cast<unsigned>(Number(c, "X_End", 0, 1023));
                    const unsigned y0 = static_cast<unsigned>(Number(c, "Y_Start", 0, 1023));
                    const unsigned y1 = static_cast<unsigned>(Number(c, "Y_End", 0, 1023));
                    if (x1 < x0 || y1 < y0) Fail(c, "a display area that ends before it starts");
                    // Start and end take twelve bits each, three bytes per axis. A full 720 by 480
                    // area, 0 to 719 and 0 to 479, is "050002CF0001DF".
                    m_out.Hex("SET_DAREA", "05" + HexOf(x0 << 12 | x1, 3) + HexOf(y0 << 12 | y1, 3));
                } else if (name == "SET_DSPXA") {
                    Node bmp = Target(c, "Bitmap", {"BMP"});
                    if (Up(bmp, "SPU") != spu) Fail(c, "the bitmap belongs to another sub-picture");
                    // The pixel addresses are not known yet, so the bitmap's number, from 1,
                    // stands in as a hint. It counts within this unit, hence the test above.
                    m_out.Hint("SET_DSPXA", IndexAmong(bmp, "BMP") + 1);
                } else {
                    Fail(c, "a display command that DVDML does not have: " + name);
                }
            }
            // Closes the command list that the size above already counted.
            m_out.Hex("CMD_END", "FF");
            m_out.Close();
            m_out.Close();
        }
        m_out.Close();
        m_out.Close();
        m_out.Close();
    }

    // A button's colour set: four palette entries and four contrasts.
    std::string ColourSet(Node set, Node palette)
    {
        // The same order as the parts of SET_COLOR, as FourNibbles relies on it; the names differ
        // in their letters, so the two tables cannot be shared.
        static const char* const parts[4] = {"BACKGROUND", "PATTERN", "EMPHASIS-1", "EMPHASIS-2"};
        int colours[4], contrasts[4];
        for (int k = 0; k < 4; ++k) {
            Node part = Kid(set, parts[k]);
            colours[k] = PaletteIndex(palette, part, "Color");
            contrasts[k] = Number(part, "Contrast", 0, 15);
        }
        return FourNibbles(colours) + FourNibbles(contrasts);
    }

    void Highlights(Node hli, Node cell, int fps)
    {
        m_out.SetContext(hli);
        const auto buttons = Kids(hli, "BTN");
        const auto colourGroups = Kids(hli, "BTN_COLI");
        // A button group per way of showing the menu (4:3, wide, letterbox,
        // pan-scan), each placing every button; the groups share the
        // button table, and button n is the n-th of each.
        const auto groups = Kids(hli, "BTNGR");
        if (groups.empty() || groups.size() > 3) Fail(hli, "one to three button groups");
        // The table has 36 places, divided evenly among the groups: 36, 18 or 12 buttons for one,
        // two or three groups.
        const std::size_t slots = 36 / groups.size();
        std::vector<std::vector<Node>> infos;
        for (Node group : groups) {
            infos.push_back(Kids(group, "BTNI"));
            if (buttons.size() > slots || infos.back().size() != buttons.size())
                Fail(group, "the buttons and their information do not pair up");
            // Neighbours and button numbers are worked out by position, so position n must mean
            // the same button in each group.
            for (std::size_t b = 0; b < buttons.size(); ++b)
                if (Target(infos.back()[b], "Button", {"BTN"}) != Target(infos.front()[b], "Button", {"BTN"}))
                    Fail(infos.back()[b], "the button groups list their buttons in different orders");
        }
        if (colourGroups.size() > 3) Fail(hli, "more than three colour groups");
        Node palette = PaletteOfCell(cell);
        auto ticks = [&](const char* attribute) -> long long {
            const std::string text = Attr(hli, attribute);
            // -1 stands for an end that lasts as long as the cell's still; other times become
            // ticks of the 90 kHz clock, so 15 frames at 30 a second are 45000.
            if (text == "Cell Still") return -1;
            long long frames = 0;
            if (!ParseTimeCode(text, fps, frames)) Fail(hli, std::string(attribute) + " is no time code");
            return frames * Discaro::Dvd::PTS_CLOCK_HZ / fps;
        };
        m_out.Open("HLI");
        m_out.Open("HLI_GI");
        m_out.Unresolved("HLI_SS", 2);
        m_out.Hint("HLI_S_PTM", ticks("HLI_S_PTM"));
        m_out.Hint("HLI_E_PTM", ticks("HLI_E_PTM"));
        m_out.Hint("BTN_SL_E_PTM", -1);
        // The number of groups goes above three nibbles, one per group, that say for which screens
        // it is meant.
        unsigned mode = static_cast<unsigned>(groups.size()) << 12;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const unsigned shown = (Attr(groups[g], "Wide") == "On" ? 1u : 0u) |
                (Attr(groups[g], "Letterbox") == "On" ? 2u : 0u) | (Attr(groups[g], "Pan-scan") == "On" ? 4u : 0u);
            // The first group takes bits 8 and up, the second 4, the third 0. Two groups, the
            // second for letterbox alone, give 0x2020.
            mode |= shown << (8 - 4 * g);
        }
        m_out.Hex("BTN_MD", HexOf(mode, 2));
        m_out.Hex("BTN_OFN", "00");
        m_out.Hex("BTN_Ns", HexOf(buttons.size(), 1));
        m_out.Hex("NSL_BTN_Ns", HexOf(buttons.size(), 1));
        // The first button starts out selected when there is one; 0 means that none is forced.
        m_out.Hex("FOSL_BTNN", buttons.empty() ? "00" : "01");
        m_out.Hex("FOAC_BTNN", "00");
        m_out.Close();
        m_out.Open("BTN_COLIT");
        // The table has three places whatever the menu uses; the rest are zeros.
        for (std::size_t g = 0; g < 3; ++g) {
            m_out.Open("BTN_COLI");
            if (g < colourGroups.size()) {
                m_out.SetContext(colourGroups[g]);
                m_out.Hex("SL_COLI", ColourSet(Kid(colourGroups[g], "SL_COLI"), palette));
                m_out.Hex("AC_COLI", ColourSet(Kid(colourGroups[g], "AC_COLI"), palette));
            } else {
                m_out.Hex("SL_COLI", Zeros(4));
                m_out.Hex("AC_COLI", Zeros(4));
            }
            m_out.Close();
        }
        m_out.Close();
        // Buttons are numbered in BTNGR's order; neighbours name BTN labels.
        auto numberOfLabel = [&](Node from, const char* attribute, unsigned self) -> unsigned {
            const std::string label = Attr(from, attribute);
            // Without a neighbour the button names itself, so the key leaves the selection where
            // it is.
            if (label.empty()) return self;
            for (std::size_t b = 0; b < infos.front().size(); ++b)
                if (Attr(Target(infos.front()[b], "Button", {"BTN"}), "Label") == label)
                    return static_cast<unsigned>(b + 1);
            Fail(from, std::string(attribute) + " names " + label + ", which is no button of this menu");
        };
        m_out.Open("BTNIT");
        // All 36 places are written, because the model expects the table at its full length.
        for (std::size_t slot = 0; slot < 36; ++slot) {
            m_out.Open("BTNI");
            // With two groups of 18 places, place 20 is the second group's third button: g is 1
            // and b is 2.
            const std::size_t g = slot / slots, b = slot % slots;
            if (g < infos.size() && b < infos[g].size()) {
                Node info = infos[g][b];
                m_out.SetContext(info);
                Node btn = Target(info, "Button", {"BTN"});
                // A reference may name any button of the document, so the menu it belongs to is
                // checked here and for the colour group.
                if (btn->parent != hli) Fail(info, "the button belongs to another menu");
                Node colour = Target(info, "Color", {"BTN_COLI"});
                if (colour->parent != hli) Fail(info, "the colour group belongs to another menu");
                Node pos = Kid(info, "BTN_POSI");
                // Held in 64 bits because the shifts below reach past bit 31.
                const unsigned long long x0 = static_cast<unsigned>(Number(pos, "X_Start", 0, 1023));
                const unsigned long long x1 = static_cast<unsigned>(Number(pos, "X_End", 0, 1023));
                const unsigned long long y0 = static_cast<unsigned>(Number(pos, "Y_Start", 0, 1023));
                const unsigned long long y1 = static_cast<unsigned>(Number(pos, "Y_End", 0, 1023));
                if (x1 < x0 || y1 < y0) Fail(pos, "a button that ends before it starts");
                // Counted from 1, which keeps the first colour group apart from the 0 of an unused
                // place.
                const unsigned long long group = static_cast<unsigned>(IndexAmong(colour, "BTN_COLI") + 1);
                const unsigned long long automatic = Attr(info, "Automatic") == "On" ? 1 : 0;
                // Six bytes: colour group at bit 46, X at 36 and 24, the automatic flag at 22, Y
                // at 12 and 0. Group 1 with X 100 to 200 and Y 50 to 80, not automatic, gives
                // "4640C8032050".
                m_out.Hex("BTN_POSI", HexOf(group << 46 | x0 << 36 | x1 << 24 | automatic << 22 | y0 << 12 | y1, 6));
                Node adjoin = Kid(info, "AJBTN_POSI");
                const unsigned self = static_cast<unsigned>(b + 1);
                m_out.Hex(
                    "AJBTN_POSI",
                    HexOf(numberOfLabel(adjoin, "Upper", self), 1) + HexOf(numberOfLabel(adjoin, "Lower", self), 1) +
                        HexOf(numberOfLabel(adjoin, "Left", self), 1) + HexOf(numberOfLabel(adjoin, "Right", self), 1));
                m_out.Open("BTN_CMD");
                Node cmd = Kid(Kid(info, "BTN_CMD"), "CMD");
                // Both branches feed exactly one command, so the following place starts at the
                // right field.
                if (cmd != nullptr && !Kids(cmd).empty())
                    WriteCommand(cmd);
                else
                    WriteNop(info);
                m_out.Close();
            } else {
                m_out.Hex("BTN_POSI", Zeros(6));
                m_out.Hex("AJBTN_POSI", Zeros(4));
                m_out.Open("BTN_CMD");
                // An unused place needs its command field filled like the others, or the feed
                // would fall out of step.
                WriteNop(hli);
                m_out.Close();
            }
            m_out.Close();
        }
        m_out.Close();
        m_out.Close();
    }

    // A button that leads nowhere does nothing when activated.
    void WriteNop(Node where)
    {
        Node cmd = m_out.Open("CMD");
        xmlNewChild(cmd, nullptr, BAD_CAST "Nop", nullptr);
        m_out.Command(cmd, where);
        m_out.Close();
    }

    void VobuUop(Node uop, int fps)
    {
        // UOP_S_PTM is hours, minutes and seconds; the mask as PGC_UOP_CTL's.
        int h = 0, m = 0, s = 0;
        if (std::sscanf(Attr(uop, "UOP_S_PTM").c_str(), "%d:%d:%d", &h, &m, &s) != 3) Fail(uop, "UOP_S_PTM is no time");
        // 0:01:30 at 30 frames a second is 2700 frames and becomes "000130C0".
        const std::string start = Bcd((static_cast<long long>(h) * 3600 + m * 60 + s) * fps, fps, uop);
        const std::string mask = UopMask(uop);
        Node n = xmlNewChild(m_out.Current(), nullptr, BAD_CAST "VOBU_UOP_CTL", nullptr);
        // One element with two attributes does not fit Hex, so it is written by hand and its two
        // values are fed together afterwards.
        xmlNewProp(n, BAD_CAST "start", BAD_CAST start.c_str());
        xmlNewProp(n, BAD_CAST "value", BAD_CAST mask.c_str());
        m_out.SetContext(uop);
        m_out.FeedPair(start, mask);
    }

    // ----- the video manager

    void VideoManager(Node vmg)
    {
        m_out.SetContext(vmg);
        Node vmgi = Kid(vmg, "VMGI");
        Node vmgm = Kid(vmg, "VMGM");
        Node menuVobs = Kid(vmgm, "VOBS");
        const auto menuUnits = Kids(vmgm, "LU");
        const bool menus = HasMenuChains(menuUnits);
        const bool menuCells = CellCount(menuVobs) > 0;
        // In the manager neither makes sense alone, so one without the other is refused before
        // anything is written.
        if (menus != menuCells) Fail(vmgm, "menu program chains and menu cells come together");

        m_out.Open("VMGI");
        m_out.Open("VMGI_MAT");
        m_out.Text("VMG_ID", "DVDVIDEO-VMG");
        m_out.Unresolved("VMG_EA", 4);
        m_out.Unresolved("VMGI_EA", 4);
        m_out.Hex("VERN", "0011");
        m_out.Hex("VMG_CAT", RegionMask(Kid(vmgi, "VMG_CAT")));
        m_out.Hex("VLMS_ID", "0001000101000000");
        m_out.Hex("VTS_Ns", HexOf(m_titleSets.size(), 2));
        m_out.Text("PVR_ID", Attr(Kid(vmgi, "PVR_ID"), "Provider"));
        m_out.Hex("POS_CD", Zeros(8));
        for (const char* name : {"VMGI_MAT_EA", "FP_PGCI_SA", "VMGM_VOBS_SA", "TT_SRPT_SA", "VMGM_PGCI_UT_SA",
                                 "PTL_MAIT_SA", "VTS_ATRT_SA", "TXTDT_MG_SA", "VMGM_C_ADT_SA", "VMGM_VOBU_ADMAP_SA"})
            m_out.Unresolved(name, 4);
        // Stands between the address fields above and the first-play chain, as the fields are fed
        // in this order.
        MenuAttributes("VMGM", menuVobs, menus);
        if (Node fp = Kid(vmgi, "FP_PGC")) {
            m_out.Open("FP_PGCI");
            m_out.Size(Orbisant::FP_PGCI_COLLECTION_ID, 1, "FP_PGCI");
            // The first-play chain has no VOB set of its own; its times count at the menu's rate,
            // or at 30 when there is no menu.
            Domain d{menuVobs, FpsOf(menuVobs)};
            ProgramChain(fp, d, 0);
            m_out.Close();
        }
        m_out.Close(); // VMGI_MAT

        m_out.SetContext(vmg);
        m_out.Open("TT_SRPT");
        m_out.Open("TT_SRPTI");
        m_out.Hex("TT_SRP_Ns", HexOf(m_titles.size(), 2));
        m_out.Unresolved("TT_SRPT_EA", 4);
        m_out.Close();
        for (Node ttu : m_titles) {
            m_out.SetContext(ttu);
            Node pgci = ChainOfTitle(ttu);
            // The base value holds for every title; the two low bits are set for the operations
            // prohibited by UOP0 and UOP1. UOP0 alone gives 3D.
            unsigned type = 0x3C;
            if (Attr(ttu, "UOP0") == "Prohibited") type |= 0x01;
            if (Attr(ttu, "UOP1") == "Prohibited") type |= 0x02;
            m_out.Open("TT_SRP");
            m_out.Hex("TT_PB_TY", HexOf(type, 1));
            m_out.Hex("AGL_Ns", HexOf(static_cast<unsigned>(AngleCount(pgci)), 1));
            // Each program is a chapter, so the number equals the entries that TitleSet writes for
            // this title.
            m_out.Hex("PTT_Ns", HexOf(Kids(pgci, "PG").size(), 2));
            m_out.Hex("TT_PTL_ID_FLD", "0000");
            m_out.Hex("VTSN", HexOf(static_cast<unsigned>(TitleSetNumber(Up(ttu, "VTS"))), 1));
            // The number within the title set, beside the set's own number in the field before.
            m_out.Hex("VTS_TTN", HexOf(static_cast<unsigned>(IndexAmong(ttu, "TTU") + 1), 1));
            m_out.Unresolved("VTS_SA", 4);
            m_out.Close();
        }
        m_out.Close();

        if (menus)
            MenuUnitTable(menuUnits, "VMGM", Domain{menuVobs, FpsOf(menuVobs)}, Orbisant::VMGM_PGCI_UT_COLLECTION_ID);

        m_out.SetContext(vmg);
        m_out.Open("VTS_ATRT");
        m_out.Open("VTS_ATRTI");
        m_out.Hex("VTS_Ns", HexOf(m_titleSets.size(), 2));
        m_out.Unresolved("VTS_ATRT_EA", 4);
        m_out.Close();
        // The search pointers for all title sets come first, then the attribute blocks in the same
        // order.
        for (std::size_t i = 0; i < m_titleSets.size(); ++i) {
            m_out.Open("VTS_ATR_SRP");
            m_out.Unresolved("VTS_ATR_SA", 4);
            m_out.Close();
        }
        for (Node vts : m_titleSets) {
            m_out.Open("VTS_ATR");
            m_out.Unresolved("VTS_ATR_EA", 4);
            m_out.Hex("VTS_CAT", Zeros(4));
            m_out.Open("VTS_ATRI");
            // The same function fills the title set's own VTSI_MAT, so the manager's copy cannot
            // differ from it.
            TitleSetAttributes(vts);
            m_out.Close();
            m_out.Close();
        }
        m_out.Close();

        // These address tables exist for menu cells, and without menus the model gets no size for
        // them either.
        if (menus) {
            m_out.Open("VMGM_C_ADT");
            m_out.Size(Orbisant::VMGM_C_ADT_COLLECTION_ID, 1, "VMGM_C_ADT");
            m_out.Open("VMGM_C_ADTI");
            m_out.Hex("VMGM_VOB_Ns", HexOf(static_cast<unsigned>(VobCount(menuVobs)), 2));
            m_out.Unresolved("VMGM_C_ADT_EA", 4);
            m_out.Close();
            m_out.Close();
            m_out.Open("VMGM_VOBU_ADMAP");
            m_out.Size(Orbisant::VMGM_VOBU_ADMAP_COLLECTION_ID, 1, "VMGM_VOBU_ADMAP");
            m_out.Open("VMGM_VOBU_ADMAPI");
            m_out.Unresolved("VMGM_VOBU_ADMAP_EA", 4);
            m_out.Close();
            m_out.Close();
        }
        m_out.Close(); // VMGI
        if (menus) VobSet(menuVobs, "VMGM_VOBS");
    }

    static std::string RegionMask(Node cat)
    {
        unsigned mask = 0;
        // RM1 and RM3 disabled set bits 0 and 2 and give "00050000".
        for (int i = 1; i <= 8; ++i)
            if (Attr(cat, ("RM" + std::to_string(i)).c_str()) == "Disable") mask |= 1u << (i - 1);
        return "00" + HexOf(mask, 1) + "0000";
    }

    // The menu attributes of VMGI_MAT or VTSI_MAT (prefix VMGM or VTSM).
    void MenuAttributes(const std::string& prefix, Node vobs, bool menus)
    {
        // Without menus the fields are still written, as zeros, because they have fixed places in
        // the table. The limit on audio streams is checked in both cases.
        const auto streams = Kids(vobs, "AST_ATR");
        if (streams.size() > 1) Fail(vobs, "a menu domain has at most one audio stream");
        Node spst = Kid(vobs, "SPST_ATR");
        m_out.Hex(Name(prefix + "_V_ATR"), menus ? VideoAttribute(vobs) : Zeros(2));
        m_out.Hex(Name(prefix + "_AST_Ns"), HexOf(menus ? streams.size() : 0, 2));
        m_out.Hex(Name(prefix + "_AST_ATR"), menus && !streams.empty() ? AudioAttribute(streams[0]) : Zeros(8));
        m_out.Hex(Name(prefix + "_SPST_Ns"), HexOf(menus && spst ? 1 : 0, 2));
        m_out.Hex(Name(prefix + "_SPST_ATR"), Zeros(6));
    }

    // Keeps the text in m_names so that the pointer stays good after the temporary string is gone.
    const char* Name(const std::string& s) { return m_names.emplace(s, s).first->second.c_str(); }

    void TitleSetAttributes(Node vts)
    {
        Node vtsm = Kid(vts, "VTSM");
        Node menuVobs = Kid(vtsm, "VOBS");
        Node titleVobs = Kid(Kid(vts, "VTSTT"), "VOBS");
        // Menu chains without cells still count their playback time in the
        // domain's frames; the multiplexer reads that rate off VTSM_V_ATR.
        const bool menuChains = !Kids(Kid(Kid(vtsm, "LU"), "PGCIT"), "PGCI").empty();
        // Either chains or cells make the menu attributes count, so a title set whose menu chains
        // hold commands alone still needs valid video attributes in its menu's VOB set.
        MenuAttributes("VTSM", menuVobs, menuChains || CellCount(menuVobs) > 0);
        m_out.Hex("VTS_V_ATR", VideoAttribute(titleVobs));
        const auto streams = Kids(titleVobs, "AST_ATR");
        m_out.Hex("VTS_AST_Ns", HexOf(streams.size(), 2));
        m_out.Open("VTS_AST_ATRT");
        // Eight places, the unused ones zero, although the count before them gives just the
        // streams in use.
        for (std::size_t i = 0; i < 8; ++i)
            m_out.Hex("VTS_AST_ATR", i < streams.size() ? AudioAttribute(streams[i]) : Zeros(8));
        m_out.Close();
        // As many sub-picture streams as a title's chain selects.
        std::size_t subpictures = 0;
        // The chains may select different numbers of streams, and the count must cover the
        // largest.
        for (Node chain : Kids(Kid(Kid(vts, "VTSTT"), "PGCIT"), "PGCI"))
            subpictures = std::max(subpictures, Kids(Kid(chain, "PGC_SPST_CTLT"), "PGC_SPST_CTL").size());
        if (subpictures > 32) Fail(vts, "more than 32 sub-picture streams");
        m_out.Hex("VTS_SPST_Ns", HexOf(subpictures, 2));
        m_out.Open("VTS_SPST_ATRT");
        for (int i = 0; i < 32; ++i) m_out.Hex("VTS_SPST_ATR", Zeros(6));
        m_out.Close();
        m_out.Open("VTS_MU_AST_ATRT");
        for (int i = 0; i < 8; ++i) m_out.Hex("VTS_MU_AST", Zeros(24));
        m_out.Close();
    }

    // ----- a title set

    void TitleSet(Node vts)
    {
        m_out.SetContext(vts);
        Node vtsm = Kid(vts, "VTSM");
        Node vtstt = Kid(vts, "VTSTT");
        Node menuVobs = Kid(vtsm, "VOBS");
        Node titleVobs = Kid(vtstt, "VOBS");
        const auto menuUnits = Kids(vtsm, "LU");
        const bool menus = HasMenuChains(menuUnits);
        const bool menuCells = CellCount(menuVobs) > 0;
        const auto units = Kids(vtstt, "TTU");
        const auto chains = Kids(Kid(vtstt, "PGCIT"), "PGCI");

        // From here to the Close marked VTSI the information tables follow in the order of the
        // IFO; the cells of the menu and the titles come after them.
        m_out.Open("VTSI");
        m_out.Open("VTSI_MAT");
        m_out.Text("VTS_ID", "DVDVIDEO-VTS");
        m_out.Unresolved("VTS_EA", 4);
        m_out.Unresolved("VTSI_EA", 4);
        m_out.Hex("VERN", "0011");
        m_out.Hex("VTS_CAT", Zeros(4));
        for (const char* name :
             {"VTSI_MAT_EA", "VTSM_VOBS_SA", "VTSTT_VOBS_SA", "VTS_PTT_SRPT_SA", "VTS_PGCIT_SA", "VTSM_PGCI_UT_SA",
              "VTS_TMAPT_SA", "VTSM_C_ADT_SA", "VTSM_VOBU_ADMAP_SA", "VTS_C_ADT_SA", "VTS_VOBU_ADMAP_SA"})
            m_out.Unresolved(name, 4);
        TitleSetAttributes(vts);
        m_out.Close();

        // Part-of-title search pointers: each title's chapters are the
        // programs of its chain; "debug_ttu" ties them to their unit.
        m_out.Open("VTS_PTT_SRPT");
        m_out.Open("PTT_SRPTI");
        m_out.Hex("VTS_TTU_Ns", HexOf(units.size(), 2));
        m_out.Unresolved("VTS_PTT_SRPT_EA", 4);
        m_out.Close();
        for (Node ttu : units) {
            m_out.SetContext(ttu);
            const std::string id = IdOf(ttu);
            // The ID ends up in the debug_ttu attribute, by which the chapters find their unit
            // again.
            if (id.find('\'') != std::string::npos || id.find('"') != std::string::npos)
                Fail(ttu, "a title unit's ID with a quote cannot tie its chapters");
            // The pointers of all titles come first, the chapters of all titles after them.
            Node srp = m_out.Open("TTU_SRP");
            xmlNewProp(srp, BAD_CAST "debug_ttu", BAD_CAST id.c_str());
            m_out.Unresolved("TTU_SA", 4);
            m_out.Close();
        }
        for (Node ttu : units) {
            m_out.SetContext(ttu);
            Node pgci = ChainOfTitle(ttu);
            const auto programs = Kids(pgci, "PG");
            if (programs.size() > 99) Fail(ttu, "a title of more than 99 chapters");
            // Sent once per title, directly before that title's chapters.
            m_out.Size(Orbisant::ANY_COLLECTION_ID, static_cast<int>(programs.size()), "PTT_SRP");
            for (std::size_t i = 0; i < programs.size(); ++i) {
                m_out.Open("PTT_SRP");
                m_out.Hex("PGCN", HexOf(static_cast<unsigned>(IndexAmong(pgci, "PGCI") + 1), 2));
                // The attribute goes on the PGCN element that the line above has just written, the
                // last child of the current one. Nothing may be written between the two lines.
                xmlNewProp(m_out.Current()->last, BAD_CAST "debug_ttu", BAD_CAST IdOf(ttu).c_str());
                m_out.Hex("PGN", HexOf(i + 1, 1));
                m_out.Close();
            }
        }
        m_out.Close();

        m_out.SetContext(vtstt);
        m_out.Open("VTS_PGCIT");
        m_out.Open("VTS_PGCITI");
        m_out.Hex("VTS_PGCI_SRP_Ns", HexOf(chains.size(), 2));
        m_out.Unresolved("VTS_PGCIT_EA", 4);
        m_out.Close();
        for (std::size_t i = 0; i < chains.size(); ++i) {
            // Null for a chain that no title starts with, which is then listed with a category of
            // 0.
            Node ttu = TitleOfChain(chains[i]);
            const unsigned title = ttu ? static_cast<unsigned>(IndexAmong(ttu, "TTU") + 1) : 0u;
            m_out.Open("VTS_PGCI_SRP");
            // The top bit marks an entry chain, and the bits from 24 on hold the title's number:
            // title 2 gives "82000000".
            m_out.Hex("VTS_PGC_CAT", HexOf((ttu ? 0x80000000u : 0u) | title << 24, 4));
            // The chain's number, from 1, in place of its address.
            m_out.Hint("VTS_PGCI_SA", static_cast<long long>(i) + 1);
            m_out.Close();
        }
        m_out.Size(Orbisant::ANY_COLLECTION_ID, static_cast<int>(chains.size()), "VTS_PGCI");
        const Domain titles{titleVobs, FpsOf(titleVobs)};
        for (Node chain : chains) {
            m_out.Open("VTS_PGCI");
            // The last argument tells ProgramChain whether this is a title's chain; the 1 is a
            // flag and not the title's number.
            ProgramChain(chain, titles, TitleOfChain(chain) ? 1 : 0);
            m_out.Close();
        }
        m_out.Close();

        const Domain menuDomain{menuVobs, FpsOf(menuVobs)};
        if (menus) MenuUnitTable(menuUnits, "VTSM", menuDomain, Orbisant::VTSM_PGCI_UT_COLLECTION_ID);
        if (menuCells) {
            // The reverse is allowed in a title set, unlike in the manager: chains without cells
            // may hold just commands.
            if (!menus) Fail(vtsm, "menu cells without a menu program chain");
            m_out.Open("VTSM_C_ADT");
            m_out.Size(Orbisant::VTSM_C_ADT_COLLECTION_ID, 1, "VTSM_C_ADT");
            m_out.Open("VTSM_C_ADTI");
            m_out.Hex("VTSM_VOB_Ns", HexOf(static_cast<unsigned>(VobCount(menuVobs)), 2));
            m_out.Unresolved("VTSM_C_ADT_EA", 4);
            m_out.Close();
            m_out.Close();
            m_out.Open("VTSM_VOBU_ADMAP");
            m_out.Open("VTSM_VOBU_ADMAPI");
            m_out.Unresolved("VTSM_VOBU_ADMAP_EA", 4);
            m_out.Close();
            m_out.Close();
        }
        m_out.Open("VTS_C_ADT");
        m_out.Open("VTS_C_ADTI");
        m_out.Hex("VTS_VOB_Ns", HexOf(static_cast<unsigned>(VobCount(titleVobs)), 2));
        m_out.Unresolved("VTS_C_ADT_EA", 4);
        m_out.Close();
        m_out.Close();
        m_out.Open("VTS_VOBU_ADMAP");
        m_out.Open("VTS_VOBU_ADMAPI");
        m_out.Unresolved("VTS_VOBU_ADMAP_EA", 4);
        m_out.Close();
        m_out.Close();
        m_out.Close(); // VTSI

        // Menu cells precede the title cells, and the set is left out when it has none.
        if (menuCells) VobSet(menuVobs, "VTSM_VOBS");
        VobSet(titleVobs, "VTSTT_VOBS");
    }

    Node m_root;
    Emitter m_out;
    // Filled by Index in the constructor and read by Target; it is not changed afterwards.
    std::unordered_map<std::string, Node> m_ids;
    std::map<std::string, std::string> m_names;
    std::map<Node, Node> m_cellChains; // CELL to the PGCI whose C plays it
    // The entry for a VOB set is filled in one go by PlacesOf, because its numbers depend on the
    // cells that come before.
    std::map<Node, std::map<Node, std::vector<CellPlace>>> m_places; // per VOBS, per CELL
    std::set<Node> m_laterAngles; // the cells of an angle block's second and later angles
    std::vector<Node> m_titleSets;
    std::vector<Node> m_titles;
    GopStartsOf m_gops;
    FillerClipOf m_filler;
    AudioChannelsOf m_channels;
    std::map<std::string, int> m_streamChannels; // per audio source
    std::map<Node, std::string> m_fillers; // per VOB set
    std::map<std::string, std::vector<long long>> m_gopStarts; // per video source
};

} // namespace

// ---------------------------------------------------------------- helpers

bool ParseTimeCode(const std::string& text, int fps, long long& frames)
{
    unsigned h = 0, m = 0, s = 0, f = 0;
    char tail = 0;
    // The extra %c catches trailing text: "00:00:10:15x" yields five items and is refused, as is a
    // time with a part missing. The result is left untouched on failure.
    if (std::sscanf(text.c_str(), "%u:%u:%u:%u%c", &h, &m, &s, &f, &tail) != 4) return false;
    if (m > 59 || s > 59 || f >= static_cast<unsigned>(fps)) return false;
    // "00:00:10:15" at 30 frames a second is 10 * 30 + 15 = 315. Hours have no limit here;
    // BcdTimeHex sets it.
    frames = ((static_cast<long long>(h) * 60 + m) * 60 + s) * fps + f;
    return true;
}

bool BcdTimeHex(long long frames, int fps, std::string& hex)
{
    // Rates other than 25 and 30 have no code in this field.
    if (frames < 0 || (fps != 25 && fps != 30)) return false;
    const long long seconds = frames / fps;
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60, f = frames % fps;
    if (h > 99) return false;
    auto bcd = [](long long v) { return static_cast<unsigned>(v / 10 * 16 + v % 10); };
    const unsigned rate = fps == 25 ? 0x40u : 0xC0u;
    // The frame's digits reach 29 at most, which leaves the top two bits free for the rate. 315
    // frames at 30 are 10 seconds and 15 frames: "000010D5".
    const unsigned value = bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | (bcd(f) | rate);
    hex = HexOf(value, 4);
    return true;
}

bool VideoAttributeHex(const std::string& coding, const std::string& system, const std::string& aspect,
                       const std::string& resolution, std::string& hex)
{
    const bool pal = system == "625";
    if (!pal && system != "525") return false;
    // The 2 stands for an unknown coding and is refused in the next line; the aspect uses 1 in the
    // same way.
    const unsigned mpeg = coding == "MPEG-2" ? 1u : coding == "MPEG-1" ? 0u : 2u;
    if (mpeg > 1) return false;
    const unsigned wide = aspect == "16:9" ? 3u : aspect == "4:3" ? 0u : 1u;
    if (wide == 1) return false;
    // The line counts follow the system, so 720x576 is accepted for 625 and refused for 525.
    const std::string lines = pal ? "576" : "480";
    const std::string small = pal ? "288" : "240";
    unsigned size = 0;
    if (resolution == "720x" + lines)
        size = 0;
    else if (resolution == "704x" + lines)
        size = 1;
    else if (resolution == "352x" + lines)
        size = 2;
    else if (resolution == "352x" + small)
        size = 3;
    else
        return false;
    if (mpeg == 0 && size != 3) return false; // MPEG-1 streams are SIF only
    // The wide picture is allowed at the two larger widths and not at 352.
    if (wide == 3 && size != 0 && size != 1) return false;
    // MPEG-2, 625 lines, 16:9 and 720x576 give 0x4000 + 0x1000 + 0xC00 = "5C00"; MPEG-1, 525
    // lines, 4:3 and 352x240 give "0018".
    const unsigned word = mpeg << 14 | (pal ? 1u : 0u) << 12 | wide << 10 | size << 3;
    hex = HexOf(word, 2);
    return true;
}

std::string PaletteEntryHex(int r, int g, int b)
{
    auto clamp = [](double v) {
        // Rounds to the nearest whole number and keeps it within a byte, as HexOf would otherwise
        // cut a larger or negative one.
        const long n = std::lround(v);
        return static_cast<unsigned>(n < 0 ? 0 : n > 255 ? 255 : n);
    };
    const double y = 16.0 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0;
    const double cb = 128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0;
    const double cr = 128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0;
    // Red difference before blue difference, after a zero byte and the luma. White, 255 for all
    // three, gives "00EB8080".
    return "00" + HexOf(clamp(y), 1) + HexOf(clamp(cr), 1) + HexOf(clamp(cb), 1);
}

std::string CommandHex(const std::uint8_t (&bytes)[8])
{
    std::string hex;
    for (std::uint8_t b : bytes) hex += HexOf(b, 1);
    return hex;
}

Derivation DeriveIfoml(xmlDoc* dvdml, std::vector<FeedCall>* log, GopStartsOf gops, FillerClipOf filler,
                       AudioChannelsOf channels)
{
    // For callers that want just the document: the field model checks the values and is dropped
    // when the function returns.
    auto dvd = std::make_unique<Orbisant::CDVD>();
    return DeriveIfomlInto(dvdml, *dvd, log, std::move(gops), std::move(filler), std::move(channels));
}

Derivation DeriveIfomlInto(xmlDoc* dvdml, Orbisant::CDVD& dvd, std::vector<FeedCall>* log, GopStartsOf gops,
                           FillerClipOf filler, AudioChannelsOf channels)
{
    Derivation result;
    Discaro::Xml::DocumentPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "DVD");
    xmlDocSetRootElement(doc.get(), root);
    // Declared before the try block, so the traces stay quiet until the result is returned, also
    // after a failure.
    const DerivingScope quiet;
    try {
        Deriver deriver(dvdml, root, dvd, log, std::move(gops), std::move(filler), std::move(channels));
        deriver.Run();
        // Reached when Run has finished; after a failure the half-written tree is freed with doc
        // and the result holds just the error. The disc object and the log, however, keep what was
        // fed up to that point.
        result.ifoml = std::move(doc);
    } catch (const Failure& f) {
        // Since the first Failure ends the run, there is at most one finding, and mending it may
        // bring the next to light.
        result.errors.push_back(Finding{f.element, f.text});
    } catch (const std::exception& e) {
        // Other exceptions, such as one from a function passed in, carry no element, so the
        // finding has an empty ID.
        result.errors.push_back(Finding{{}, std::string("the derivation failed: ") + e.what()});
    }
    return result;
}

} // namespace DvdmlVerifier
