/*
 * Sets up the process-wide state the writer tests share and takes it down again. SetUp loads the
 * resources before any kit object needs them, then installs a box hook that records each box, runs
 * the test's callback and picks an answer. That answer comes from the script, or from the box's
 * kind when no script is left. The hook captures the fixture, so TearDown removes it before
 * anything else.
 */
#include "WriterFixture.h"

#include "Mfc/Afx.h"
#include "Power/Power.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitResourceIds.h"

namespace WriterTest {

void WriterScreenFixture::SetUp()
{
    HeadlessTest::SetUp();
    HMODULE resources = ::LoadLibraryExW(u"qdpRes-e", nullptr, 0);
    ASSERT_NE(resources, nullptr) << "qdpRes-e.so beside the test program";
    AfxSetResourceHandle(resources);
    InstallKitHost(&kitHost);
    InstallKitResourceIds(EditingKitResourceIds());
    BitmapFactory::ReleaseAll();
    hub = std::make_unique<WriterTestHub>();
    OnBattery(false);
    Varnis::SetWriteBoxHook([this](const Varnis::WriteBox& box) -> INT_PTR {
        boxes.push_back(box);
        // Runs after recording and before the lookup, so a callback can still change the answer
        // for this very box.
        if (duringBox) duringBox(box);
        auto it = answers.find(box.stringId);
        if (it != answers.end() && !it->second.empty()) {
            const INT_PTR answer = it->second.front();
            // The last answer is kept: a script of No, Yes gives No once and Yes from then on.
            if (it->second.size() > 1) it->second.pop_front();
            return answer;
        }
        switch (box.kind) {
        case Varnis::WriteBoxKind::YesNo: return IDYES;
        case Varnis::WriteBoxKind::Cancel: return IDCANCEL;
        default: return IDOK;
        }
    });
}

void WriterScreenFixture::TearDown()
{
    Varnis::SetWriteBoxHook(nullptr);
    Discaro::Power::SetPowerStatusHook(nullptr);
    hub.reset();
    HeadlessTest::TearDown();
    BitmapFactory::ReleaseAll();
    InstallKitHost(nullptr);
}

std::vector<UINT> WriterScreenFixture::BoxIds() const
{
    std::vector<UINT> ids;
    for (const auto& box : boxes) ids.push_back(box.stringId);
    return ids;
}

void WriterScreenFixture::OnBattery(bool battery)
{
    // Captured by value, because the hook is called long after this function has returned.
    Discaro::Power::SetPowerStatusHook([battery](SYSTEM_POWER_STATUS& status) {
        status.ACLineStatus = battery ? 0 : 1;
        return TRUE;
    });
}

} // namespace WriterTest
