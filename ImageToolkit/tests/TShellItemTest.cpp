/*
 * Checks shell items, drive information and shortcuts against a made-up machine. The fixture
 * builds a temporary folder tree and replaces the special folders, the mount table, the sysfs root
 * and the volume sizes, so results do not depend on the computer running the tests. A drive query
 * finds the mount that holds a path, takes its device number to look up the removable mark, and
 * asks the volume query for sizes. These replacements are global, so TearDown has to put them back
 * after each test. The rest covers parents, ordering, listing of children, running a shortcut's
 * target and loading a picture from an item.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/TempDir.h"
#include "FileSystem/VolumeQuery.h"
#include "ImageToolkit/TDriveInfo.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TShellItem.h"
#include "ImageToolkit/TShortcut.h"
#include "PictureFiles.h"
#include "Shell/Launch.h"
#include "Shell/MountTable.h"
#include "Shell/ShellFolders.h"

using namespace Discaro::Shell;

namespace {

// Volumes of set sizes by root.
class SizedVolumes : public Discaro::FileSystem::VolumeQuery {
public:
    // Total bytes by mount path. The path must match exactly; one not listed here makes GetSpace
    // fail.
    std::map<std::string, std::uint64_t> totals;
    bool GetSpace(const std::string& path, Discaro::FileSystem::VolumeSpace& space) const override
    {
        auto it = totals.find(path);
        if (it == totals.end()) return false;
        space.totalBytes = it->second;
        // A quarter is reported free, so the 512 MiB card has 128 MiB.
        space.availableBytes = it->second / 4;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
};

std::string mkdirs(const std::string& path)
{
    // The path goes through a shell in single quotes, so it must not contain a single quote
    // itself.
    std::system(("mkdir -p '" + path + "'").c_str());
    return path;
}

std::string pathOf(const TShellItem& item)
{
    char buffer[1024];
    // The result is not looked at: for an item that stayed empty, the tests expect an empty text
    // in the buffer.
    item.GetPath(buffer, sizeof buffer);
    return buffer;
}

class ShellItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        SetFolderOverride(Folder::Desktop, mkdirs(root + "/Desktop"));
        SetFolderOverride(Folder::Documents, mkdirs(root + "/Documents"));
        SetFolderOverride(Folder::Pictures, mkdirs(root + "/Pictures"));
        SetFolderOverride(Folder::StartMenu, mkdirs(root + "/user-apps"));
        SetFolderOverride(Folder::Programs, root + "/user-apps");
        // Only named here and not created, so the all-users menu does not exist until a test makes
        // it.
        SetFolderOverride(Folder::CommonStartMenu, root + "/common-apps");
        // Drives: a 512 MiB card, a 2 GiB stick, both with the indicator
        // file; a CD, a share, a floppy and a fixed disk.
        for (const char* d : {"card", "stick", "cd", "share", "floppy", "disk"}) mkdirs(root + "/media/" + d);
        TestSupport::WriteFile(root + "/media/card/CARDNOTE.IND", "");
        TestSupport::WriteFile(root + "/media/stick/CARDNOTE.IND", "");
        const std::string m = root + "/media/";
        // Lines in the form of /proc/self/mountinfo: the third field is the device number, the
        // fifth the mount path, and the file system type and device follow the dash. The device
        // numbers link these mounts to the sysfs entries written below.
        SetMountInfoText("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "2 1 8:17 / " +
                         m +
                         "card rw - vfat /dev/sdb1 rw\n"
                         "3 1 8:33 / " +
                         m +
                         "stick rw - vfat /dev/sdc1 rw\n"
                         "4 1 11:0 / " +
                         m +
                         "cd ro - udf /dev/sr0 ro\n"
                         "5 1 0:40 / " +
                         m +
                         "share rw - cifs //srv/share rw\n"
                         "6 1 2:0 / " +
                         m +
                         "floppy rw - vfat /dev/fd0 rw\n"
                         "7 1 8:2 / " +
                         m + "disk rw - ext4 /dev/sda2 rw\n");
        mkdirs(sysfs.path() + "/dev/block");
        // Card, stick and floppy are marked removable; the fixed disk gets no entry.
        for (const char* d : {"8:17", "8:33", "2:0"}) {
            mkdirs(sysfs.path() + "/dev/block/" + d);
            TestSupport::WriteFile(sysfs.path() + "/dev/block/" + d + "/removable", "1");
        }
        SetSysfsRoot(sysfs.path());
        volumes.totals[m + "card"] = 512ull << 20;
        volumes.totals[m + "stick"] = 2ull << 30;
        volumes.totals[m + "disk"] = 40ull << 40; // more KiB than 32 bits count
        // Hands out a pointer to a member of this fixture, so TearDown must take it back before
        // the fixture is destroyed.
        Discaro::FileSystem::SetVolumeQuery(&volumes);
    }
    void TearDown() override
    {
        ClearFolderOverrides();
        SetMountInfoText("");
        SetSysfsRoot("");
        SetOpenProgram("");
        Discaro::FileSystem::SetVolumeQuery(nullptr);
    }
    TestSupport::TempDir dir;
    TestSupport::TempDir sysfs;
    SizedVolumes volumes;
    std::string root;
};

TEST_F(ShellItems, PseudoFoldersAndPaths)
{
    struct Case {
        const char* text;
        std::string expected; // "" : the item stays empty
    } cases[] = {
        {"/desktop", root + "/Desktop"},     {"/MyDocuments", root + "/Documents"},
        {"/STARTMENU", root + "/user-apps"}, // no all-users menu: the user's own
        {"/programs", root + "/user-apps"},  {"/pylo", ""}, // its sub-folder does not exist yet
        {"/no-such-pseudo-folder", ""},
    };
    // The mixed case of the names also shows that pseudo folders are found whatever their case,
    // and a failed SetPath must leave the path empty.
    for (const Case& c : cases) {
        TShellItem item;
        EXPECT_EQ(item.SetPath(c.text), !c.expected.empty()) << c.text;
        EXPECT_EQ(pathOf(item), c.expected) << c.text;
    }
    // Makes common-apps as well, so from here on both pseudo folders lead to the all-users menu
    // instead of the user's own or nothing.
    mkdirs(root + "/common-apps/\xEF\xBC\xB0\xEF\xBC\xB9\xEF\xBC\xAC\xEF\xBC\xAF");
    TShellItem startMenu("/startmenu"), pylo("/pylo");
    EXPECT_EQ(pathOf(startMenu), root + "/common-apps");
    EXPECT_EQ(pathOf(pylo), root + "/common-apps/\xEF\xBC\xB0\xEF\xBC\xB9\xEF\xBC\xAC\xEF\xBC\xAF");

    TShellItem plain((root + "/Desktop/../Pictures").c_str());
    EXPECT_EQ(pathOf(plain), root + "/Pictures");
    EXPECT_TRUE(plain.GetAttributes() & TShellItem::kFolder);
    EXPECT_FALSE(TShellItem().SetPath((root + "/missing").c_str()));
}

TEST_F(ShellItems, ParentsAndDesktop)
{
    TShellItem deep((root + "/Pictures").c_str()), parent, grand;
    ASSERT_TRUE(deep.GetParent(parent));
    EXPECT_EQ(pathOf(parent), root);
    // A folder directly under the file system root has the desktop as its parent, not "/". The
    // desktop is the top, so asking for its parent fails.
    TShellItem top("/tmp"), desktop;
    ASSERT_TRUE(top.GetParent(desktop));
    EXPECT_TRUE(desktop.IsDesktop());
    EXPECT_EQ(desktop.GetDepth(), 0);
    EXPECT_EQ(desktop.GetLocation(false), TShellItem::kDesktop);
    EXPECT_FALSE(desktop.GetParent(grand));
    // Set to a value no call here returns, so that a size left unwritten would show.
    std::size_t size = 99;
    EXPECT_NE(desktop.GetPidl(&size), nullptr);
    // The desktop's list is only the two zero bytes that end a list. An empty item differs from
    // it: it has no list at all and size 0.
    EXPECT_EQ(size, 2u);
    TShellItem empty;
    EXPECT_EQ(empty.GetPidl(&size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(empty.GetParent(grand));
    // An empty item sorts before everything, just as anything sorts after a null list; below, a
    // parent sorts before its child.
    EXPECT_EQ(empty.Compare(deep), -1);
    EXPECT_EQ(deep.Compare(static_cast<const ITEMIDLIST*>(nullptr)), 1);
    EXPECT_TRUE(parent < deep);
    EXPECT_TRUE(TShellItem(deep) == deep);
}

TEST_F(ShellItems, LocationsOfDrivesAndSpecialFolders)
{
    const std::string m = root + "/media/";
    mkdirs(m + "card/DCIM");
    struct Case {
        std::string path;
        // Passed to GetLocation. When true, a folder below the drive's root also gets the drive's
        // location, and the drive may be probed for the indicator file.
        bool anyPath;
        unsigned expected;
    } cases[] = {
        {m + "card", true, 0x01010004},
        {m + "card", false, 0x10004}, // no probe without the flag
        {m + "card/DCIM", true, 0x01010004},
        {m + "card/DCIM", false, 0},
        {m + "stick", true, 0x10004}, // indicator, but 2 GiB
        {m + "floppy", true, 0x10001},
        {m + "cd", false, 0x10008},
        {m + "share", false, 0x10010},
        {m + "disk", false, 0x10002},
        {root + "/Documents", false, 0x80000004},
        {root + "/Pictures", false, 0x80000008},
        {root + "/Desktop", false, 0},
    };
    for (const Case& c : cases) {
        TShellItem item(c.path.c_str());
        EXPECT_EQ(item.GetLocation(c.anyPath), c.expected) << c.path << " " << c.anyPath;
    }
    TShellItem card((m + "card").c_str());
    EXPECT_EQ(card.GetAttributes(), 0xFFFEFFFFu);
}

TEST_F(ShellItems, DriveInfo)
{
    const std::string m = root + "/media/";
    struct Case {
        std::string path;
        int kind;
    } cases[] = {
        {m + "card/any/file.jpg", 0x10000002},
        {m + "stick", 2},
        {m + "cd", 3},
        {m + "share", 4},
        {m + "disk", 1},
        {"relative", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(TDriveInfo(c.path.c_str()).GetKind(), c.kind) << c.path;
    TDriveInfo card((m + "card").c_str());
    EXPECT_EQ(card.GetRoot(), m + "card");
    EXPECT_EQ(card.GetTotalKiB(), 512u * 1024);
    EXPECT_EQ(card.GetFreeKiB(), 128u * 1024);
    // 40 TiB are 42,949,672,960 KiB, more than 4,294,967,295, so the count stays at the highest
    // 32-bit value instead of wrapping to a small one.
    EXPECT_EQ(TDriveInfo((m + "disk").c_str()).GetTotalKiB(), 0xFFFFFFFFu);
}

TEST_F(ShellItems, EnumeratesVisibleChildrenInOrder)
{
    const std::string folder = mkdirs(root + "/album");
    mkdirs(folder + "/b-sub");
    mkdirs(folder + "/.hidden-sub");
    TestSupport::WriteFile(folder + "/c.jpg", "x");
    TestSupport::WriteFile(folder + "/a.png", "x");
    TestSupport::WriteFile(folder + "/.secret", "x");
    TShellItem album(folder.c_str()), child;
    auto names = [&](bool foldersOnly) {
        std::vector<std::string> out;
        // Ends any earlier listing first, because BeginEnum on an open one only goes back to its
        // start and would ignore foldersOnly.
        album.EndEnum();
        EXPECT_TRUE(album.BeginEnum(foldersOnly));
        while (album.NextChild(child)) out.push_back(pathOf(child).substr(folder.size() + 1));
        return out;
    };
    // Files and folders are sorted together by name, and names that begin with a dot are left out.
    EXPECT_EQ(names(false), (std::vector<std::string>{"a.png", "b-sub", "c.jpg"}));
    EXPECT_EQ(names(true), (std::vector<std::string>{"b-sub"}));
    ASSERT_TRUE(album.BeginEnum(false)); // restarts the open enumeration
    ASSERT_TRUE(album.NextChild(child));
    // The first child is b-sub and not a.png, although false was passed: the listing still open
    // was for folders only and keeps that choice when restarted.
    EXPECT_EQ(pathOf(child), folder + "/b-sub");
}

TEST_F(ShellItems, ShortcutsLoadSaveAndRun)
{
    const std::string target = mkdirs(root + "/Pictures/2004 summer");
    ::symlink(target.c_str(), (root + "/Desktop/summer").c_str());
    // A symbolic link serves as the shortcut here; the saved .desktop file further down is the
    // other form that Load accepts.
    TShellItem link((root + "/Desktop/summer").c_str());
    EXPECT_TRUE(link.GetAttributes() & TShellItem::kLink);
    EXPECT_EQ(pathOf(link), target); // a folder shortcut's path is its target's

    TShortcut loaded((root + "/Desktop/summer").c_str());
    EXPECT_STREQ(loaded.GetPath().GetBuffer(), target.c_str());
    EXPECT_EQ(loaded.GetShowCommand(), 5);
    const std::string saved = root + "/Desktop/summer.desktop";
    ASSERT_EQ(loaded.Save(saved.c_str()), S_OK);
    TShortcut again;
    ASSERT_EQ(again.Load(saved.c_str()), S_OK);
    EXPECT_STREQ(again.GetPath().GetBuffer(), target.c_str());

    EXPECT_EQ(TShortcut().Save(saved.c_str()), E_FAIL); // nothing loaded
    ::symlink((root + "/gone").c_str(), (root + "/Desktop/dangling").c_str());
    // This object already held a target, yet loading a link that leads nowhere must report
    // failure.
    EXPECT_EQ(again.Load((root + "/Desktop/dangling").c_str()), E_FAIL);

    // Run hands the target, unchanged and unparsed, to the opener.
    const std::string odd = root + "/$(touch pwned); 'x'";
    // Made with mkdir directly, because the helper above goes through a shell and this name
    // contains single quotes.
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    ::symlink(odd.c_str(), (root + "/odd").c_str());
    const std::string record = root + "/opened.txt";
    const std::string opener =
        TestSupport::WriteFile(root + "/opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    ::chmod(opener.c_str(), 0755);
    SetOpenProgram(opener);
    TShortcut odd_link((root + "/odd").c_str());
    ASSERT_TRUE(odd_link.Run(nullptr));
    // Run returns without waiting for the opener, so the record is polled for at most 200 * 10 ms,
    // about 2 seconds.
    for (int i = 0; i < 200 && PictureFiles::Slurp(record).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(PictureFiles::Slurp(record), odd);
    EXPECT_NE(::access((root + "/pwned").c_str(), F_OK), 0);
    SetOpenProgram(root + "/no-such-opener");
    // An opener that can't be started must be reported by Run itself.
    EXPECT_FALSE(odd_link.Run(nullptr));
}

TEST_F(ShellItems, PictureFromItemIdList)
{
    const std::string png = PictureFiles::Make("pidl.png", "convert -size 4x3 xc:navy {}");
    TShellItem item(png.c_str());
    // The caller owns the picture that CreateFromPidl returns. A folder or a null list gives null,
    // so the two checks below have nothing to delete.
    std::unique_ptr<TImage> picture(TImage::CreateFromPidl(item.GetPidl()));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetFormat(), 64);
    TShellItem folder(root.c_str());
    EXPECT_EQ(TImage::CreateFromPidl(folder.GetPidl()), nullptr);
    EXPECT_EQ(TImage::CreateFromPidl(nullptr), nullptr);
}

} // namespace
