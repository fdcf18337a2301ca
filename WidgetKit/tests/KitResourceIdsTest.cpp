// The id table: every field listed once, every id of the editing program's
// table present in qdpRes-e and in the probe bundle, and an installed table
// is the one the kit reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "KitTestSupport.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"

namespace {

bool Holds(HMODULE module, KitIdKind kind, UINT id)
{
    switch (kind) {
    case KitIdKind::Bitmap: return ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP) != nullptr;
    case KitIdKind::Icon: return ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON) != nullptr;
    case KitIdKind::Menu: return ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_MENU) != nullptr;
    case KitIdKind::Dialog: {
        Discaro::Resource::DialogTemplate d;
        return LoadDialogTemplate(module, MAKEINTRESOURCEA(id), d);
    }
    case KitIdKind::String: {
        char16_t text[4];
        return ::LoadStringW(module, id, text, 4) > 0;
    }
    }
    return false;
}

TEST(KitResourceIds, ForEachIdListsEveryFieldOnce)
{
    // Every field is a UINT or an array of them, so the table's size counts
    // its ids; a field missing from ForEachId (or listed twice) shows here.
    std::size_t count = 0;
    std::set<std::string> names;
    EditingKitResourceIds().ForEachId([&](KitIdKind, UINT, const char* name) {
        ++count;
        EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
    });
    EXPECT_EQ(count, sizeof(KitResourceIds) / sizeof(UINT));
}

TEST(KitResourceIds, EveryEditingIdIsInTheProgramsLibraryAndTheProbe)
{
    for (const char16_t* name : {u"qdpRes-e", u"kit-probe"}) {
        HMODULE module = KitTesting::LoadModule(name);
        ASSERT_NE(module, nullptr);
        EditingKitResourceIds().ForEachId([&](KitIdKind kind, UINT id, const char* field) {
            EXPECT_NE(id, 0u) << field << " has no id";
            EXPECT_TRUE(Holds(module, kind, id)) << field << " (" << id << ") missing from "
                                                 << (name[0] == u'q' ? "qdpRes-e" : "kit-probe");
        });
    }
}

TEST(KitResourceIds, TheInstalledTableIsTheOneRead)
{
    KitResourceIds swapped = EditingKitResourceIds();
    swapped.track = 4242;
    InstallKitResourceIds(swapped);
    EXPECT_EQ(KitIds().track, 4242u);
    InstallKitResourceIds(EditingKitResourceIds());
    EXPECT_EQ(KitIds().track, EditingKitResourceIds().track);
}

} // namespace
