#include "MuxSimpleDisc.h"

#include "Base/Utf8.h"
#include "Orbisant/cVMGI.h"

namespace MuxTest {

std::vector<IfoTest::FillOp> SimpleDisc::Calls() const
{
    std::vector<IfoTest::FillOp> calls;
    Orbisant::CDVD dvd;
    IfoTest::Filler f{dvd, &calls};
    IfoTest::VideoManagerShape vmg;
    vmg.titleChapters = {chapters};
    IfoTest::FillVideoManager(f, vmg);
    IfoTest::TitleSetShape ts;
    ts.units.assign(1, {});
    for (int c = 1; c <= chapters; ++c) ts.units[0].emplace_back(1, c);
    ts.pgcs = {IfoTest::PgcShape{0, 0, 0, chapters, chapters}};
    ts.titleCells = chapters;
    ts.titleVideo = video;
    ts.titleAudio = audio;
    ts.cellOut = cellOut;
    IfoTest::FillTitleSet(f, ts);
    return calls;
}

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
