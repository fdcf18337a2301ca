#include "Prepare.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "EncWriter.h"
#include "HeldStill.h"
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

struct CellAudio {
    int number = 0;
    std::string source;
    std::int64_t in = 0, out = 0; // frames of the source
};

struct CellSubPicture {
    int number = 0;
    xmlNode* spu = nullptr;
    std::int64_t start = 0; // frames from the cell's start
};

struct Cell {
    int vob = 0; // 1-based in the VOBS
    int cell = 0; // 1-based in its VOB
    std::string video;
    std::int64_t in = 0, out = 0;
    int rate = 30; // of its time codes
    std::vector<CellAudio> audio;
    std::vector<CellSubPicture> subPictures;
    unsigned long uop = 0; // the user operations its navigation packs forbid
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
                c.rate = ((std::stoul(in, nullptr, 16) >> 6) & 3) == 1 ? 25 : 30;
                for (xmlNode* au : Discaro::Xml::ElementsByTagName(element, "AU")) {
                    std::string stream;
                    CellAudio a;
                    if (!au->parent || !Discaro::Xml::GetAttribute(au->parent, "Stream", stream) ||
                        !Field(au, "Source", a.source) || a.source.empty())
                        throw std::runtime_error("IFOML: " + CellName(d, c) +
                                                 " has an audio clip without stream or source");
                    a.number = std::atoi(stream.c_str());
                    if (stream.empty() || stream.find_first_not_of("0123456789") != std::string::npos || a.number > 7)
                        throw std::runtime_error("IFOML: " + CellName(d, c) + " has audio stream " + stream);
                    // Without its own In and Out the clip's audio runs
                    // with its video.
                    a.in = c.in;
                    a.out = c.out;
                    if (Field(au, "In", in) && Field(au, "Out", out) &&
                        (!TimeCodeFrames(in, a.in) || !TimeCodeFrames(out, a.out) || a.out <= a.in))
                        throw std::runtime_error("IFOML: the audio of " + CellName(d, c) +
                                                 " has no valid In and Out time codes");
                    c.audio.push_back(std::move(a));
                }
                for (xmlNode* spu : Discaro::Xml::ElementsByTagName(element, "SPU")) {
                    std::string stream, start;
                    CellSubPicture sp;
                    sp.spu = spu;
                    if (!spu->parent || !Discaro::Xml::GetAttribute(spu->parent, "Stream", stream) || stream.empty() ||
                        stream.find_first_not_of("0123456789") != std::string::npos ||
                        (sp.number = std::atoi(stream.c_str())) > 31)
                        throw std::runtime_error("IFOML: " + CellName(d, c) + " has a sub-picture without a stream");
                    if (Field(spu, "SPU_S_PTM", start) && !TimeCodeFrames(start, sp.start))
                        throw std::runtime_error("IFOML: the sub-picture of " + CellName(d, c) +
                                                 " has no valid SPU_S_PTM");
                    if (c.in + sp.start >= c.out)
                        throw std::runtime_error("IFOML: the sub-picture of " + CellName(d, c) +
                                                 " starts after the cell's end");
                    c.subPictures.push_back(sp);
                }
                for (xmlNode* navigation : Children(element, "NAVIGATION")) {
                    std::string mask;
                    xmlNode* uop = Child(navigation, "VOBU_UOP_CTL");
                    if (uop && Discaro::Xml::GetAttribute(uop, "value", mask)) {
                        c.uop = Hex(mask, "VOBU_UOP_CTL");
                        break;
                    }
                }
                cells.push_back(std::move(c));
            }
        }
    }
    return cells;
}

using Source = std::pair<std::string, std::int64_t>; // video, held until (0: not held)

// The source of each ENC, and the ENC of each cell: the cells of one source
// share an ENC unless their frames overlap. Two cells over the same frames
// (menus of two languages on one background, each with its own buttons and
// sub-pictures) must stay two cells of the scheduled VOBs, and the
// scheduler makes one cell of one ENC's frames.
std::vector<Source> EncsOfCells(const std::vector<Cell>& cells, const std::vector<Source>& sourceOfCell,
                                std::vector<std::size_t>& encOf)
{
    std::vector<Source> sources;
    std::vector<std::vector<const Cell*>> cellsOf;
    encOf.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        std::size_t e = 0;
        for (; e < sources.size(); ++e)
            if (sources[e] == sourceOfCell[i] &&
                std::none_of(cellsOf[e].begin(), cellsOf[e].end(),
                             [&](const Cell* other) { return other->in < c.out && c.in < other->out; }))
                break;
        if (e == sources.size()) {
            sources.push_back(sourceOfCell[i]);
            cellsOf.emplace_back();
        }
        cellsOf[e].push_back(&c);
        encOf.push_back(e);
    }
    return sources;
}

