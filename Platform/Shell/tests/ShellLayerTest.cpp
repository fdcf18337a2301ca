/*
 * Tests of the shell layer: item id lists, the mount table and desktop entries. The id list and
 * desktop entry tests go through the public functions and compare what comes back, with files in a
 * temporary folder where needed. The mount tests run on a made-up table and sysfs tree that the
 * fixture installs for the whole process and takes out again afterwards, so they do not depend on
 * the machine's own drives.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Shell/DesktopEntry.h"
#include "Shell/IdList.h"
#include "Shell/MountTable.h"

using namespace Discaro::Shell;

namespace {

// Each path is turned into a list and back. Doubled and trailing slashes vanish, "." is dropped,
// ".." removes the component before it, and ".." at the root stays at the root. The last case
// checks that spaces and bytes beyond ASCII pass unchanged.
TEST(IdList, PathsRoundTripThroughComponents)
{
    struct Case {
        const char* path;
        const char* back;
        int depth;
    } cases[] = {
        {"/", "/", 0},
        {"/home/user/Pictures", "/home/user/Pictures", 3},
        {"//srv//share/", "/srv/share", 2},
        {"/a/./b/../c", "/a/c", 2},
        {"/../x", "/x", 1},
        {"/with space/\xE5\x86\x99\xE7\x9C\x9F", "/with space/\xE5\x86\x99\xE7\x9C\x9F", 2},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> list;
        ASSERT_TRUE(IdListFromPath(c.path, list)) << c.path;
        const auto* ids = reinterpret_cast<const ITEMIDLIST*>(list.data());
        EXPECT_EQ(PathFromIdList(ids), c.back) << c.path;
        EXPECT_EQ(IdListDepth(ids), c.depth) << c.path;
        // The size counts the terminator, so it must equal the whole buffer.
        EXPECT_EQ(IdListSize(ids), list.size()) << c.path;
    }
    std::vector<BYTE> list;
    IdListFromPath("/ab/c", list);
    // "ab" takes 2 size bytes and 2 name bytes, hence 4; "c" takes 3. Sizes are stored low byte
    // first, and two zero bytes end the list: 9 bytes in all.
    EXPECT_EQ(list, (std::vector<BYTE>{4, 0, 'a', 'b', 3, 0, 'c', 0, 0}));
    // 70000 bytes exceed what a 16-bit size can count, 65535 with the size field itself.
    EXPECT_FALSE(IdListFromPath("/" + std::string(70000, 'n'), list));
    EXPECT_EQ(IdListSize(nullptr), 0u);
}

// Nine good lines and one that must be skipped. Some have the optional "shared" field and some do
// not, so the separator is met at both places. The doubled backslash puts a literal \040 into the
// text. The device numbers must match the links made in SetUp.
const char* const kMountInfo = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                               "27 1 253:0 / / rw,relatime shared:1 - ext4 /dev/mapper/root rw\n"
                               "30 27 8:17 / /media/card rw,relatime shared:5 - vfat /dev/sdb1 rw\n"
                               "31 27 8:33 / /media/usb\\040stick rw - exfat /dev/sdc1 rw\n"
                               "32 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                               "33 27 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
                               "34 27 0:51 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                               "35 27 2:0 / /media/floppy rw - vfat /dev/fd0 rw\n"
                               "36 27 8:1 / /data rw - xfs /dev/sda1 rw\n"
                               "garbage line\n";

// Lays out a small sysfs and points the mount table code at it. The links in dev/block lead from a
// device number to its folder, as in the real tree.
class MountTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A sysfs with one removable disk (sdb, its partition 8:17), one
        // fixed disk (sda) and a removable whole-disk floppy.
        auto dirs = {"block/sdb/sdb1", "block/sda/sda1", "block/sdc/sdc1", "block/fd0", "dev/block"};
        // The folders come first, since symlink does not create missing parents. The quotes keep a
        // temporary path with a space in one piece.
        for (const char* d : dirs) std::system(("mkdir -p '" + sysfs.path() + "/" + d + "'").c_str());
        // The flag is written for the disk and not for its partition, so the lookup for 8:17 has
        // to go up one folder. The floppy has no partition and carries its own flag.
        TestSupport::WriteFile(sysfs / "block/sdb/removable", "1\n");
        TestSupport::WriteFile(sysfs / "block/sdc/removable", "1\n");
        TestSupport::WriteFile(sysfs / "block/sda/removable", "0\n");
        TestSupport::WriteFile(sysfs / "block/fd0/removable", "1\n");
        ::symlink("../../block/sdb/sdb1", (sysfs / "dev/block/8:17").c_str());
        ::symlink("../../block/sdc/sdc1", (sysfs / "dev/block/8:33").c_str());
        ::symlink("../../block/sda/sda1", (sysfs / "dev/block/8:1").c_str());
        ::symlink("../../block/fd0", (sysfs / "dev/block/2:0").c_str());
        SetMountInfoText(kMountInfo);
        SetSysfsRoot(sysfs.path());
    }
    void TearDown() override
    {
        // Empty values bring back the system's table and sysfs; without this, later tests in the
        // process would see the made-up drives.
        SetMountInfoText("");
        SetSysfsRoot("");
    }
    // Destroyed after TearDown has run, so the sysfs root is reset before the folder goes.
    TestSupport::TempDir sysfs;
};

TEST_F(MountTableTest, ParsesMountInfo)
{
    const std::vector<Mount> mounts = ParseMountInfo(kMountInfo);
    // Ten lines go in; the garbage line has too few fields and is dropped without shifting the
    // order of the others.
    ASSERT_EQ(mounts.size(), 9u);
    EXPECT_EQ(mounts[1].mountPoint, "/");
    EXPECT_EQ(mounts[1].type, "ext4");
    EXPECT_EQ(mounts[2].device, "8:17");
    EXPECT_EQ(mounts[2].source, "/dev/sdb1");
    EXPECT_EQ(mounts[3].mountPoint, "/media/usb stick");
    EXPECT_EQ(mounts[5].source, "server:/export");
}

TEST_F(MountTableTest, DriveKindsAndRoots)
{
    // The root is Fixed though the tree has no entry for 253:0. The disc and the share are told by
    // type, and /proc is of a type that no rule names. "/media" has mounts below it but is none
    // itself. The trailing slash of "/mnt/share/" must not matter.
    struct Case {
        const char* root;
        DriveKind kind;
    } cases[] = {
        {"/", DriveKind::Fixed},
        {"/data", DriveKind::Fixed},
        {"/media/card", DriveKind::Removable},
        {"/media/usb stick", DriveKind::Removable},
        {"/media/cdrom", DriveKind::CdRom},
        {"/mnt/share/", DriveKind::Remote},
        {"/run/user/1000", DriveKind::RamDisk},
        {"/proc", DriveKind::Unknown},
        {"/media", DriveKind::NoRootDirectory},
        {"/media/floppy", DriveKind::Removable},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfDrive(c.root), c.kind) << c.root;
    EXPECT_EQ(MountPointOf("/media/card/DCIM/100/a.jpg"), "/media/card");
    // A shared prefix that ends inside a component does not count, so this falls to the root.
    EXPECT_EQ(MountPointOf("/media/cardboard"), "/");
    EXPECT_EQ(MountPointOf("/media/usb stick"), "/media/usb stick");
    EXPECT_EQ(MountPointOf("relative/path"), "");
    EXPECT_TRUE(IsMountPoint("/media/cdrom/"));
    EXPECT_FALSE(IsMountPoint("/media/cdrom/VIDEO_TS"));
}

TEST(DesktopEntry, ReadsLinksEntriesAndRefusesOthers)
{
    TestSupport::TempDir dir;
    // The URL in the second group must not replace the first. The comment holds a backslash and an
    // "n", which are to be read as a line break, and %20 in the URL as a space.
    TestSupport::WriteFile(dir / "pics.desktop",
                           "[Desktop Entry]\nType=Link\nName=Pics\n"
                           "URL=file:///home/u/My%20Pictures\nComment=Holiday\\nphotos\n"
                           "Icon=folder\n[Other]\nURL=file:///wrong\n");
    // This one has CRLF line ends, a quoted program with a space in its path, and the field code
    // %f, which has no file to stand for here.
    TestSupport::WriteFile(dir / "app.desktop",
                           "[Desktop Entry]\r\nType=Application\r\n"
                           "Exec=\"/opt/my app/run\" --open %f \"two words\" 100%%\r\n"
                           "Path=/opt/my app\r\n");
    TestSupport::WriteFile(dir / "dir.desktop", "[Desktop Entry]\nType=Directory\nName=x\n");
    TestSupport::WriteFile(dir / "plain.txt", "hello");
    ::symlink("sub/target", (dir / "relative").c_str());

    Shortcut s;
    ASSERT_TRUE(ReadShortcut(dir / "pics.desktop", s));
    EXPECT_EQ(s.target, "/home/u/My Pictures");
    EXPECT_EQ(s.description, "Holiday\nphotos");
    EXPECT_EQ(s.icon, "folder");
    EXPECT_FALSE(s.application);

    ASSERT_TRUE(ReadShortcut(dir / "app.desktop", s));
    EXPECT_TRUE(s.application);
    EXPECT_EQ(s.target, "/opt/my app/run");
    // %f is gone, while "100%%" keeps both percent signs and comes back in quotes.
    EXPECT_EQ(s.arguments, "--open \"two words\" \"100%%\"");
    EXPECT_EQ(s.workingDirectory, "/opt/my app");

    // The link's target does not exist. A relative target is still reported, joined to the folder
    // that holds the link.
    ASSERT_TRUE(ReadShortcut(dir / "relative", s));
    EXPECT_EQ(s.target, dir.path() + "/sub/target");

    // Refused are an entry of another type, a file that is no desktop entry and a missing file.
    EXPECT_FALSE(ReadShortcut(dir / "dir.desktop", s));
    EXPECT_FALSE(ReadShortcut(dir / "plain.txt", s));
    EXPECT_FALSE(ReadShortcut(dir / "missing.desktop", s));
}

// Writes one link and one application entry, reads them back and compares the fields. The target
// and the description hold a percent sign, a space, a quote and a line break, which have to
// survive the escaping in both directions.
TEST(DesktopEntry, WrittenEntriesReadBackAndValidate)
{
    TestSupport::TempDir dir;
    Shortcut link;
    link.target = "/home/u/100% sure/a\"b";
    link.description = "two\nlines";
    Shortcut app;
    app.application = true;
    app.target = "/usr/bin/viewer";
    app.arguments = "--slideshow \"my folder\"";
    app.workingDirectory = "/tmp";
    int n = 0;
    for (const Shortcut* s : {&link, &app}) {
        const std::string path =
            TestSupport::WriteFile(dir / ("s" + std::to_string(n++) + ".desktop"), DesktopEntryText(*s));
        Shortcut back;
        ASSERT_TRUE(ReadShortcut(path, back));
        EXPECT_EQ(back.target, s->target);
        EXPECT_EQ(back.arguments, s->arguments);
        EXPECT_EQ(back.description, s->description);
        EXPECT_EQ(back.workingDirectory, s->workingDirectory);
        // The outside validator is asked where it is installed; elsewhere this check is left out
        // and the round trip alone decides.
        if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + path + "' >/dev/null").c_str()), 0)
                << DesktopEntryText(*s);
        }
    }
    // The host "localhost" is dropped and %2F becomes a slash. "%zz" is not hexadecimal and stays
    // as it is. A URL of another scheme gives an empty path.
    EXPECT_EQ(PathFromFileUrl("file://localhost/a%2Fb%zz"), "/a/b%zz");
    EXPECT_EQ(PathFromFileUrl("http://example.org/"), "");
}

} // namespace
