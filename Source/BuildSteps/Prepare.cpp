#include "Prepare.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "EncWriter.h"
#include "StepFiles.h"
#include "Xml/XmlSupport.h"

namespace BuildSteps {

namespace {

using File = StepFile;

File Create(const std::string& path)
{
    return CreateStepFile(path);
}

void Close(File& f, const std::string& path)
{
    std::FILE* raw = f.release();
    if (std::ferror(raw) != 0 || std::fclose(raw) != 0) throw std::runtime_error("Failed to write " + path);
}

std::vector<xmlNode*> Children(xmlNode* parent, const char* name)
{
    std::vector<xmlNode*> out;
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && Discaro::Xml::QualifiedName(c) == name) out.push_back(c);
    return out;
}

xmlNode* Child(xmlNode* parent, const char* name)
{
    const std::vector<xmlNode*> all = Children(parent, name);
    return all.empty() ? nullptr : all.front();
}

// The "value" of the field element name directly below parent.
bool Field(xmlNode* parent, const char* name, std::string& value)
{
    xmlNode* field = Child(parent, name);
    return field && Discaro::Xml::GetAttribute(field, "value", value);
}

unsigned long Hex(const std::string& text, const std::string& what)
{
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("IFOML: " + what + " is not a hex value: '" + text + "'");
    return std::stoul(text, nullptr, 16);
}

struct Cell {
    int vob = 0; // 1-based in the VOBS
    int cell = 0; // 1-based in its VOB
    std::string video;
    std::int64_t in = 0, out = 0;
    std::vector<std::pair<int, std::string>> audio; // stream number, source
};

struct Domain {
    std::string folder; // working folder, with '/'
    std::string label;
    xmlNode* vobs = nullptr;
    std::vector<xmlNode*> pgcs;
};

std::string CellName(const Domain& d, const Cell& c)
{
    return d.label + " VOB " + std::to_string(c.vob) + " cell " + std::to_string(c.cell);
}

std::vector<Cell> ReadCells(const Domain& d)
{
    std::vector<Cell> cells;
    int vobNumber = 0;
    for (xmlNode* block : Children(d.vobs, "VOB_BLK")) {
        for (xmlNode* vob : Children(block, "VOB")) {
            ++vobNumber;
            int cellNumber = 0;
            for (xmlNode* element : Children(vob, "CELL")) {
                Cell c;
                c.vob = vobNumber;
                c.cell = ++cellNumber;
                const std::vector<xmlNode*> units = Discaro::Xml::ElementsByTagName(element, "VU");
                std::string in, out;
                if (units.empty() || !Field(units.front(), "Source", c.video) || !Field(units.front(), "In", in) ||
                    !Field(units.front(), "Out", out) || c.video.empty())
                    throw std::runtime_error("IFOML: " + CellName(d, c) + " has no video source with In and Out");
                if (!TimeCodeFrames(in, c.in) || !TimeCodeFrames(out, c.out) || c.out <= c.in)
                    throw std::runtime_error("IFOML: " + CellName(d, c) + " has no valid In and Out time codes");
                for (xmlNode* au : Discaro::Xml::ElementsByTagName(element, "AU")) {
                    std::string stream, source;
                    if (!au->parent || !Discaro::Xml::GetAttribute(au->parent, "Stream", stream) ||
                        !Field(au, "Source", source))
                        throw std::runtime_error("IFOML: " + CellName(d, c) +
                                                 " has an audio clip without stream or source");
                    const int number = std::atoi(stream.c_str());
                    if (number < 0 || number > 7)
                        throw std::runtime_error("IFOML: " + CellName(d, c) + " has audio stream " + stream);
                    c.audio.emplace_back(number, source);
                }
                cells.push_back(std::move(c));
            }
        }
    }
    return cells;
}

void PrepareDomain(const Domain& d)
{
    const std::vector<Cell> cells = ReadCells(d);
    if (cells.empty()) throw std::runtime_error("IFOML: " + d.label + " has no cell");
    if (d.pgcs.empty()) throw std::runtime_error("IFOML: no program chain of " + d.label + " plays its cells");

    // One ENC per video source, in the order the cells name them; its audio
    // is every stream the cells on that source carry.
    std::vector<std::string> sources;
    std::map<std::string, std::map<int, std::string>> audioOf;
    for (const Cell& c : cells) {
        if (std::find(sources.begin(), sources.end(), c.video) == sources.end()) sources.push_back(c.video);
        for (const auto& [number, path] : c.audio) {
            auto [at, added] = audioOf[c.video].emplace(number, path);
            if (!added && at->second != path)
                throw std::runtime_error("IFOML: " + CellName(d, c) + ": audio stream " + std::to_string(number) +
                                         " changes its source within one video source");
        }
    }
    std::filesystem::create_directories(d.folder + "INFO");
    std::vector<EncPartResult> parts;
    for (std::size_t e = 0; e < sources.size(); ++e) {
        std::vector<std::string> paths;
        std::vector<int> numbers;
        for (const auto& [number, path] : audioOf[sources[e]]) {
            numbers.push_back(number);
            paths.push_back(path);
        }
        parts.push_back(
            WriteEncPart(d.folder.substr(0, d.folder.size() - 1), static_cast<int>(e + 1), sources[e], paths, numbers));
    }

    // Units of each cell: the GOPs from the one its In point starts to the
    // one that holds its last frame.
    std::map<std::pair<int, int>, std::string> lineOf;
    for (const Cell& c : cells) {
        const std::size_t e =
            static_cast<std::size_t>(std::find(sources.begin(), sources.end(), c.video) - sources.begin());
        const EncPartResult& part = parts[e];
        int first = 0;
        if (!GopStartingAt(part.gopFirstFrame, c.in, first))
            throw std::runtime_error("IFOML: the In point of " + CellName(d, c) + " is not the start of a GOP of " +
                                     c.video);
        if (c.out > part.frames)
            throw std::runtime_error("IFOML: the Out point of " + CellName(d, c) + " lies after the end of " + c.video);
        const int last = GopHolding(part.gopFirstFrame, c.out - 1);
        lineOf[{c.vob, c.cell}] = std::to_string(e + 1) + " " + std::to_string(first) + " " + std::to_string(last);
    }

    for (std::size_t n = 0; n < d.pgcs.size(); ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "INFO/pgc%02zu.info", n + 1);
        const std::string path = d.folder + name;
        File f = Create(path);
        std::vector<unsigned long> entries;
        for (xmlNode* en : Children(Child(d.pgcs[n], "PGC_PGMAP"), "EN_CN")) {
            std::string v;
            if (Discaro::Xml::GetAttribute(en, "value", v)) entries.push_back(Hex(v, "EN_CN"));
        }
        int k = 0;
        for (xmlNode* posi : Children(Child(d.pgcs[n], "C_POSIT"), "C_POSI")) {
            ++k;
            std::string vob, cell;
            if (!Field(posi, "C_VOB_IDN", vob) || !Field(posi, "C_IDN", cell))
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) + " cell " +
                                         std::to_string(k) + " has no C_VOB_IDN or C_IDN");
            const auto at =
                lineOf.find({static_cast<int>(Hex(vob, "C_VOB_IDN")), static_cast<int>(Hex(cell, "C_IDN"))});
            if (at == lineOf.end())
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) + " plays VOB " + vob +
                                         " cell " + cell + ", which the VOBS does not hold");
            const long program = std::count_if(entries.begin(), entries.end(),
                                               [&](unsigned long e) { return e <= static_cast<unsigned long>(k); });
            if (program < 1)
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) +
                                         " has a cell before its first program");
            std::fprintf(f.get(), "%ld %s 0 0\n", program, at->second.c_str());
        }
        Close(f, path);
    }

    File contents = Create(d.folder + "INFO/contents.info");
    std::fprintf(contents.get(), "NUM_PGCS %zu\nNUM_ENCS %zu\nSECTOR_HEADER 0\n", d.pgcs.size(), parts.size());
    Close(contents, d.folder + "INFO/contents.info");
    File globals = Create(d.folder + "INFO/es.globals");
    std::fprintf(globals.get(), "0 0 %s %s\n", parts[0].ntsc ? "NTSC" : "PAL", parts[0].mpeg1 ? "MPEG1" : "MPEG2");
    std::map<int, EncAudio> streams;
    for (const EncPartResult& part : parts)
        for (const EncAudio& a : part.audio) streams.emplace(a.number, a);
    for (const auto& [number, a] : streams) {
        if (a.type == 2 || a.type == 3) std::fprintf(globals.get(), "%d %d %d\n", a.type, a.number, a.rate);
        if (a.type == 5)
            std::fprintf(globals.get(), "5 %d %d %d %d 0 0 0\n", a.number, a.quantisation, a.frequency, a.channels);
    }
    Close(globals, d.folder + "INFO/es.globals");
}

