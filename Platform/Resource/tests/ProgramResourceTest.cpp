// Program resources read back from the test bundle field by field, and the
// authoring program's resource-only module found beside the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "Resource/ResourceRecords.h"

using namespace Discaro::Resource;

namespace {

// Null as the module means the test program itself, so the expected values belong to dialog 834
// built into it.
TEST(UiResourceDialog, ReadsBackFieldByField)
{
    DialogTemplate d;
    ASSERT_TRUE(LoadDialogTemplate(nullptr, MAKEINTRESOURCEA(834), d));
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.y, 20);
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 120);
    EXPECT_EQ(d.caption, u"Caf\u00e9 settings");
    EXPECT_EQ(d.style, 0x80000000u | 0x00C00000u | 0x80u);
    EXPECT_EQ(d.exStyle, 0x100u);
    EXPECT_EQ(d.face, u"Liberation Sans");
    EXPECT_EQ(d.points, 9);
    ASSERT_EQ(d.controls.size(), 3u);
    const DialogControlTemplate& ok = d.controls[0];
    EXPECT_EQ(ok.id, 1);
    EXPECT_EQ(ok.className, u"BUTTON");
    EXPECT_EQ(ok.text, u"OK");
    EXPECT_EQ(ok.x, 210);
    EXPECT_EQ(ok.y, 90);
    EXPECT_EQ(ok.width, 80);
    EXPECT_EQ(ok.height, 24);
    EXPECT_EQ(ok.style, 0x1u | 0x00010000u);
    EXPECT_EQ(ok.exStyle, 0u);
    // An id of -1 must keep its sign rather than read back as 65535.
    EXPECT_EQ(d.controls[1].id, -1);
    EXPECT_EQ(d.controls[1].text, u"Name: \"quoted\"");
    EXPECT_EQ(d.controls[1].exStyle, 0x20000u);
    EXPECT_EQ(d.controls[2].text, u"");
    EXPECT_EQ(d.controls[2].exStyle, 0x200u);

    DialogTemplate empty;
    // Dialog 835 exists without controls, which is a success with an empty list. Id 836 names no
    // dialog, so that load answers false.
    ASSERT_TRUE(LoadDialogTemplate(nullptr, MAKEINTRESOURCEA(835), empty));
    EXPECT_TRUE(empty.controls.empty());
    EXPECT_FALSE(LoadDialogTemplate(nullptr, MAKEINTRESOURCEA(836), empty));
}

TEST(UiResourceDialog, DamagedBytesReadAsMissing)
{
    DialogTemplate d;
    d.caption = u"c";
    d.controls.resize(2);
    const std::string bytes = EncodeDialog(d);
    // Cuts run from 0 bytes to one short of the whole, so a record that ends inside any field must
    // be refused.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeDialog(bytes.data(), cut, d)) << cut;
    // Bytes left over are an error too: the decoder must use up its input exactly.
    std::string grown = bytes + "x";
    EXPECT_FALSE(DecodeDialog(grown.data(), grown.size(), d));
    // A control count far beyond the bytes is refused before any allocation.
    std::string huge = bytes;
    // Seven 4-byte numbers, a 4-byte length with the one 2-byte unit of "c", and the 4-byte length
    // of the empty face: 28 + 4 + 2 + 4 = 38.
    const std::size_t countAt = 7 * 4 + 4 + 2 + 4; // numbers, caption, empty face
    // Byte 41 is the highest of the little-endian count, which turns 2 into 0x7F000002.
    huge[countAt + 3] = '\x7f';
    EXPECT_FALSE(DecodeDialog(huge.data(), huge.size(), d));
}

