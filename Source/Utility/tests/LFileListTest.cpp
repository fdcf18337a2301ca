/*
 * Tests three containers: a list of LFile, a list of LFile pairs and a list of folders. The file
 * lists hold copies that share each file's core, so a removal flag set through one list counts for
 * other holders too, and a flagged file goes only with the last of them. Raw pointers passed in
 * become the container's, and pointers popped out become the caller's. Reading past the end
 * throws, while popping from an empty list gives null.
 */
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"

#include <gtest/gtest.h>

#include <memory>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

TEST(LFileList, EmptyList)
{
    LFileList list;
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.PopFrontFile(), nullptr);
    EXPECT_EQ(ThrownText<ArrayIndexOutOfBoundsException>([&] { list.GetFile(0); }), "LFileList::GetFile");
    list.SetFileRemovedAfterDestroy();
    list.Sort([](const LFile*&, const LFile*&) { return false; });
    list.Clear();
}

TEST(LFileList, ElementsShareCoresAndKeepFilesAlive)
{
    TempDir dir;
    auto list = std::make_unique<LFileList>();
    {
        // This local goes at the end of the block, so from then on the list alone keeps the cores
        // alive.
        LFile a(dir.L("a"));
        list->AddFile(a);
        list->AddFile(new LFile(dir.L("b")));
    }
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(ThrownText<ArrayIndexOutOfBoundsException>([&] { list->GetFile(2); }), "LFileList::GetFile");

    // Unflagged files stay when the list goes.
    LFileList unflagged(*list);
    unflagged.Clear();
    EXPECT_TRUE(Exists(dir / "a"));

    list->SetFileRemovedAfterDestroy();
    auto copy = std::make_unique<LFileList>();
    *copy = *list;
    *copy = *copy;
    // The copy was also assigned to itself above; had that released its cores, the flagged files
    // would vanish here.
    list.reset();
    EXPECT_TRUE(Exists(dir / "a")); // the copy still holds them
    EXPECT_EQ(copy->GetCount(), 2u);
    copy.reset();
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_FALSE(Exists(dir / "b"));
}

TEST(LFileList, PopFrontHandsOverInOrder)
{
    TempDir dir;
    LFileList list;
    list.AddFile(LFile(dir.L("1")));
    list.AddFile(LFile(dir.L("2")));
    std::unique_ptr<LFile> first(list.PopFrontFile());
    std::unique_ptr<LFile> second(list.PopFrontFile());
    EXPECT_EQ(N(first->GetFileName()), "1");
    EXPECT_EQ(N(second->GetFileName()), "2");
    EXPECT_EQ(list.PopFrontFile(), nullptr);
}

TEST(LFileList, SortOrdersByThePredicate)
{
    TempDir dir;
    LFileList list;
    // More than 16 elements, in an order that is neither sorted nor reversed.
    std::vector<int> order;
    // 17 and 40 share no factor, so each number from 0 to 39 appears once: 0, 17, 34, 11 and so
    // on.
    for (int i = 0; i < 40; ++i) order.push_back((i * 17) % 40);
    // The leading zero makes text order match number order; without it "f10" would sort before
    // "f2".
    for (int i : order) list.AddFile(LFile(dir.L("f" + std::string(i < 10 ? "0" : "") + std::to_string(i))));
    list.Sort([](const LFile*& a, const LFile*& b) { return a->GetPathName().str() < b->GetPathName().str(); });
    ASSERT_EQ(list.GetCount(), 40u);
    for (std::uint32_t i = 1; i < list.GetCount(); ++i)
        EXPECT_LT(list.GetFile(i - 1).GetPathName().str(), list.GetFile(i).GetPathName().str());
}

TEST(LPairFileList, PairsFoundByValueAndPoppedInOrder)
{
    TempDir dir;
    LPairFileList pairs;
    LFile* out = nullptr;
    LFile* in = nullptr;
    pairs.PopFrontPair(in, out);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);

    pairs.AddPair(LFile(dir.L("src.dv")), LFile(dir.L("out.mpg")));
    // Either half of a pair may be null, and such a pair still counts.
    pairs.AddPair(new LFile(dir.L("src2.dv")), nullptr);
    pairs.AddPair(nullptr, new LFile(dir.L("orphan")));
    EXPECT_EQ(pairs.GetCount(), 3u);

    // The argument is a new LFile with a core of its own, so the match rests on equal path text,
    // and the case of letters matters.
    LFile* found = pairs.FindSecondFile(LFile(dir.L("src.dv")));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(N(found->GetFileName()), "out.mpg");
    EXPECT_EQ(pairs.FindSecondFile(LFile(dir.L("SRC.DV"))), nullptr);
    // A null file finds nothing, even though the third pair has a null first half.
    EXPECT_EQ(pairs.FindSecondFile(LFile()), nullptr);

    const LFile* a = nullptr;
    const LFile* b = nullptr;
    pairs.GetPair(1, a, b);
    EXPECT_EQ(N(a->GetFileName()), "src2.dv");
    EXPECT_EQ(b, nullptr);
    // The exception text is the one LFileList uses, although a pair list was asked.
    EXPECT_EQ(ThrownText<ArrayIndexOutOfBoundsException>([&] { pairs.GetPair(3, a, b); }), "LFileList::GetFile");

    LPairFileList copy(pairs);
    // The copy keeps its own pairs, so clearing the source leaves its count at three.
    pairs.Clear();
    EXPECT_EQ(copy.GetCount(), 3u);
    copy.PopFrontPair(in, out);
    std::unique_ptr<LFile> ownIn(in), ownOut(out);
    EXPECT_EQ(N(in->GetFileName()), "src.dv");
    EXPECT_EQ(N(out->GetFileName()), "out.mpg");
    EXPECT_EQ(copy.GetCount(), 2u);
}

TEST(LFolderList, OwnsItsFolders)
{
    LFolderList list;
    list.AddFolder(new LFolder(u"/a"));
    list.AddFolder(new LFolder(u"/b"));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetFolder(1).GetPath(), u"/b");
    EXPECT_EQ(ThrownText<ArrayIndexOutOfBoundsException>([&] { list.GetFolder(2); }), "LFolderList::GetFolder");
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}