std::vector<xmlNode*> MenuPgcs(xmlNode* table, const char* unit, const char* pgci)
{
    // The menus of the first language unit: every unit plays the same VOBS.
    const std::vector<xmlNode*> units = Children(table, unit);
    return units.empty() ? std::vector<xmlNode*>() : Children(units.front(), pgci);
}

} // namespace

bool TimeCodeFrames(const std::string& hex, std::int64_t& frames)
{
    if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = std::stoul(hex, nullptr, 16);
    auto bcd = [](unsigned b, unsigned mask) -> int {
        b &= mask;
        return (b >> 4) > 9 || (b & 15) > 9 ? -1 : static_cast<int>((b >> 4) * 10 + (b & 15));
    };
    const int h = bcd((v >> 24) & 0xFF, 0xFF), m = bcd((v >> 16) & 0xFF, 0xFF), s = bcd((v >> 8) & 0xFF, 0xFF);
    const int f = bcd(v & 0xFF, 0x3F);
    const unsigned rateFlag = (v >> 6) & 3;
    if (h < 0 || m < 0 || s < 0 || f < 0 || m > 59 || s > 59 || (rateFlag != 1 && rateFlag != 3)) return false;
    const int rate = rateFlag == 1 ? 25 : 30;
    if (f >= rate) return false;
    frames = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * rate + f;
    return true;
}

