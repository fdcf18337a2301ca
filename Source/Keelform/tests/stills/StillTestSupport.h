#pragma once
// Pictures made by ImageMagick, a still list whose disc aspect a test sets,
// and a scope that gives each test its own work folder and disc settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Keelform/MaterialStocker.h"
#include "Keelform/PhotoStill.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/DiscStillList.h"
#include "Utility/LUnique.h"

namespace StillTest {

using namespace Varnis;

inline LString U16(const std::string& text)
{
    LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

inline std::string U8(const LString& text)
{
    return text.GetMBCSString() ? text.GetMBCSString() : "";
}

inline std::string Shell(const std::string& command, int* status = nullptr)
{
    return TestSupport::Output(command, status);
}

// A picture file by ImageMagick: spec is what follows "convert" before the
// output, e.g. "-size 64x48 xc:red"; prefix like "BMP3:" or "PNG8:".
inline std::string Picture(const std::string& path, const std::string& spec, const std::string& prefix = "")
{
    int rc = -1;
    Shell("convert " + spec + " '" + prefix + path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << spec;
    return path;
}

using TestStillList = DiscStillList;

// Own work folder and the disc settings NTSC 4:3 for every test, local time
// in UTC and the C locale's date form.
class Scope : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::setenv("LC_ALL", "C", 1);
        ::tzset();
        MaterialStocker::Clear();
        settings = LUnique::GetInstance();
        previousWork = settings->GetWorkFolder().GetPath();
        work = dir / "work";
        std::filesystem::create_directories(work);
        settings->SetWorkFolder(LFolder(U16(work)));
        settings->SetVideoSystemToNTSC();
        settings->SetVideoAspectRatioToNormal();
    }
    void TearDown() override
    {
        MaterialStocker::Clear();
        settings->SetWorkFolder(LFolder(previousWork));
    }
    // Files directly in the work folder whose name starts with the prefix.
    int CountWork(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(work))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    }

    TestSupport::TempDir dir;
    std::string work;
    LUnique* settings = nullptr;
    LString previousWork;
};

} // namespace StillTest
