#include "Prepare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "EncWriter.h"
#include "HeldStill.h"
#include "SubPictureCut.h"
#include "StepFiles.h"
#include "Base/ImageFolder.h"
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
    bool rateStated = false; // by its In time code's rate bits
    std::vector<CellAudio> audio;
    std::vector<CellSubPicture> subPictures;
    unsigned long uop = 0; // the user operations its navigation packs forbid
    bool buttons = false; // it has button tables (HLI)
    int block = 0; // the angle block it belongs to (1-based in the domain), else 0
    int angle = 0; // its angle in that block, from 1
};

struct Domain {
    std::string folder; // working folder, with '/'
    std::string label;
    xmlNode* vobs = nullptr;
    std::vector<xmlNode*> pgcs;
    bool titles = false; // a title set's titles, where angle blocks may be
};

std::string CellName(const Domain& d, const Cell& c)
{
    return d.label + " VOB " + std::to_string(c.vob) + " cell " + std::to_string(c.cell);
}

std::vector<Cell> ReadCells(const Domain& d)
{
    std::vector<Cell> cells;
    int vobNumber = 0;
    int angleBlocks = 0;
    for (xmlNode* block : Children(d.vobs, "VOB_BLK")) {
        // A block of several VOBs is an angle block: each VOB one angle.
        const std::vector<xmlNode*> vobs = Children(block, "VOB");
        if (vobs.size() > 1) ++angleBlocks;
        for (std::size_t angle = 0; angle < vobs.size(); ++angle) {
            xmlNode* vob = vobs[angle];
            ++vobNumber;
            int cellNumber = 0;
            for (xmlNode* element : Children(vob, "CELL")) {
                Cell c;
                c.vob = vobNumber;
                c.cell = ++cellNumber;
                if (vobs.size() > 1) {
                    c.block = angleBlocks;
                    c.angle = static_cast<int>(angle + 1);
                    if (!d.titles)
                        throw std::runtime_error("IFOML: " + CellName(d, c) +
                                                 " lies in an angle block, which only titles may have");
                    if (Children(vob, "CELL").size() != 1)
                        throw std::runtime_error("IFOML: " + CellName(d, c) +
                                                 " is one of several cells of an angle, which is one cell");
                }
                const std::vector<xmlNode*> units = Discaro::Xml::ElementsByTagName(element, "VU");
                std::string in, out;
                if (units.empty() || !Field(units.front(), "Source", c.video) || !Field(units.front(), "In", in) ||
                    !Field(units.front(), "Out", out) || c.video.empty())
                    throw std::runtime_error("IFOML: " + CellName(d, c) + " has no video source with In and Out");
                if (!TimeCodeFrames(in, c.in) || !TimeCodeFrames(out, c.out) || c.out <= c.in)
                    throw std::runtime_error("IFOML: " + CellName(d, c) + " has no valid In and Out time codes");
                const unsigned long rateBits = (std::stoul(in, nullptr, 16) >> 6) & 3;
                c.rate = rateBits == 1 ? 25 : 30;
                c.rateStated = rateBits == 1 || rateBits == 3;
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
                for (xmlNode* navigation : Children(element, "NAVIGATION"))
                    c.buttons = c.buttons || Child(navigation, "HLI");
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

// A cell's audio clips: stream, source, In and Out.
std::vector<std::tuple<int, std::string, std::int64_t, std::int64_t>> Sound(const Cell& c)
{
    std::vector<std::tuple<int, std::string, std::int64_t, std::int64_t>> clips;
    for (const CellAudio& a : c.audio) clips.emplace_back(a.number, a.source, a.in, a.out);
    std::sort(clips.begin(), clips.end());
    return clips;
}

// A cell's sub-picture units as written: stream, start and the SPU element.
std::vector<std::tuple<int, std::int64_t, std::string>> SubPictureTexts(const Cell& c)
{
    std::vector<std::tuple<int, std::int64_t, std::string>> units;
    for (const CellSubPicture& sp : c.subPictures) {
        std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> text(xmlBufferCreate(), &xmlBufferFree);
        if (text) xmlNodeDump(text.get(), sp.spu->doc, sp.spu, 0, 0);
        units.emplace_back(sp.number, sp.start,
                           text ? std::string(reinterpret_cast<const char*>(xmlBufferContent(text.get()))) : "");
    }
    return units;
}

// The scheduler joins an angle block to the VOB before it, and the VOB after
// it to the block, by link cells (copies of four GOPs of the cell before or
// after in every angle, which IFOML has no cells for) unless the two are on
// one ENC or the first of them ends a connection: some chain that plays it
// ends there, or does not play the other. Such a join is refused.
// chains: per program chain the cells it plays, later angles left out.
void CheckBlockJoins(const Domain& d, const std::vector<Cell>& cells, const std::vector<std::size_t>& encOf,
                     const std::vector<std::vector<std::size_t>>& chains)
{
    // Whether the scheduler ends a connection after cell x when the cell y
    // follows it on the disc.
    const auto ends = [&](std::size_t x, std::size_t y) {
        if (encOf[x] == encOf[y]) return false;
        for (const std::vector<std::size_t>& chain : chains) {
            const auto at = std::find(chain.begin(), chain.end(), x);
            if (at == chain.end()) continue;
            if (at + 1 == chain.end() || std::find(chain.begin(), chain.end(), y) == chain.end()) return true;
        }
        return false;
    };
    const auto refuse = [&](std::size_t x, std::size_t y) {
        const auto name = [&](std::size_t c) {
            return CellName(d, cells[c]) + (cells[c].angle == 1 ? " (an angle block's first angle)" : "");
        };
        throw std::runtime_error("IFOML: " + name(y) + " follows " + name(x) +
                                 " on other video, and every program chain that plays the earlier goes on to the "
                                 "later: the later must continue the video of the earlier (the same source from its "
                                 "Out on), or a chain end there");
    };
    for (std::size_t r = 0; r < cells.size(); ++r) {
        if (cells[r].angle != 1) continue;
        if (r > 0) {
            // The VOB before: a cell, or the last angle of a block, whose
            // connection its first angle ends.
            std::size_t x = r - 1;
            while (cells[x].angle > 1) --x;
            if (encOf[r - 1] != encOf[r] && !ends(x, r)) refuse(x, r);
        }
        std::size_t f = r + 1;
        while (f < cells.size() && cells[f].block == cells[r].block) ++f;
        if (f < cells.size() && cells[f].angle == 0 && encOf[f] != encOf[r] && !ends(r, f)) refuse(r, f);
    }
}

void PrepareDomain(const Domain& d, const SubPictureEncoder& encode)
{
    std::vector<Cell> cells = ReadCells(d);
    if (cells.empty()) throw std::runtime_error("IFOML: " + d.label + " has no cell");
    if (d.pgcs.empty()) throw std::runtime_error("IFOML: no program chain of " + d.label + " plays its cells");
    std::map<std::string, std::vector<std::int64_t>> gopsOf; // the frames of each GOP of a video
    const auto gopFrames = [&](const std::string& video) -> const std::vector<std::int64_t>& {
        auto at = gopsOf.find(video);
        if (at == gopsOf.end()) {
            try {
                at = gopsOf.emplace(video, GopFrameCounts(video)).first;
            } catch (const std::runtime_error& error) {
                throw std::runtime_error(d.label + ": " + error.what());
            }
        }
        return at->second;
    };
    const auto framesOf = [&](const std::string& video) {
        std::int64_t frames = 0;
        for (std::int64_t n : gopFrames(video)) frames += n;
        return frames;
    };
    // The preview plays a clip up to its last picture when a cell's Out
    // point lies a little past its end; the disc's cell ends there too, and
    // so does its sound. An Out point more than a GOP's length past the end
    // is no rounding but a stream cut short or damaged, and is refused.
    for (Cell& c : cells) {
        const std::int64_t frames = framesOf(c.video);
        if (frames < 2 || c.out <= frames || c.in >= frames || c.out - frames > gopFrames(c.video).back()) continue;
        c.out = frames;
        for (const CellSubPicture& sp : c.subPictures)
            if (c.in + sp.start >= c.out)
                throw std::runtime_error("IFOML: the sub-picture of " + CellName(d, c) + " starts after the end of " +
                                         c.video);
    }

    // One ENC per VOB of the document: its cells' videos one after the
    // other, in the order the cells play them, and its audio every stream
    // the cells carry, each cell's clip placed at its video's time. A VOB
    // whose cells' sound came from different sources thus keeps it whole,
    // where VOBs one after the other would lose the audio that overlaps the
    // next VOB's lead. The scheduler makes the VOBs of an ENC's cells in the
    // order of their units, and one cell of the same units: a cell that does
    // not go on from where the cell before it ended (another source, a jump
    // back or ahead, the same frames again) takes its frames as a video of
    // its own. An angle block joins the cells around it on their own ENC
    // only: a block's first angle, and the VOB after a block, take the ENC
    // before them when they continue its video. The second and later angles
    // of a block are ENCs of their own, each its cell's stretch of video:
    // the scheduler copies the first angle's units onto them.
    // A cell that shows a one-picture still longer than its one frame has a
    // video of its own: the still held to the cell's Out point.
    using Source = std::pair<std::string, std::int64_t>; // video, held until
    const auto sourceOf = [&](const Cell& c) {
        return Source(c.video, framesOf(c.video) == 1 && c.out > 1 ? c.out : 0);
    };
    struct Piece {
        Source source;
        std::int64_t in = 0, out = 0; // the frames of the source its cells play
    };
    struct Enc {
        std::vector<Piece> pieces;
        bool laterAngle = false;
    };
    std::vector<Enc> encs;
    std::vector<std::size_t> cutCells;
    std::vector<std::size_t> encOf, pieceOf; // per cell
    std::map<std::size_t, std::map<int, EncAudioInput>> audioOf;
    std::map<std::size_t, std::map<int, EncSubPictureInput>> subPicturesOf;
    const Cell* prior = nullptr; // the last cell that is no later angle
    std::size_t encPrior = 0;
    const auto continues = [&](std::size_t e, const Source& source, const Cell& c) {
        const std::vector<Piece>& pieces = encs[e].pieces;
        return !pieces.empty() && pieces.back().source == source && pieces.back().out == c.in;
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const Source source = sourceOf(c);
        std::size_t enc = encs.size();
        if (i > 0 && cells[i - 1].vob == c.vob) {
            enc = encOf[i - 1];
        } else if (prior && (c.angle == 1 || (prior->block != 0 && c.block == 0)) && continues(encPrior, source, c)) {
            enc = encPrior;
        }
        if (enc == encs.size()) encs.push_back({{}, c.angle > 1});
        std::vector<Piece>& pieces = encs[enc].pieces;
        if (continues(enc, source, c))
            pieces.back().out = c.out;
        else
            pieces.push_back({source, c.in, c.out});
        encOf.push_back(enc);
        pieceOf.push_back(pieces.size() - 1);
        if (c.angle <= 1) {
            prior = &c;
            encPrior = enc;
        }
        bool toTheLimit = !c.subPictures.empty();
        for (const CellSubPicture& sp : c.subPictures) {
            if (!encode) throw std::runtime_error("IFOML: " + CellName(d, c) + ": no sub-picture coder");
            EncodedSubPicture coded;
            try {
                coded = encode(sp.spu);
            } catch (const std::runtime_error& e) {
                throw std::runtime_error("IFOML: the sub-picture of " + CellName(d, c) + ": " + e.what());
            }
            EncSubPictureInput& input = subPicturesOf[enc][sp.number];
            input.number = sp.number;
            SubPictureUnit unit;
            unit.video = pieceOf.back();
            unit.start = c.in + sp.start;
            unit.frames = c.out - unit.start;
            // The stop delay counts 1024 ticks; a frame lasts 3003 or 3600.
            const std::int64_t framePeriod = c.rate == 25 ? 3600 : 3003;
            if (coded.stopDelay >= 0)
                unit.frames = std::clamp<std::int64_t>((coded.stopDelay * 1024LL + framePeriod - 1) / framePeriod, 1,
                                                       unit.frames);
            unit.bytes = std::move(coded.bytes);
            input.units.push_back(std::move(unit));
            toTheLimit = toTheLimit && coded.stopDelay == (c.rate == 25 ? 65534 : 65532);
        }
        // A cell with buttons whose sub-pictures all stay up as long as a
        // unit can say, and that runs on beyond that, has its display cut
        // at the last VOBU (GOP) boundary within, where the highlight step
        // ends its buttons.
        if (toTheLimit && c.buttons && c.out - c.in > (c.rate == 25 ? 18642 : 22347)) cutCells.push_back(i);
        // The clips of one stream in a cell play one after the other (a
        // slide's music that starts again from its beginning).
        std::map<int, std::int64_t> played;
        for (const CellAudio& a : c.audio) {
            EncAudioInput& input = audioOf[enc][a.number];
            input.number = a.number;
            std::int64_t& before = played[a.number];
            if (c.in + before < c.out) {
                AudioPiece piece{a.source, c.in + before, c.out, a.in, a.out};
                piece.video = pieceOf.back();
                input.pieces.push_back(std::move(piece));
            }
            before += a.out - a.in;
        }
    }
    // A later angle's errors name its cell.
    const auto angleName = [&](const Cell& c) {
        return CellName(d, c) + (c.angle > 1 ? " (angle " + std::to_string(c.angle) + ")" : std::string());
    };
    std::filesystem::create_directories(d.folder + "INFO");
    const std::string folder = d.folder.substr(0, d.folder.size() - 1);
    std::vector<EncPartResult> parts;
    for (std::size_t e = 0; e < encs.size(); ++e) {
        std::vector<EncAudioInput> audio;
        for (auto& [number, input] : audioOf[e]) audio.push_back(std::move(input));
        std::vector<EncSubPictureInput> subPictures;
        for (auto& [number, input] : subPicturesOf[e]) subPictures.push_back(std::move(input));
        const std::vector<Piece>& pieces = encs[e].pieces;
        try {
            std::vector<VideoPiece> videos;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                VideoPiece video{pieces[k].source.first};
                if (pieces[k].source.second > 0) {
                    const std::string dir = folder + "/ENC/ENC" + std::to_string(e + 1);
                    std::filesystem::create_directories(dir);
                    video.path = dir + "/held" + (k == 0 ? std::string() : std::to_string(k + 1)) + ".m2v";
                    WriteHeldStill(pieces[k].source.first, pieces[k].source.second, video.path);
                }
                // A video of several gives only the GOPs its cells play:
                // the rest would be multiplexed into cells no chain plays.
                if (pieces.size() > 1 || encs[e].laterAngle) {
                    video.in = pieces[k].in;
                    video.out = pieces[k].out;
                }
                videos.push_back(std::move(video));
            }
            for (std::size_t i : cutCells) {
                const Cell& c = cells[i];
                if (encOf[i] != e) continue;
                std::vector<std::int64_t> counts;
                std::int64_t frame = 0;
                for (std::int64_t frames : GopFrameCounts(videos[pieceOf[i]].path)) {
                    if (frame >= c.in && frame < c.out) counts.push_back(frames);
                    frame += frames;
                }
                const std::int64_t cut = SubPictureCutFrames(counts, c.rate != 25);
                if (cut <= 0) continue;
                for (EncSubPictureInput& input : subPictures)
                    for (SubPictureUnit& unit : input.units)
                        if (unit.video == pieceOf[i] && unit.start >= c.in && unit.start < c.out)
                            unit.frames = std::clamp<std::int64_t>(c.in + cut - unit.start, 1, unit.frames);
            }
            parts.push_back(WriteEncPartOfVideos(folder, static_cast<int>(e + 1), videos, audio, subPictures));
        } catch (const std::runtime_error& error) {
            const auto angle = std::find(encOf.begin(), encOf.end(), e);
            if (encs[e].laterAngle && angle != encOf.end())
                throw std::runtime_error("IFOML: " + angleName(cells[static_cast<std::size_t>(angle - encOf.begin())]) +
                                         ": " + error.what());
            throw std::runtime_error(d.label + ": " + error.what());
        }
    }

    // Units of each cell: the GOPs from the one its In point starts to the
    // one that holds its last frame.
    std::map<std::pair<int, int>, std::size_t> cellAt;
    std::vector<std::pair<int, int>> units(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const EncPartResult& part = parts[encOf[i]];
        // The document's time codes count the frames of its TV system; a
        // stream of the other one cannot play in its cells.
        if (c.rateStated && part.ntsc != (c.rate == 30))
            throw std::runtime_error("IFOML: " + c.video + " is " + (part.ntsc ? "NTSC" : "PAL") + " video, where " +
                                     angleName(c) + " is " + (c.rate == 30 ? "NTSC" : "PAL"));
        const std::int64_t start = part.sourceFirstFrame[pieceOf[i]];
        const std::int64_t end = part.sourceEndFrame[pieceOf[i]];
        int first = 0;
        if (!GopStartingAt(part.gopFirstFrame, start + c.in, first))
            throw std::runtime_error("IFOML: the In point of " + angleName(c) + " is not the start of a GOP of " +
                                     c.video);
        if (start + c.out > end)
            throw std::runtime_error("IFOML: the Out point of " + angleName(c) + " lies after the end of " + c.video);
        units[i] = {first, GopHolding(part.gopFirstFrame, start + c.out - 1)};
        cellAt[{c.vob, c.cell}] = i;
    }
    std::map<int, std::vector<std::size_t>> angleEncs; // per block, the ENCs of its second and later angles
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        if (c.angle <= 1) continue;
        const auto first =
            std::find_if(cells.begin(), cells.end(), [&](const Cell& x) { return x.block == c.block && x.angle == 1; });
        const std::size_t f = static_cast<std::size_t>(first - cells.begin());
        // The scheduler copies the first angle's units onto the others.
        if (units[i].second - units[i].first != units[f].second - units[f].first)
            throw std::runtime_error("IFOML: the GOPs of " + CellName(d, c) + " (angle " + std::to_string(c.angle) +
                                     ", " + std::to_string(units[i].second - units[i].first + 1) +
                                     ") are not those of its first angle, " + CellName(d, *first) + " (" +
                                     std::to_string(units[f].second - units[f].first + 1) + ")");
        // ...and plays the first angle's sound and sub-pictures in all of
        // them: an angle with others of its own would lose them.
        if ((!c.audio.empty() && Sound(c) != Sound(*first)) ||
            (!c.subPictures.empty() && SubPictureTexts(c) != SubPictureTexts(*first)))
            throw std::runtime_error("IFOML: " + CellName(d, c) + " (angle " + std::to_string(c.angle) +
                                     ") has other sound or sub-pictures than its first angle, " + CellName(d, *first) +
                                     ": every angle of a block plays its first angle's");
        angleEncs[c.block].push_back(encOf[i] + 1);
    }

    std::vector<std::vector<std::size_t>> chains;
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
        std::vector<std::size_t>& played = chains.emplace_back();
        std::map<long, unsigned long> uopOfProgram;
        for (xmlNode* posi : Children(Child(d.pgcs[n], "C_POSIT"), "C_POSI")) {
            ++k;
            std::string vob, cell;
            if (!Field(posi, "C_VOB_IDN", vob) || !Field(posi, "C_IDN", cell))
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) + " cell " +
                                         std::to_string(k) + " has no C_VOB_IDN or C_IDN");
            const auto at =
                cellAt.find({static_cast<int>(Hex(vob, "C_VOB_IDN")), static_cast<int>(Hex(cell, "C_IDN"))});
            if (at == cellAt.end())
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) + " plays VOB " + vob +
                                         " cell " + cell + ", which the VOBS does not hold");
            const Cell& c = cells[at->second];
            // The chain names the first angle of a block; the scheduler
            // gives the others their places.
            if (c.angle > 1) continue;
            played.push_back(at->second);
            const long program = std::count_if(entries.begin(), entries.end(),
                                               [&](unsigned long e) { return e <= static_cast<unsigned long>(k); });
            if (program < 1)
                throw std::runtime_error("IFOML: " + d.label + " PGC " + std::to_string(n + 1) +
                                         " has a cell before its first program");
            std::fprintf(f.get(), "%ld %zu %d %d %d %d\n", program, encOf[at->second] + 1, units[at->second].first,
                         units[at->second].second, c.block, c.block);
            uopOfProgram.emplace(program, c.uop);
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
    CheckBlockJoins(d, cells, encOf, chains);
    // The angles change seamlessly: they are interleaved unit by unit.
    for (const auto& [block, angles] : angleEncs) {
        char name[48];
        std::snprintf(name, sizeof name, "INFO/angle_block%02d.info", block);
        File info = Create(d.folder + name);
        std::fputs("Seamless\n", info.get());
        for (std::size_t e : angles) std::fprintf(info.get(), "%zu\n", e);
        Close(info, d.folder + name);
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
                               Children(Child(vtsi, "VTS_PGCIT"), "VTS_PGCI"), true});
            break;
        }
    }
    for (const Domain& d : domains) PrepareDomain(d, encode);
    // A work folder an earlier, killed build left is no part of this one.
    // The disc is written into a folder this build makes itself: nobody else
    // can have put anything (a link to another file) into it. One that is
    // there again once removed is somebody else's, and refused.
    const std::string work = folder + Discaro::kImageWorkFolderName;
    std::filesystem::remove_all(work);
    struct stat st { };
    if (::mkdir(work.c_str(), 0755) != 0 || ::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        throw std::runtime_error("The work folder '" + work + "' cannot be made anew: " +
                                 (errno == EEXIST ? std::string("something else stands there") : std::strerror(errno)));
}

} // namespace BuildSteps