bool GopStartingAt(const std::vector<std::int64_t>& gopFirstFrame, std::int64_t frame, int& gop)
{
    const auto at = std::lower_bound(gopFirstFrame.begin(), gopFirstFrame.end(), frame);
    if (at == gopFirstFrame.end() || *at != frame) return false;
    gop = static_cast<int>(at - gopFirstFrame.begin());
    return true;
}

int GopHolding(const std::vector<std::int64_t>& gopFirstFrame, std::int64_t frame)
{
    const auto at = std::upper_bound(gopFirstFrame.begin(), gopFirstFrame.end(), frame);
    return static_cast<int>(at - gopFirstFrame.begin()) - 1;
}

void Prepare(const std::string& projectFolder)
{
    std::string folder = projectFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(folder + "ifoml.xml", document) != Discaro::Xml::ParseResult::Ok || !document)
        throw std::runtime_error("'" + folder + "ifoml.xml' cannot be read");
    xmlNode* dvd = xmlDocGetRootElement(document.get());
    if (!dvd || Discaro::Xml::QualifiedName(dvd) != "DVD") throw std::runtime_error("IFOML: the root is not DVD");

    std::vector<Domain> domains;
    xmlNode* vmg = Child(dvd, "VMG");
    const std::vector<xmlNode*> vmgm = Children(vmg, "VMGM_VOBS");
    if (vmgm.size() == 1)
        domains.push_back({folder + "VMG/MENU/", "VMGM/MENU", vmgm.front(),
                           MenuPgcs(Child(Child(vmg, "VMGI"), "VMGM_PGCI_UT"), "VMGM_LU", "VMGM_PGCI")});
    const std::vector<xmlNode*> sets = Children(dvd, "VTS");
    for (std::size_t i = 0; i < sets.size() && i < 99; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "%02zu", i + 1);
        xmlNode* vtsi = Child(sets[i], "VTSI");
        for (xmlNode* vobs : Discaro::Xml::ElementsByTagName(sets[i], "VTSM_VOBS")) {
            domains.push_back({folder + "VMG/VTS" + n + "/MENU/", std::string("VTS") + n + "/MENU", vobs,
                               MenuPgcs(Child(vtsi, "VTSM_PGCI_UT"), "VTSM_LU", "VTSM_PGCI")});
            break;
        }
        for (xmlNode* vobs : Discaro::Xml::ElementsByTagName(sets[i], "VTSTT_VOBS")) {
            domains.push_back({folder + "VMG/VTS" + n + "/TITLE/", std::string("VTS") + n + "/TITLE", vobs,
                               Children(Child(vtsi, "VTS_PGCIT"), "VTS_PGCI")});
            break;
        }
    }
    for (const Domain& d : domains) PrepareDomain(d);
    std::filesystem::create_directories(folder + "VIDEO_TS");
}

} // namespace BuildSteps