void PrepareDomain(const Domain& d, const SubPictureEncoder& encode)
{
    const std::vector<Cell> cells = ReadCells(d);
    if (cells.empty()) throw std::runtime_error("IFOML: " + d.label + " has no cell");
    if (d.pgcs.empty()) throw std::runtime_error("IFOML: no program chain of " + d.label + " plays its cells");

    // The ENCs in the order the cells name them; the audio of each is every
    // stream its cells carry, each cell's clip placed at its video's time. A
    // cell that shows a one-picture still longer than its one frame has an
    // ENC of its own whose video is the still held to the cell's Out point.
    std::map<std::string, std::int64_t> shown;
    const auto sourceOf = [&](const Cell& c) {
        auto at = shown.find(c.video);
        if (at == shown.end()) {
            try {
                at = shown.emplace(c.video, ShownFrames(c.video)).first;
            } catch (const std::runtime_error& error) {
                throw std::runtime_error(d.label + ": " + error.what());
            }
        }
        return Source(c.video, at->second == 1 && c.out > 1 ? c.out : 0);
    };
    std::vector<Source> sourceOfCell;
    for (const Cell& c : cells) sourceOfCell.push_back(sourceOf(c));
    std::vector<std::size_t> encOf;
    const std::vector<Source> sources = EncsOfCells(cells, sourceOfCell, encOf);
    std::map<std::size_t, std::map<int, EncAudioInput>> audioOf;
    std::map<std::size_t, std::map<int, EncSubPictureInput>> subPicturesOf;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        for (const CellSubPicture& sp : c.subPictures) {
            if (!encode) throw std::runtime_error("IFOML: " + CellName(d, c) + ": no sub-picture coder");
            EncodedSubPicture coded;
            try {
                coded = encode(sp.spu);
            } catch (const std::runtime_error& e) {
                throw std::runtime_error("IFOML: the sub-picture of " + CellName(d, c) + ": " + e.what());
            }
            EncSubPictureInput& input = subPicturesOf[encOf[i]][sp.number];
            input.number = sp.number;
            SubPictureUnit unit;
            unit.start = c.in + sp.start;
            unit.frames = c.out - unit.start;
            // The stop delay counts 1024 ticks; a frame lasts 3003 or 3600.
            const std::int64_t framePeriod = c.rate == 25 ? 3600 : 3003;
            if (coded.stopDelay >= 0)
                unit.frames = std::clamp<std::int64_t>((coded.stopDelay * 1024LL + framePeriod - 1) / framePeriod, 1,
                                                       unit.frames);
            unit.bytes = std::move(coded.bytes);
            input.units.push_back(std::move(unit));
        }
        // The clips of one stream in a cell play one after the other (a
        // slide's music that starts again from its beginning).
        std::map<int, std::int64_t> played;
        for (const CellAudio& a : c.audio) {
            EncAudioInput& input = audioOf[encOf[i]][a.number];
            input.number = a.number;
            std::int64_t& before = played[a.number];
            if (c.in + before < c.out) input.pieces.push_back({a.source, c.in + before, c.out, a.in, a.out});
            before += a.out - a.in;
        }
    }
    std::filesystem::create_directories(d.folder + "INFO");
    std::vector<EncPartResult> parts;
    for (std::size_t e = 0; e < sources.size(); ++e) {
        std::vector<EncAudioInput> audio;
        for (auto& [number, input] : audioOf[e]) {
            std::sort(input.pieces.begin(), input.pieces.end(),
                      [](const AudioPiece& x, const AudioPiece& y) { return x.partIn < y.partIn; });
            audio.push_back(std::move(input));
        }
        std::vector<EncSubPictureInput> subPictures;
        for (auto& [number, input] : subPicturesOf[e]) {
            std::stable_sort(input.units.begin(), input.units.end(),
                             [](const SubPictureUnit& x, const SubPictureUnit& y) { return x.start < y.start; });
            subPictures.push_back(std::move(input));
        }
        try {
            const std::string folder = d.folder.substr(0, d.folder.size() - 1);
            std::string video = sources[e].first;
            if (sources[e].second > 0) {
                const std::string dir = folder + "/ENC/ENC" + std::to_string(e + 1);
                std::filesystem::create_directories(dir);
                WriteHeldStill(video, sources[e].second, dir + "/held.m2v");
                video = dir + "/held.m2v";
            }
            parts.push_back(WriteEncPart(folder, static_cast<int>(e + 1), video, audio, subPictures));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(d.label + ": " + error.what());
        }
    }

    // Units of each cell: the GOPs from the one its In point starts to the
    // one that holds its last frame.
    std::map<std::pair<int, int>, std::string> lineOf;
    std::map<std::pair<int, int>, unsigned long> uopOf;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const std::size_t e = encOf[i];
        const EncPartResult& part = parts[e];
        int first = 0;
        if (!GopStartingAt(part.gopFirstFrame, c.in, first))
            throw std::runtime_error("IFOML: the In point of " + CellName(d, c) + " is not the start of a GOP of " +
                                     c.video);
        if (c.out > part.frames)
            throw std::runtime_error("IFOML: the Out point of " + CellName(d, c) + " lies after the end of " + c.video);
        const int last = GopHolding(part.gopFirstFrame, c.out - 1);
        lineOf[{c.vob, c.cell}] = std::to_string(e + 1) + " " + std::to_string(first) + " " + std::to_string(last);
        uopOf[{c.vob, c.cell}] = c.uop;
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
        std::map<long, unsigned long> uopOfProgram;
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
            uopOfProgram.emplace(program, uopOf[at->first]);
        }
        Close(f, path);
        // The navigation packs of a program's cells take its forbidden
        // user operations (those of its first cell) and no ISRC.
        for (const auto& [program, uop] : uopOfProgram) {
            std::snprintf(name, sizeof name, "INFO/pgc%02zu_prog%02ld.info", n + 1, program);
            File info = Create(d.folder + name);
            std::fprintf(info.get(), "%08lX\n", uop);
            for (int entry = 0; entry < 41; ++entry) std::fputs("0\n", info.get());
            Close(info, d.folder + name);
        }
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
            std::fprintf(globals.get(), "5 %d %d %d %d 128 0 0\n", a.number, a.quantisation, a.frequency, a.channels);
    }
    Close(globals, d.folder + "INFO/es.globals");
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

