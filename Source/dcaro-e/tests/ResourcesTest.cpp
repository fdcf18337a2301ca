// Every resource the shell asks for is in qdpRes-e, strings with the
// conversions their callers format them with; and the shell's ids are all
// in the manifest, so a new id cannot skip it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Gdi/Gdi.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "dcaro-e/ShellIds.h"

namespace {

using namespace Varnis::ShellIds;

// One manifest line. What detail holds depends on kind: for a string its conversions in the form
// Conversions() builds, for a bitmap its size as width, "x" and height; the checks of the other
// kinds do not read it.
struct Entry {
    std::string kind;
    unsigned id = 0;
    std::string detail;
};

// Reads the manifest anew on each call. A file that cannot be opened gives an empty list and no
// error, so the callers have to notice that themselves.
std::vector<Entry> Manifest()
{
    std::vector<Entry> entries;
    std::ifstream in(DISCARO_EDIT_SHELL_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        // Only a # in the first column marks a comment.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Entry e;
        words >> e.kind >> e.id;
        // Takes the rest of the line with its inner blanks, so "string 7 %d %s" gives the detail
        // "%d %s". A line that ends after its id leaves detail empty, which for a string means no
        // conversions.
        std::getline(words >> std::ws, e.detail);
        entries.push_back(e);
    }
    return entries;
}

// The printf conversions of a text, in order ("%d %s").
std::string Conversions(const std::u16string& text)
{
    std::string found;
    // Stopping one short of the end keeps text[i + 1] in range; a lone % as the last character is
    // ignored.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (text[i + 1] == u'%') {
            ++i;
            continue;
        }
        // Flags, width, precision and l are skipped, so only the conversion letter counts: "%d of
        // %-5ld" gives "%d %d".
        std::size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.l").find(static_cast<char>(text[j])) != std::string::npos)
            ++j;
        if (j < text.size()) found += (found.empty() ? "%" : " %") + std::string(1, static_cast<char>(text[j]));
        i = j;
    }
    return found;
}

TEST(EditShellResources, EveryManifestEntryIsInTheModule)
{
    HMODULE module = LoadLibraryExW(u"qdpRes-e", nullptr, 0);
    ASSERT_NE(module, nullptr);
    const auto entries = Manifest();
    // Without this floor an unread manifest would leave the loop nothing to check, and the test
    // would pass.
    ASSERT_GT(entries.size(), 20u);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.kind + " " + std::to_string(e.id));
        if (e.kind == "string") {
            char16_t text[512] = {};
            // LoadStringW returns 0 for an id the module does not have.
            ASSERT_GT(LoadStringW(module, e.id, text, 512), 0);
            EXPECT_EQ(Conversions(text), e.detail);
        } else if (e.kind == "dialog") {
            Discaro::Resource::DialogTemplate dialog;
            EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(e.id), dialog));
        } else if (e.kind == "bitmap") {
            HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(e.id));
            ASSERT_NE(bitmap, nullptr);
            BITMAP size{};
            ASSERT_TRUE(GetObjectW(bitmap, sizeof size, &size));
            EXPECT_EQ(std::to_string(size.bmWidth) + "x" + std::to_string(size.bmHeight), e.detail);
            DeleteObject(bitmap);
        } else if (e.kind == "accelerators") {
            HACCEL table = LoadAcceleratorsW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(e.id));
            ASSERT_NE(table, nullptr);
            ACCEL keys[8] = {};
            const int count = CopyAcceleratorTableW(table, keys, 8);
            // A set, so two keys may share one command, but a command outside these four fails.
            std::set<unsigned> commands;
            for (int i = 0; i < count; ++i) commands.insert(keys[i].cmd);
            EXPECT_EQ(commands, (std::set<unsigned>{kCommandNew, kCommandOpen, kCommandSave, kCommandHelp}));
        } else if (e.kind == "menu") {
            EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(e.id), RT_MENU), nullptr);
        } else if (e.kind == "icon") {
            EXPECT_NE(LoadIconW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(e.id)), nullptr);
        } else {
            ADD_FAILURE() << "unknown kind";
        }
    }
    FreeLibrary(module);
}

// Complements the test above: an id found here is in the manifest, and that test shows each
// manifest entry to be in the module.
TEST(EditShellResources, TheShellsIdsAreInTheManifest)
{
    // Keyed by kind and id together, since one number can serve several kinds, as kFrameResource
    // does for the accelerators and the icon.
    std::set<std::pair<std::string, unsigned>> listed;
    for (const Entry& e : Manifest()) listed.insert({e.kind, e.id});
    const unsigned strings[] = {
        kFreeSpaceOneDrive,     kFreeSpaceCapture,   kFreeSpaceWork,  kRemoteSession,     kInstanceAccessDenied,
        kCaptureFolderReplaced, kWorkFolderReplaced, kDisplayRefused, kAutomaticModeRuns, kStillImportInMpeg1,
        kVideoPlaybackRefused,  kCleanUpToolRuns,    kQualityChange,  kTitleReflect,      kNoWorkSpaceForConversion,
        kPackagesMissing,       kStepUnavailable};
    for (unsigned id : strings) EXPECT_TRUE(listed.count({"string", id})) << id;
    for (unsigned id : {kAboutTemplate, kInitialViewTemplate}) EXPECT_TRUE(listed.count({"dialog", id})) << id;
    EXPECT_TRUE(listed.count({"bitmap", kSplashBitmap}));
    EXPECT_TRUE(listed.count({"accelerators", kFrameResource}));
    EXPECT_TRUE(listed.count({"icon", kFrameResource}));
    EXPECT_TRUE(listed.count({"menu", kPopupMenu}));
}

} // namespace
