// discaro-ifo-sample DIR: writes DIR/VIDEO_TS/video_ts.ifo and vts_01_0.ifo
// for a disc of one title (two chapters) in one title set, with a first-play
// chain and a video manager menu, everything given through the DVD root's
// cursor and the multiplexer's entries made as the multiplexer makes them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Com/ErrorReporter.h"
#include "IfoFill.h"
#include "Base/ProgramUsage.h"

using namespace Orbisant;

namespace {

// Errors on the standard error stream; traces stay quiet.
struct ErrorsOnly : Discaro::Com::ErrorReportSink {
    HRESULT OnReport(const Discaro::Com::ErrorReport& report) override
    {
        const auto* severity = report.Last(Discaro::Com::ReportField::Severity);
        if (severity == nullptr || severity->number != 4)
            std::fprintf(stderr, "%s\n", Discaro::Com::FormatReportLine(report).c_str());
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-ifo-sample DIR\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    constexpr int SECTORS_PER_CELL = 50;
    ErrorsOnly sink;
    Discaro::Com::SetErrorReportSink(&sink);
    try {
        CDVD dvd;
        IfoTest::Filler f{dvd};
        IfoTest::VideoManagerShape vmg;
        vmg.menus = true;
        vmg.titleChapters = {2};
        IfoTest::FillVideoManager(f, vmg);
        IfoTest::TitleSetShape ts;
        ts.units = {{{1, 1}, {1, 2}}};
        ts.pgcs = {IfoTest::PgcShape{0, 0, 0, 2, 2}};
        ts.titleCells = 2;
        IfoTest::FillTitleSet(f, ts);
        IfoTest::EnterTitleLayout(dvd.titleSets.GetAt(0), ts.titleCells, SECTORS_PER_CELL);
        IfoTest::EnterRootAddresses(dvd, vmg.menuCells, SECTORS_PER_CELL);
        dvd.Resolve();
        if (!dvd.IsComplete()) {
            std::fprintf(stderr, "the IFO information is incomplete\n");
            return 1;
        }
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / "VIDEO_TS";
        std::filesystem::create_directories(folder);
        dvd.VMGI.WriteIfoFile((folder / "video_ts.ifo").string());
        dvd.titleSets.GetAt(0).WriteIfoFile((folder / "vts_01_0.ifo").string());
    } catch (const CMuxerException& e) {
        e.Report();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
