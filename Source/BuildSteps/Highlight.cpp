/*
 * Builds the button data of one VOB domain: for each encoded part with buttons it writes hli.dat,
 * one fixed-size record per VOBU, and names that file in the part's enc_contents.info. Highlight
 * drives it all. The folder's path gives the project and the domain, ifoml.xml gives the HLI
 * elements by IFOML cell, and the scheduler's INFO files tie scheduled cells to IFOML cells and
 * VOBs to parts. Each VOB's vobu.info then supplies the times by which tables are placed on VOBUs,
 * encoded and written. The INFO files and each vobu.info must therefore exist before it runs, and
 * any mismatch between them throws.
 */
#include "Highlight.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Orbisant/TemplateMatchMethodTable.h"
#include "StepFiles.h"
#include "SubPictures.h"
#include "Xml/XmlSupport.h"
#include "Base/NewFile.h"

namespace BuildSteps {

namespace {

// The size EncodeHLI has to report for a table. Records follow each other in hli.dat without any
// header, so record n starts at byte n * 694 and a record of another length would shift all that
// come after it.
constexpr int kRecordBytes = 694;

// Reads the value attribute of parent's child element name as hexadecimal, so "10" gives 16. A
// missing element or attribute, an empty text, a sign, a 0x prefix or more than 8 digits throws,
// with where naming the place; the digit limit keeps the number within 32 bits.
unsigned long HexField(xmlNode* parent, const char* name, const std::string& where)
{
    std::string text;
    xmlNode* field = Child(parent, name);
    if (!field || !Discaro::Xml::GetAttribute(field, "value", text) || text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("IFOML: " + where + " has no hex " + name);
    return std::stoul(text, nullptr, 16);
}

// The domain's VOB set and program chains, found as the preparation step
// finds them.
struct DomainNodes {
    // Used in error texts only, for example "VTS03/TITLE".
    std::string label;
    xmlNode* vobs = nullptr;
    std::vector<xmlNode*> pgcs;
};

// Title set 0 stands for the VMG, others count from 1 in document order. A title set beyond those
// in the IFOML comes back with vobs null and no chains, which the caller has to check.
DomainNodes FindDomain(xmlNode* dvd, const DomainPath& path)
{
    DomainNodes d;
    if (path.titleSet == 0) {
        xmlNode* vmg = Child(dvd, "VMG");
        d.label = "VMGM/MENU";
        d.vobs = Child(vmg, "VMGM_VOBS");
        d.pgcs = MenuChains(Child(Child(vmg, "VMGI"), "VMGM_PGCI_UT"), "VMGM_LU", "VMGM_PGCI");
        return d;
    }
    char n[8];
    std::snprintf(n, sizeof n, "%02d", path.titleSet);
    d.label = std::string("VTS") + n + (path.menu ? "/MENU" : "/TITLE");
    const std::vector<xmlNode*> sets = Children(dvd, "VTS");
    if (static_cast<std::size_t>(path.titleSet) > sets.size()) return d;
    xmlNode* set = sets[static_cast<std::size_t>(path.titleSet - 1)];
    xmlNode* vtsi = Child(set, "VTSI");
    const std::vector<xmlNode*> vobs = Discaro::Xml::ElementsByTagName(set, path.menu ? "VTSM_VOBS" : "VTSTT_VOBS");
    if (!vobs.empty()) d.vobs = vobs.front();
    d.pgcs = path.menu ? MenuChains(Child(vtsi, "VTSM_PGCI_UT"), "VTSM_LU", "VTSM_PGCI")
                       : Children(Child(vtsi, "VTS_PGCIT"), "VTS_PGCI");
    return d;
}

using CellKey = std::pair<int, int>; // VOB, cell

// The HLI elements of every IFOML cell that has any, and the SPU elements
// of those cells.
std::map<CellKey, std::vector<xmlNode*>> TablesOfCells(xmlNode* vobs,
                                                       std::map<CellKey, std::vector<xmlNode*>>& subPictures)
{
    // VOB numbers run on across the VOB_BLK elements while cell numbers start again at 1 in each
    // VOB: with blocks of two VOBs and one VOB, the last is VOB 3. These numbers are matched
    // against C_VOB_IDN and C_IDN later, so each VOB and cell has to be counted, with buttons or
    // without.
    std::map<CellKey, std::vector<xmlNode*>> tables;
    int vob = 0;
    for (xmlNode* block : Children(vobs, "VOB_BLK"))
        for (xmlNode* v : Children(block, "VOB")) {
            ++vob;
            int cell = 0;
            for (xmlNode* c : Children(v, "CELL")) {
                ++cell;
                for (xmlNode* navigation : Children(c, "NAVIGATION"))
                    for (xmlNode* hli : Children(navigation, "HLI")) tables[{vob, cell}].push_back(hli);
                // Cells without an HLI get no entry in either map, so a key's presence in tables
                // is itself the test for buttons.
                if (tables.count({vob, cell})) subPictures[{vob, cell}] = Discaro::Xml::ElementsByTagName(c, "SPU");
            }
        }
    return tables;
}

// Whether every sub-picture unit of a cell stays up as long as a unit can
// say, so that the cut ends its display.
bool UnitsRunToTheLimit(const std::vector<xmlNode*>& units, bool ntsc, const std::string& cell)
{
    // A cell without sub-pictures has no display that a cut could end, so its buttons keep their
    // own end times.
    if (units.empty()) return false;
    for (xmlNode* spu : units) {
        int stop = -1;
        try {
            stop = SubPictureStopTime(spu);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("IFOML: the sub-picture of " + cell + ": " + e.what());
        }
        // One unit with any other stop time settles it: the record's end times then stay as
        // encoded.
        if (stop != (ntsc ? 65532 : 65534)) return false;
    }
    return true;
}

// A record's given end times (HLI_E_PTM, BTN_SL_E_PTM) moved to time.
void EndAt(unsigned char* record, std::uint32_t time)
{
    // Byte offsets of the two 4-byte, big-endian times in the record. Four FF bytes mean that no
    // end time was given, and such a field has to stay as it is.
    for (int at : {6, 10}) {
        if (record[at] == 0xFF && record[at + 1] == 0xFF && record[at + 2] == 0xFF && record[at + 3] == 0xFF) continue;
        // The highest byte goes first: a time of 0x00012345 is stored as 00 01 23 45.
        for (int k = 0; k < 4; ++k) record[at + k] = static_cast<unsigned char>(time >> (24 - 8 * k));
    }
}

// The time of a table's start, in 90 kHz counts from its cell's start; an
// element without one starts with the cell.
std::int64_t TableStart(xmlNode* hli)
{
    std::string hint;
    xmlNode* start = Child(Child(hli, "HLI_GI"), "HLI_S_PTM");
    if (!start || !Discaro::Xml::GetAttribute(start, "hint", hint)) return 0;
    return HintNumber(hint);
}

// One line of vobu.info. The times count on the VOB's own time line, not from the cell's start,
// and end is exclusive.
struct Vobu {
    int cell = 0;
    std::int64_t start = 0, end = 0; // 90 kHz
};

// Reads the VOBUs of one VOB in file order, which is also the order of the records in hli.dat.
// Lines without all six fields are skipped; a line that names another VOB throws.
std::vector<Vobu> ReadVobus(const std::string& folder, int vob)
{
    const std::string path = folder + "VOB" + std::to_string(vob) + "/BITGEN/vobu.info";
    std::vector<Vobu> vobus;
    for (const std::string& line : Lines(path)) {
        int v = 0, cell = 0;
        unsigned long first = 0, last = 0, start = 0, end = 0;
        // The two times are hexadecimal, the other fields decimal: an end of aff5 is 45045, which
        // is 15 NTSC frames of 3003 counts.
        if (std::sscanf(line.c_str(), "%d %d %lu %lu %lx %lx", &v, &cell, &first, &last, &start, &end) != 6) continue;
        if (v != vob) throw std::runtime_error(path + " names VOB " + std::to_string(v));
        vobus.push_back({cell, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)});
    }
    return vobus;
}

// Turns HLI elements into records through the multiplexer's COM object. One instance serves all
// tables of a run, so Encode starts a new compilation each time, then lets the method table walk
// the element with m_feed as its target, and last fetches the bytes. That order matters, since
// EncodeHLI gives out what the walk has put in.
class TableEncoder {
public:
    TableEncoder()
    {
        if (FAILED(CoCreateInstance(Orbisant::CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, Orbisant::IID_IDVDMuxer,
                                    m_muxer.OutVoid())) ||
            !m_muxer)
            throw std::runtime_error("the multiplexer's highlight target cannot be made");
        m_feed = std::make_unique<PreviewImageMuxer>(m_muxer.Get());
    }