void Prepare(const std::string& projectFolder, const SubPictureEncoder& encode)
{
    // The lists name the working files by their whole path: the stages
    // need not share this process's folder.
    std::string folder = projectFolder.empty() ? projectFolder : std::filesystem::absolute(projectFolder).string();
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
                           MenuChains(Child(Child(vmg, "VMGI"), "VMGM_PGCI_UT"), "VMGM_LU", "VMGM_PGCI")});
    const std::vector<xmlNode*> sets = Children(dvd, "VTS");
    for (std::size_t i = 0; i < sets.size() && i < 99; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "%02zu", i + 1);
        xmlNode* vtsi = Child(sets[i], "VTSI");
        for (xmlNode* vobs : Discaro::Xml::ElementsByTagName(sets[i], "VTSM_VOBS")) {
            domains.push_back({folder + "VMG/VTS" + n + "/MENU/", std::string("VTS") + n + "/MENU", vobs,
                               MenuChains(Child(vtsi, "VTSM_PGCI_UT"), "VTSM_LU", "VTSM_PGCI")});
            break;
        }
        for (xmlNode* vobs : Discaro::Xml::ElementsByTagName(sets[i], "VTSTT_VOBS")) {
            domains.push_back({folder + "VMG/VTS" + n + "/TITLE/", std::string("VTS") + n + "/TITLE", vobs,
                               Children(Child(vtsi, "VTS_PGCIT"), "VTS_PGCI")});
            break;
        }
    }
    for (const Domain& d : domains) PrepareDomain(d, encode);
    std::filesystem::create_directories(folder + "VIDEO_TS");
}

} // namespace BuildSteps
