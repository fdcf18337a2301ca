// Every resource the previewer asks qdpRes-p for is there: its strings (the
// audio text with its one number), its dialogs with every control the
// layouts place, the icon, the caption pictures, and the four state
// pictures of every button in both sizes, each the size its layouts give.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "dcaro-p/PreviewerDlg.h"
#include "dcaro-p/PreviewerIds.h"

namespace {

using namespace Previewer;

SIZE BitmapSize(HMODULE module, const char16_t* name)
{
    HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(module), name);
    if (!bitmap) return SIZE{0, 0};
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    DeleteObject(bitmap);
    return SIZE{info.bmWidth, info.bmHeight};
}

TEST(DcaroPResources, EveryIdTheProgramAsksForIsInTheModule)
{
    HMODULE module = LoadLibraryExW(kResourceModule, nullptr, 0);
    ASSERT_NE(module, nullptr);
    for (UINT id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u,
                    26u, 27u, 28u, 29u, 89u}) {
        char16_t text[256] = {};
        EXPECT_GT(LoadStringW(module, id, text, 256), 0) << "string " << id;
        EXPECT_EQ(std::u16string(text).find(u'%'), std::u16string::npos) << "string " << id;
    }
    char16_t audio[256] = {};
    ASSERT_GT(LoadStringW(module, kStrAudioFormat, audio, 256), 0);
    const std::u16string format(audio);
    EXPECT_NE(format.find(u"%d"), std::u16string::npos);
    EXPECT_EQ(format.find(u'%', format.find(u"%d") + 1), std::u16string::npos) << "one number only";

    EXPECT_NE(LoadIconW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(kIcon)), nullptr);
    for (UINT id = 1332; id <= 1359; ++id)
        EXPECT_EQ(BitmapSize(module, MAKEINTRESOURCEW(id)).cx, 20) << "caption bitmap " << id;
    EXPECT_GT(BitmapSize(module, MAKEINTRESOURCEW(10001)).cx, 0);

    Discaro::Resource::DialogTemplate box;
    EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(120), box));

    Discaro::Resource::DialogTemplate dialog;
    ASSERT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(kDialog), dialog));
    std::map<int, std::u16string> texts;
    for (const auto& c : dialog.controls) texts[c.id] = c.text;
    // Every control a layout places, and a picture set per button whose
    // size is the place the layout gives it.
    for (Layout layout : {Layout::Small, Layout::Large, Layout::Remote}) {
        const LayoutTable& table = LayoutFor(layout);
        const std::u16string suffix = layout == Layout::Small ? u"" : kLargeSuffix;
        for (std::size_t i = 0; i < table.count; ++i) {
            const ControlPlace& p = table.places[i];
            ASSERT_TRUE(texts.count(p.id)) << "control " << p.id;
            bool button = false;
            for (int b : kImageButtons) button = button || b == p.id;
            if (!button) continue;
            std::vector<std::u16string> bases{texts[p.id]};
            if (p.id == kBtnReturn) bases.push_back(kAudioButtonBitmap);
            for (const std::u16string& base : bases)
                for (const char16_t* state : {u"U", u"D", u"F", u"X"}) {
                    const std::u16string name = base + state + suffix;
                    const SIZE size = BitmapSize(module, name.c_str());
                    EXPECT_EQ(size.cx, p.width) << Discaro::Text::Utf16ToUtf8(name, 0xFFFD);
                    EXPECT_EQ(size.cy, p.height) << Discaro::Text::Utf16ToUtf8(name, 0xFFFD);
                }
        }
    }
    FreeLibrary(module);
}

} // namespace