TEST(UiResourceMenu, NestedPopupsItemsAndSeparators)
{
    MenuTemplate m;
    ASSERT_TRUE(LoadMenuTemplate(nullptr, MAKEINTRESOURCEA(834), m));
    ASSERT_EQ(m.items.size(), 2u);
    const MenuItemTemplate& file = m.items[0];
    EXPECT_EQ(file.kind, MenuItemTemplate::Kind::Popup);
    EXPECT_EQ(file.text, u"&File");
    // A separator is an entry of its own, so Open, the separator and the nested popup make three
    // children.
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].text, u"&Open...\tCtrl+O");
    EXPECT_EQ(file.children[0].id, 100u);
    EXPECT_EQ(file.children[1].kind, MenuItemTemplate::Kind::Separator);
    ASSERT_EQ(file.children[2].children.size(), 1u);
    EXPECT_EQ(file.children[2].children[0].id, 101u);
    EXPECT_EQ(m.items[1].kind, MenuItemTemplate::Kind::Item);
    EXPECT_EQ(m.items[1].id, 102u);
}

TEST(UiResourceAccelerators, TableAndCopies)
{
    HACCEL table = LoadAcceleratorsW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(834));
    ASSERT_NE(table, nullptr);
    // With no buffer and a count of 0 the call just tells how many entries there are.
    ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
    ACCEL entries[3]{};
    ASSERT_EQ(CopyAcceleratorTableW(table, entries, 3), 3);
    const ACCEL expected[] = {{FVIRTKEY | FCONTROL, 'O', 100},
                              {FVIRTKEY, 0x74, 103},
                              {FVIRTKEY | FSHIFT | FALT, 0x2E, 104}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].fVirt, expected[i].fVirt) << i;
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].cmd, expected[i].cmd) << i;
    }
    // A smaller count limits the copy, and the answer is the number copied, not the number held.
    EXPECT_EQ(CopyAcceleratorTableW(table, entries, 1), 1);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    // The first call ended the handle, so destroying it again must answer false.
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    EXPECT_EQ(LoadAcceleratorsW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(835)), nullptr);
}

TEST(UiResourceIds, PerTypeIdsCoexist)
{
    HMODULE self = GetModuleHandleA(nullptr);
    // 834 serves a dialog, a bitmap, a menu and an accelerator table at once, so a lookup needs
    // type and id together. The vectors compare in order, so ids are expected ascending.
    EXPECT_EQ(ResourceIds(self, RT_DIALOG), (std::vector<unsigned>{834, 835}));
    EXPECT_EQ(ResourceIds(self, RT_BITMAP), (std::vector<unsigned>{834}));
    EXPECT_EQ(ResourceIds(self, RT_ICON), (std::vector<unsigned>{7}));
    EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(834), reinterpret_cast<const char16_t*>(RT_DIALOG)), nullptr);
    EXPECT_NE(FindResourceW(self, u"logo", u"png"), nullptr); // texts compare without case
    // The bitmap is kept as a packed DIB: the file header is gone.
    HRSRC bmp = FindResourceA(self, MAKEINTRESOURCEA(834), RT_BITMAP);
    ASSERT_NE(bmp, nullptr);
    // 78 bytes less the 14-byte file header leaves 64, which begin with the 40-byte info header.
    EXPECT_EQ(SizeofResource(self, bmp), 78u - 14u);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(self, bmp)));
    EXPECT_EQ(bytes[0], 40);
    // A named bitmap is found by its name, in any letter case, and is no id.
    EXPECT_NE(FindResourceW(self, u"SMALL_NAMED", reinterpret_cast<const char16_t*>(RT_BITMAP)), nullptr);
}

TEST(UiResourceModule, LoadLibraryFindsTheModuleBesideTheProgram)
{
    HMODULE module = LoadLibraryExW(u"qdpRes-e", nullptr, 0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, GetModuleHandleA("qdpRes-e"));
    DialogTemplate about;
    EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(100), about));
    EXPECT_FALSE(about.controls.empty());
    // One load is undone by one FreeLibrary. GetModuleHandleA above adds no reference, so the
    // second call must fail.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    // Paths, an empty name, an unknown one and one with a leading dot all give null.
    for (const char16_t* bad : {u"../bin/qdpRes-e", u"/tmp/x", u"", u"nosuch", u".hidden"})
        EXPECT_EQ(LoadLibraryExW(bad, nullptr, 0), nullptr);
}

} // namespace
