// Every converter report the queue's observer knows, and what the cut
// observers are told of it.
#include <gtest/gtest.h>

#include <memory>

#include "Cleavon/ILCleavon.h"
#include "ConversionFakes.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/Conversion/FileConversionQueueInternal.h"
#include "Keelform/StillGlyphs.h"

using namespace Varnis;
using namespace ConversionFakes;

namespace {

// Feeds hand-made converter results straight into the queue's observer, with no conversion
// running, and checks what reaches a cut observer. Each table row pairs one result object with the
// reports it should cause, written as status, value, tasks remaining and kind. The observer passes
// what it makes of a result to the manager, which tells the recorder. The still list has no stills
// and exists because a still encoder's result cannot be built without one.
class EmptyStillList : public GlyphStillList {
public:
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
};

TEST(ConverterReports, EachReportMapsOntoItsQueueReport)
{
    // Set before the manager is built, since making a manager fails when the factory yields no
    // pre-packer.
    const auto previous = ConverterFactories::SetSectora(&ScriptedSectora::Create);
    EmptyStillList stills;
    struct Case {
        const char* name;
        std::unique_ptr<LCommandResult> report;
        std::vector<Report> expected; // remaining is always 0 here
    };
    // The cast lets a row carry a status outside the known ones, such as 9, which must produce no
    // report.
    const auto still = [&](int status, unsigned value) {
        return std::make_unique<LMpegEncoderResult>(stills, static_cast<LMpegEncoderResult::STATUS_CODE>(status),
                                                    value);
    };
    // The value can decide the status: media status 0 with value 0 reports a start (0), but with
    // 25 it reports progress (1). Likewise split state 2 reports 2 normally and 3 when its error
    // is CLEAVON_ABORTED.
    Case cases[] = {
        {"media progress 0", std::make_unique<LFiltrowResult>(0, 0, 0), {{0, 0, 0, 0}}},
        {"media progress", std::make_unique<LFiltrowResult>(0, 25, 0), {{1, 25, 0, 0}}},
        {"media finished", std::make_unique<LFiltrowResult>(1, 100, 0), {{2, 100, 0, 0}}},
        {"media aborted", std::make_unique<LFiltrowResult>(2, 0, 0), {{3, 0, 0, 0}}},
        {"media error", std::make_unique<LFiltrowResult>(3, 0, 1), {{4, 0, 0, 0}}},
        {"media unknown", std::make_unique<LFiltrowResult>(4, 0, 0), {}},
        {"prepack other type", std::make_unique<LSectoraResult>(1, 2, 100), {}},
        {"prepack state 0", std::make_unique<LSectoraResult>(0, 0, 10), {}},
        {"prepack start", std::make_unique<LSectoraResult>(0, 1, 0), {{0, 0, 0, 3}}},
        {"prepack progress", std::make_unique<LSectoraResult>(0, 1, 40), {{1, 40, 0, 3}}},
        {"prepack finished passes its value", std::make_unique<LSectoraResult>(0, 2, 97), {{2, 97, 0, 3}}},
        {"prepack failed", std::make_unique<LSectoraResult>(0, 7, 0), {{4, 0, 0, 3}}},
        {"split started", std::make_unique<LCleavonResult>(0, 0, 0), {{0, 0, 0, 4}}},
        {"split progress", std::make_unique<LCleavonResult>(1, 60, 0), {{1, 60, 0, 4}}},
        {"split ended", std::make_unique<LCleavonResult>(2, 100, 0), {{2, 100, 0, 4}}},
        {"split aborted", std::make_unique<LCleavonResult>(2, 0, CLEAVON_ABORTED), {{3, 0, 0, 4}}},
        {"split error", std::make_unique<LCleavonResult>(3, 0, CLEAVON_DISK_FULL), {{4, 0, 0, 4}}},
        {"stills started", still(0, 0), {{0, 0, 0, 5}}},
        {"stills progress", still(1, 50), {{1, 50, 0, 5}}},
        {"stills finished", still(2, 100), {{2, 100, 0, 5}}},
        {"stills cancelled", still(3, 100), {{3, 0, 0, 5}}},
        {"stills failed", still(4, 100), {{4, 0, 0, 5}}},
        {"stills unknown", still(9, 100), {}},
        {"other result", std::make_unique<LCommandResult>(), {}},
    };
    QueueConversionManager manager;
    Recorder recorder;
    manager.AddCutObserver(&recorder);
    FileConversionObserver observer(&manager);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        // Nothing waits afterwards, so the report has to arrive before this call returns.
        observer.update(nullptr, c.report.get());
        // Comparing the whole list makes an empty expectation prove that the result was dropped.
        EXPECT_EQ(c.expected, recorder.Reports());
    }
    ConverterFactories::SetSectora(previous);
}

} // namespace
