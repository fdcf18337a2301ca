#include "Base/TreeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Discaro::TreeFile;
using Discaro::TreeTop;

// The test program lives in the tree's bin/ folder: paths relative to the
// tree's top lead into it and, past its top, to the folders beside it.
TEST(TreeFile, PathsAreTakenFromTheTopOfTheRunningProgramsTree)
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(TreeTop(), self.parent_path().parent_path().string());
    EXPECT_EQ(std::string(TreeFile(("bin/" + self.filename().string()).c_str())), self.string());
    struct {
        const char* relative;
        std::string absolute;
    } const cases[] = {
        {".", TreeTop()},
        {"lib", TreeTop() + "/lib"},
        {"lib/", TreeTop() + "/lib"},
        {"bin/../data/themes", TreeTop() + "/data/themes"},
        {"../Source/x", self.parent_path().parent_path().parent_path().string() + "/Source/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(TreeFile(c.relative)), c.absolute) << c.relative;
}

// Callers keep the pointer where a string literal stood: it stays valid and
// the same for the same path.
TEST(TreeFile, APathIsKeptForTheWholeRun)
{
    const char* first = TreeFile("lib/x.so");
    TreeFile("lib/y.so");
    EXPECT_EQ(first, TreeFile("lib/x.so"));
    EXPECT_EQ(std::string(first), TreeTop() + "/lib/x.so");
}
