// The flush of a build's VOBs that runs while its IFO files are composed.
#include <gtest/gtest.h>

#include <filesystem>

#include "Base/ImageFolder.h"
#include "Base/testing/TempDir.h"
#include "ImageReplace.h"

namespace {

// Cases: what stands in the project folder, and what the flush answers.
TEST(AssembloVobFlush, TakesTheWorkFoldersVobsAndAnswersEveryWait)
{
    struct Case {
        const char* name;
        bool workFolder;
        bool vobs;
    };
    for (const Case& c : {Case{"a work folder with VOBs", true, true}, Case{"a work folder of IFOs only", true, false},
                          Case{"no work folder", false, false}}) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const std::string work = dir / Discaro::kImageWorkFolderName;
        if (c.workFolder) {
            std::filesystem::create_directories(work);
            TestSupport::WriteFile(work + "/VIDEO_TS.IFO", std::string(2048, 'i'));
            if (c.vobs) {
                TestSupport::WriteFile(work + "/VIDEO_TS.VOB", std::string(4096, 'm'));
                TestSupport::WriteFile(work + "/VTS_01_1.VOB", std::string(1 << 20, 't'));
                // Only the build's own files: a link is the check's to refuse.
                std::filesystem::create_symlink("/dev/null", work + "/VTS_01_2.VOB");
            }
        }
        Assemblo::VobFlush flush(dir.path());
        EXPECT_EQ(flush.Wait(), "");
        EXPECT_EQ(flush.Wait(), "");
        if (c.vobs) {
            EXPECT_EQ(TestSupport::ReadFile(work + "/VTS_01_1.VOB"), std::string(1 << 20, 't'));
        }
    }
}

} // namespace
