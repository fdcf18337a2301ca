/*
 * Turns the description of a small DVD into the ordered list of field calls that builds it, and
 * that list into a script for discaro-muxplay. SimpleDisc::Calls works out shapes for the video
 * manager and one title set, then has the shared fill functions play them on a scratch CDVD while
 * a Filler records the calls. ScriptOf writes the recorded calls as text, one per line and in the
 * same order. Lengths are computed in frames and stored as BCD time codes, so the two conversion
 * helpers must stay inverses of each other.
 */
#include "MuxSimpleDisc.h"

#include <numeric>

#include "Base/Utf8.h"
#include "IfoTestSupport.h"
#include "Orbisant/cVMGI.h"

namespace MuxTest {

// Gives hours, minutes, seconds and frames as one BCD byte each, with the rate flag in the top two
// bits of the last. For 40 PAL frames that is 1 second and 15 frames: 0x15 with 0x40 makes 0x55,
// so the code is 00000155. The frame count is at most 0x29 in BCD and cannot reach the flag bits.
std::u16string TimeCodeOf(int frames, bool pal)
{
    const int rate = pal ? 25 : 30;
    const int f = frames % rate, seconds = frames / rate;
    const int s = seconds % 60, m = seconds / 60 % 60, h = seconds / 3600;
    auto bcd = [](int v) { return static_cast<unsigned>(v / 10 * 16 + v % 10); };
    return IfoTest::Hex(bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (pal ? 0x40u : 0xC0u), 4);
}

namespace {

// The frame number of a hex time code (BCD h, m, s, frames with the rate
// flag in the top bits).
int FramesOf(const std::u16string& hex, bool pal)
{
    // stoul throws if the text holds no hex digits, so a time code passed in here must not be
    // empty.
    const unsigned v = static_cast<unsigned>(std::stoul(Discaro::Text::Utf16ToUtf8(hex, 0xFFFD), nullptr, 16));
    auto bcd = [](unsigned b) { return static_cast<int>((b >> 4) * 10 + (b & 15)); };
    const int rate = pal ? 25 : 30;
    // The mask removes the rate flag before the BCD is read: 00000155 in PAL gives 1 * 25 + 15 =
    // 40.
    return ((bcd(v >> 24) * 60 + bcd((v >> 16) & 0xFF)) * 60 + bcd((v >> 8) & 0xFF)) * rate + bcd(v & 0x3F);
}

} // namespace

std::vector<IfoTest::FillOp> SimpleDisc::Calls() const
{
    std::vector<IfoTest::FillOp> calls;
    Orbisant::CDVD dvd;
    IfoTest::Filler f{dvd, &calls};
    // Without a titles list the disc has one title with the given number of chapters.
    const std::vector<int> shape = titles.empty() ? std::vector<int>{chapters} : titles;
    const bool angles = !angleVideo.empty();
    const std::u16string rate = pal ? u"40" : u"C0";

    IfoTest::VideoManagerShape vmg;
    vmg.titleChapters = shape;
    vmg.firstPlayCommand = u"3002000000010000"; // JumpTT 1
    // The angle block adds one chapter to the first title and gives that title two angles.
    if (angles) {
        vmg.titleChapters[0] += 1;
        vmg.titleAngles = {2};
    }
    IfoTest::FillVideoManager(f, vmg);

    IfoTest::TitleSetShape ts;
    ts.pal = pal;
    std::vector<std::u16string> streams;
    if (!audio.empty()) streams.push_back(audio);
    streams.insert(streams.end(), moreAudio.begin(), moreAudio.end());
    ts.audioStreams = static_cast<int>(streams.size());
    ts.audioAttributes = audioAttributes;
    // The loop below appends to these lists, so they have to start empty.
    ts.units.clear();
    ts.pgcs.clear();
    ts.pointerHints.clear();
    IfoTest::CellShape cell;
    cell.video = video;
    cell.in = u"000000" + rate;
    cell.out = cellOut;
    cell.audio = streams;
    std::vector<IfoTest::CellShape> plain;
    int first = 1;
    // Cells are numbered through all titles, with the two angle cells after them. For titles of 2
    // and 3 chapters the plain cells are 1 to 5 and the angle cells 6 and 7.
    const int totalPlain = std::accumulate(shape.begin(), shape.end(), 0);
    const int cellLength = cellFrames > 0 ? cellFrames : FramesOf(cellOut, pal) - FramesOf(cell.in, pal);
    for (std::size_t t = 0; t < shape.size(); ++t) {
        const int extra = t == 0 && angles ? 1 : 0;
        std::vector<std::pair<int, int>> unit;
        for (int c = 1; c <= shape[t] + extra; ++c) unit.emplace_back(static_cast<int>(t + 1), c);
        ts.units.push_back(unit);
        // The angle block is one chapter but two cells, so a first title of 3 chapters with angles
        // gets 4 and 5 here.
        IfoTest::PgcShape pgc{0, 0, 0, shape[t] + extra, shape[t] + extra + extra};
        pgc.firstCell = first;
        pgc.audioStreams = ts.audioStreams;
        for (int c = 0; c < shape[t]; ++c) pgc.cellHints.push_back(first + c);
        if (extra != 0) {
            pgc.cellHints.push_back(totalPlain + 1);
            pgc.cellHints.push_back(totalPlain + 2);
        }
        // The angle cells run for the whole of cellOut, even when cellFrames cuts the plain cells
        // to another length.
        const int angleLength = extra != 0 ? FramesOf(cellOut, pal) - FramesOf(cell.in, pal) : 0;
        for (int c = 0; c < shape[t]; ++c) pgc.cellTimes.push_back(TimeCodeOf(cellLength, pal));
        for (int c = 0; c < 2 * extra; ++c) pgc.cellTimes.push_back(TimeCodeOf(angleLength, pal));
        // The angle length is added once although there are two angle cells, because a viewer sees
        // one of them at a time.
        pgc.playback = TimeCodeOf(shape[t] * cellLength + angleLength, pal);
        if (extra != 0) {
            // The chapters' cells of VOB 1, then one cell of each angle's VOB,
            // the first and last of an angle block.
            for (int c = 0; c < shape[t]; ++c) pgc.positions.emplace_back(1, first + c);
            // VOBs 2 and 3 are the two added to titleVobs after the loop; the order there has to
            // match.
            pgc.positions.emplace_back(2, 1);
            pgc.positions.emplace_back(3, 1);
            pgc.categories.assign(static_cast<std::size_t>(shape[t]), u"00000000");
            pgc.categories.push_back(u"50000000");
            pgc.categories.push_back(u"90000000");
        }
        ts.pgcs.push_back(pgc);
        ts.pointerHints.push_back(static_cast<int>(t + 1));
        for (int c = 0; c < shape[t]; ++c) {
            plain.push_back(cell);
            // With cellFrames set, the cells are consecutive pieces of one clip, counted through
            // all titles. At 50 PAL frames the second cell runs from 00000240 to 00000440.
            // Otherwise every plain cell uses the same in and out times.
            if (cellFrames > 0) {
                const int n = static_cast<int>(plain.size()) - 1;
                plain.back().in = TimeCodeOf(n * cellFrames, pal);
                plain.back().out = TimeCodeOf((n + 1) * cellFrames, pal);
            }
        }
        // Leaves out the angle cells, which are numbered after the last title's.
        first += shape[t];
    }
    ts.titleVobs = {{plain}};
    if (angles) {
        IfoTest::CellShape angle = cell;
        angle.video = angleVideo;
        ts.titleVobs.push_back({{angle}, {angle}});
    }
    if (!menuVideo.empty()) {
        ts.menus = true;
        IfoTest::CellShape still;
        still.video = menuVideo;
        still.in = u"000000" + rate;
        // The default still lasts 0.4 seconds at either rate: 10 frames of 25 or 12 of 30.
        still.out = menuOut.empty() ? TimeCodeOf(pal ? 10 : 12, pal) : menuOut;
        still.picture = menuPicture;
        still.pictureWidth = pictureWidth;
        still.pictureHeight = pictureHeight;
        still.buttons = buttons;
        ts.menuVobs = {{{still}}};
        IfoTest::PgcShape menuPgc{0, 0, 0, 1, 1};
        menuPgc.cellHints = {1};
        const int stillFrames = FramesOf(still.out, pal) - FramesOf(still.in, pal);
        // The menu has a single cell, so its playback time and its cell time are the same.
        menuPgc.playback = TimeCodeOf(stillFrames, pal);
        menuPgc.cellTimes = {menuPgc.playback};
        ts.menuPgcs = {menuPgc};
    }
    ts.timeMapEntries = timeMapEntries;
    IfoTest::FillTitleSet(f, ts);
    return calls;
}

// Operations keep their order, since the hex, hint and text lines name no field and depend on
// their place in the sequence. With an empty dir the final MuxDVD line is left out.
std::string ScriptOf(const std::vector<IfoTest::FillOp>& calls, const std::string& dir)
{
    std::string script;
    for (const IfoTest::FillOp& op : calls) {
        const std::string text = Discaro::Text::Utf16ToUtf8(op.text, 0xFFFD);
        switch (op.kind) {
        case IfoTest::FillOp::Kind::Hex: script += "SetHex " + text; break;
        case IfoTest::FillOp::Kind::Unresolved: script += "SetUnresolvedHex " + text; break;
        case IfoTest::FillOp::Kind::Hint: script += "SetHint " + std::to_string(op.n); break;
        case IfoTest::FillOp::Kind::Size:
            script += "SetArraySize " + std::to_string(op.id) + " " + std::to_string(op.n);
            break;
        case IfoTest::FillOp::Kind::Text: script += "SetText " + text; break;
        }
        script += '\n';
    }
    if (!dir.empty()) script += "MuxDVD " + dir + "\n";
    return script;
}

} // namespace MuxTest