    // The 694 bytes of one HLI element with its times moved by offset.
    bool Encode(xmlNode* hli, int offset, unsigned char* record)
    {
        if (FAILED(m_muxer->InitialiseCompileHLI())) return false;
        TemplateMatchMethodTable table(*m_feed);
        if (FAILED(table.MatchNode(Discaro::Xml::Node(hli)))) return false;
        int size = 0;
        return SUCCEEDED(m_muxer->EncodeHLI(offset, record, kRecordBytes, &size)) && size == kRecordBytes;
    }

private:
    // Declared before m_feed, which was built on its raw pointer: members are destroyed in reverse
    // order, so the feed goes first.
    Discaro::Com::Ptr<Orbisant::IDVDMuxer> m_muxer;
    std::unique_ptr<PreviewImageMuxer> m_feed;
};

// Ends a written file and reports errors that buffering has held back, which show only in ferror
// or in fclose's flush. The handle is released first so that f's destructor does not close it a
// second time.
void Close(StepFile& f, const std::string& path)
{
    std::FILE* raw = f.release();
    if (std::ferror(raw) != 0 || std::fclose(raw) != 0) throw std::runtime_error("Failed to write " + path);
}

// enc_contents.info without HIGHLIGHT lines, plus line when it is not
// empty; a file left with nothing is removed.
void NameHighlightFile(const std::string& encFolder, const std::string& line)
{
    const std::string path = encFolder + "enc_contents.info";
    // The old lines are gathered in full before the file is created anew under the same path. Only
    // the first word is compared, so blank lines and all other entries survive in their order.
    std::vector<std::string> kept;
    if (std::filesystem::exists(path))
        for (const std::string& l : Lines(path)) {
            std::istringstream words(l);
            std::string first;
            if (!(words >> first) || first != "HIGHLIGHT") kept.push_back(l);
        }
    if (!line.empty()) kept.push_back(line);
    if (kept.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return;
    }
    StepFile f = CreateStepFile(path);
    for (const std::string& l : kept) std::fprintf(f.get(), "%s\n", l.c_str());
    Close(f, path);
}

} // namespace

// Splits a working folder's path into project, title set and domain; trailing slashes are ignored.
// "/p/VMG/VTS03/TITLE/" gives project "/p", title set 3 and no menu; "/p/VMG/MENU" gives title set
// 0 and menu. Something has to stand before VMG, so the relative path "VMG/MENU" is refused. On
// false, out is left untouched.
bool ParseDomainPath(const std::string& workingFolder, DomainPath& out)
{
    std::string p = workingFolder;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return false;
    const std::string leaf = p.substr(last + 1);
    const std::string parent = p.substr(0, last);
    const std::size_t up = parent.rfind('/');
    if (up == std::string::npos) return false;
    const std::string middle = parent.substr(up + 1);
    DomainPath d;
    if (middle == "VMG" && leaf == "MENU") {
        d.project = parent.substr(0, up);
        d.menu = true;
    } else if (middle.size() == 5 && middle.compare(0, 3, "VTS") == 0 &&
               std::isdigit(static_cast<unsigned char>(middle[3])) &&
               std::isdigit(static_cast<unsigned char>(middle[4])) && (leaf == "MENU" || leaf == "TITLE")) {
        const std::string vmg = parent.substr(0, up);
        const std::size_t top = vmg.rfind('/');
        if (top == std::string::npos || vmg.substr(top + 1) != "VMG") return false;
        d.project = vmg.substr(0, top);
        d.titleSet = std::stoi(middle.substr(3));
        d.menu = leaf == "MENU";
        // VTS00 is refused because title set 0 already means the VMG.
        if (d.titleSet < 1) return false;
    } else {
        return false;
    }
    // "/VMG/MENU" leaves an empty project, which is the root folder.
    if (d.project.empty()) d.project = "/";
    out = d;
    return true;
}

// Gives each VOBU the table in force and whether it starts there. A table starts in the VOBU whose
// range, first included and end not, holds its start frame. With VOBUs 0-15, 15-30 and 30-45 and
// one table at frame 15, the result is -1, then table 0 fresh, then table 0 carried on. Where two
// tables start in one VOBU, the later in the list wins; a start outside every VOBU is not placed.
std::vector<VobuHighlight> PlaceHighlights(const std::vector<std::pair<std::int64_t, std::int64_t>>& vobuFrames,
                                           const std::vector<std::int64_t>& tableStartFrames)
{
    std::vector<VobuHighlight> placed;
    int current = -1;
    for (const auto& [first, end] : vobuFrames) {
        VobuHighlight h{current, false};
        for (std::size_t k = 0; k < tableStartFrames.size(); ++k)
            if (tableStartFrames[k] >= first && tableStartFrames[k] < end) h = {static_cast<int>(k), true};
        current = h.table;
        placed.push_back(h);
    }
    return placed;
}

// Works through the parts of one domain and throws std::runtime_error as soon as an input is
// missing something it needs or contradicts another. Parts without buttons are handled too, since
// their folders have to be cleared of an earlier build's highlight data.
void Highlight(const std::string& workingFolder)
{
    DomainPath where;
    if (!ParseDomainPath(workingFolder, where))
        throw std::runtime_error("'" + workingFolder + "' is not the working folder of a VOB domain");
    // The bit generator opens the file by the name written here, from
    // whatever folder it runs in.
    std::error_code error;
    std::string folder = std::filesystem::absolute(workingFolder, error).lexically_normal().string();
    if (error) throw std::runtime_error("'" + workingFolder + "' cannot be made absolute");
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    std::string project = where.project;
    if (project.back() != '/') project += '/';

    // Owns every xmlNode used below: the domain's chains, the tables and the sub-picture units are
    // plain pointers into it, so it has to outlive them all.
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(project + "ifoml.xml", document) != Discaro::Xml::ParseResult::Ok || !document)
        throw std::runtime_error("'" + project + "ifoml.xml' cannot be read");
    xmlNode* dvd = xmlDocGetRootElement(document.get());
    if (!dvd || Discaro::Xml::QualifiedName(dvd) != "DVD") throw std::runtime_error("IFOML: the root is not DVD");
    const DomainNodes domain = FindDomain(dvd, where);
    if (!domain.vobs) throw std::runtime_error("IFOML: no VOB set of " + domain.label);
    std::map<CellKey, std::vector<xmlNode*>> subPicturesOf;
    const std::map<CellKey, std::vector<xmlNode*>> tables = TablesOfCells(domain.vobs, subPicturesOf);

    // The scheduled cell of every IFOML cell: the chains list both in the
    // same order (the IFOML's cell positions, the scheduler's pgcNN.def).
    std::map<CellKey, CellKey> ifomlCellOf;
    // Without any buttons in the domain the chains need not be read at all: the map stays empty
    // and every part takes the clearing branch below.
    for (std::size_t n = 0; n < domain.pgcs.size() && !tables.empty(); ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "INFO/pgc%02zu.def", n + 1);
        std::vector<CellKey> scheduled;
        for (const std::string& line : Lines(folder + name)) {
            int program = 0, vob = 0, cell = 0;
            if (std::sscanf(line.c_str(), "%d %d %d", &program, &vob, &cell) == 3) scheduled.emplace_back(vob, cell);
        }
        const std::vector<xmlNode*> positions = Children(Child(domain.pgcs[n], "C_POSIT"), "C_POSI");
        // The two lists are paired by position alone, so a difference in length would tie buttons
        // to the wrong cells.
        if (positions.size() != scheduled.size())
            throw std::runtime_error(domain.label + ": " + name + " holds " + std::to_string(scheduled.size()) +
                                     " cells, IFOML's PGC " + std::to_string(n + 1) + " " +
                                     std::to_string(positions.size()));
        for (std::size_t j = 0; j < positions.size(); ++j) {
            const std::string named = domain.label + " PGC " + std::to_string(n + 1) + " cell " + std::to_string(j + 1);
            const CellKey cell{static_cast<int>(HexField(positions[j], "C_VOB_IDN", named)),
                               static_cast<int>(HexField(positions[j], "C_IDN", named))};
            // Several chains may play the same scheduled cell; the first pairing is kept. A second
            // one naming another IFOML cell matters only if either cell has buttons, because one
            // scheduled cell can carry the tables of just one IFOML cell.
            const auto [at, added] = ifomlCellOf.emplace(scheduled[j], cell);
            if (!added && at->second != cell && (tables.count(cell) || tables.count(at->second)))
                throw std::runtime_error(domain.label + ": scheduled VOB " + std::to_string(scheduled[j].first) +
                                         " cell " + std::to_string(scheduled[j].second) +
                                         " is made of two IFOML cells with buttons");
        }
    }

    // The first line of kind 0 decides. Any system other than PAL counts as NTSC, as does a file
    // without such a line.
    bool ntsc = true;
    for (const std::string& line : Lines(folder + "INFO/es.globals")) {
        int kind = -1, number = -1;
        char system[16] = {};
        if (std::sscanf(line.c_str(), "%d %d %15s", &kind, &number, system) == 3 && kind == 0) {
            ntsc = std::string(system) != "PAL";
            break;
        }
    }
    // One frame in 90 kHz counts: 90000 * 1001 / 30000 = 3003 for NTSC, 90000 / 25 = 3600 for PAL.
    const std::int64_t period = ntsc ? 3003 : 3600;

    // Each part's VOBs, in the order the bit generator's locator counts them.
    std::map<int, std::vector<int>> vobsOfPart;
    // Only the line of a VOB's cell 1 is taken, so that a VOB of several cells is listed once in
    // its part.
    for (const std::string& line : Lines(folder + "INFO/cell_def.table")) {
        int vob = 0, cell = 0, enc = 0;
        char first[64], last[64];
        if (std::sscanf(line.c_str(), "%d %d %63s %63s %d", &vob, &cell, first, last, &enc) == 5 && cell == 1)
            vobsOfPart[enc].push_back(vob);
    }
    std::map<int, long> vobuCount;
    for (const std::string& line : Lines(folder + "INFO/numvobu.list")) {
        int vob = 0;
        long count = 0;
        if (std::sscanf(line.c_str(), "%d %ld", &vob, &count) == 2) vobuCount[vob] = count;
    }
    int parts = 0;
    for (const std::string& line : Lines(folder + "INFO/contents.info")) {
        char key[32] = {};
        int value = 0;
        if (std::sscanf(line.c_str(), "%31s %d", key, &value) == 2 && std::strcmp(key, "NUM_ENCS") == 0) parts = value;
    }

    // Made when the first table has to be encoded, so a domain without buttons does not need the
    // multiplexer's COM object.
    std::unique_ptr<TableEncoder> encoder;
    for (int e = 1; e <= parts; ++e) {
        const std::string encFolder = folder + "ENC/ENC" + std::to_string(e) + "/";
        const std::string dataPath = encFolder + "hli.dat";
        bool any = false;
        // A part counts as having buttons when any scheduled cell of its VOBs maps to an IFOML
        // cell with tables. One such cell is enough for the part to get records for all its VOBUs.
        for (const auto& [scheduled, cell] : ifomlCellOf)
            for (int vob : vobsOfPart[e])
                if (scheduled.first == vob && tables.count(cell)) any = true;
        if (!any) {
            // Nothing of an earlier build may reach this build's VOBs.
            std::error_code ignored;
            std::filesystem::remove(dataPath, ignored);
            NameHighlightFile(encFolder, std::string());
            continue;
        }
        // The path may have to stand in quotes on the HIGHLIGHT line, where a quote of its own
        // would end it early.
        if (dataPath.find('"') != std::string::npos)
            throw std::runtime_error("the path " + dataPath + " cannot be named in enc_contents.info");
        StepFile data(Discaro::FopenNew(dataPath, "wb"));
        if (!data) throw std::runtime_error("Cannot create file " + dataPath);
        for (int vob : vobsOfPart[e]) {
            const std::vector<Vobu> vobus = ReadVobus(folder, vob);
            // The locator finds a VOB's first record by these counts.
            const auto counted = vobuCount.find(vob);
            if (counted == vobuCount.end() || counted->second != static_cast<long>(vobus.size()))
                throw std::runtime_error(domain.label + ": INFO/numvobu.list does not count the " +
                                         std::to_string(vobus.size()) + " VOBUs of VOB " + std::to_string(vob));
            for (std::size_t i = 0; i < vobus.size();) {
                // One scheduled cell: its VOBUs, and the tables of its IFOML cell.
                std::size_t end = i;
                while (end < vobus.size() && vobus[end].cell == vobus[i].cell) ++end;
                // Vobu times count from the VOB's start, table starts from the cell's, so this is
                // subtracted from the former before the two are compared.
                const std::int64_t cellStart = vobus[i].start;
                std::vector<xmlNode*> cellTables;
                // A scheduled cell that no chain plays has no entry. It still gets its records,
                // left at zero, to keep one record per VOBU.
                const auto source = ifomlCellOf.find({vob, vobus[i].cell});
                if (source != ifomlCellOf.end()) {
                    const auto t = tables.find(source->second);
                    if (t != tables.end()) cellTables = t->second;
                }
                // VOBU ranges as frames of the cell: in an NTSC cell starting at 90090, a VOBU
                // from 135135 to 180180 becomes 15 to 30.
                std::vector<std::pair<std::int64_t, std::int64_t>> frames;
                for (std::size_t k = i; k < end; ++k)
                    frames.emplace_back((vobus[k].start - cellStart) / period, (vobus[k].end - cellStart) / period);
                std::vector<std::int64_t> starts;
                // The division drops a part of a frame, so a start of 45100 in NTSC falls on frame
                // 15 and not between two frames.
                for (xmlNode* t : cellTables) starts.push_back(TableStart(t) / period);
                // The buttons end where the cell's sub-pictures are cut.
                std::int64_t cutTime = 0;
                // Stays 0 unless the cell has buttons, a cut was found and every unit runs to the
                // limit. With a cell start of 90090 and a cut after 200 NTSC frames, the end time
                // becomes 90090 + 200 * 3003 = 690690.
                if (!cellTables.empty()) {
                    std::vector<std::int64_t> counts;
                    for (const auto& [first, last] : frames) counts.push_back(last - first);
                    const std::int64_t cut = SubPictureCutFrames(counts, ntsc);
                    if (cut > 0 &&
                        UnitsRunToTheLimit(subPicturesOf[source->second], ntsc,
                                           domain.label + " VOB " + std::to_string(source->second.first) + " cell " +
                                               std::to_string(source->second.second)))
                        cutTime = cellStart + cut * period;
                }
                // Zeroed anew for each cell: VOBUs before the cell's first table get an empty
                // record, and a table of the cell before does not run on into this one.
                unsigned char current[kRecordBytes] = {};
                for (const VobuHighlight& h : PlaceHighlights(frames, starts)) {
                    if (h.fresh) {
                        // The cell's start is handed to the encoder as an int offset, so a larger
                        // value has to be stopped before the cast.
                        if (cellStart > INT_MAX)
                            throw std::runtime_error(domain.label + ": VOB " + std::to_string(vob) + " cell " +
                                                     std::to_string(vobus[i].cell) + " starts beyond the time range");
                        if (!encoder) encoder = std::make_unique<TableEncoder>();
                        if (!encoder->Encode(cellTables[static_cast<std::size_t>(h.table)], static_cast<int>(cellStart),
                                             current))
                            throw std::runtime_error("IFOML: the buttons of " + domain.label + " VOB " +
                                                     std::to_string(source->second.first) + " cell " +
                                                     std::to_string(source->second.second) + " cannot be encoded");
                        // Done once, when the table is fresh; the VOBUs that follow reuse these
                        // bytes and with them the moved end times.
                        if (cutTime > 0) EndAt(current, static_cast<std::uint32_t>(cutTime));
                    }
                    if (std::fwrite(current, 1, kRecordBytes, data.get()) != kRecordBytes)
                        throw std::runtime_error("Failed to write " + dataPath);
                    // The cell's later VOBUs carry the same table on.
                    if (current[1] == 1) current[1] = 2;
                }
                i = end;
            }
        }
        // The data file is closed and checked before enc_contents.info names it, so a failed write
        // does not leave a new line pointing at an incomplete file.
        Close(data, dataPath);
        const bool blank = dataPath.find_first_of(" \t") != std::string::npos;
        const std::string line = "HIGHLIGHT 1 " + (blank ? "\"" + dataPath + "\"" : dataPath);
        // The bit generator reads the line into 259 bytes with its LF; a
        // longer one would lose the end of the path.
        if (line.size() > 258)
            throw std::runtime_error("the path " + dataPath +
                                     " is too long for the HIGHLIGHT line of enc_contents.info");
        // Replaces any HIGHLIGHT line of an earlier run, so that repeated runs leave exactly one.
        NameHighlightFile(encFolder, line);
    }
}

} // namespace BuildSteps
