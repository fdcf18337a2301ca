// The generator over the model's own disc root, menu group, page, buttons,
// story board and cuts (over fake materials): the model's visitors, its
// neighbour records and its id bookkeeping meet the generator's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../DiscFixture.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

using namespace TagwrightFakes;

LGlyphCoordinate Frame(int x, int y, int width, int height)
{
    LGlyphCoordinate frame;
    frame.SetPositionX(x);
    frame.SetPositionY(y);
    frame.SetWidth(width);
    frame.SetHeight(height);
    return frame;
}

class TagwrightRealModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUnique::GetInstance()->SetWorkFolder(LFolder(U16(work.path() + "/")));
        TestSupport::WriteFile(clips / "JumpRoot43NTSC.m2v", "ntsc");
        TestSupport::WriteFile(clips / "JumpRoot43PAL.m2v", "pal");
        LRegistry general{LString(u"Tervane\\Discaro\\1.3\\General")};
        general.Save(LString(u"DvdJumpRootFolderPath"), U16(clips.path()));

        dvd = std::make_unique<GlyphDvd>();
        board.reset(CreateGlyphCutList());
        for (int index = 0; index < 3; ++index) {
            auto cut = KeelformFakes::MakeCut(scope, "cut" + std::to_string(index) + ".mpg", KeelformFakes::Clip(1000));
            KeelformFakes::GiveImageSources(scope, *cut);
            cuts.push_back(cut.get());
            board->AddLastChild(cut.release());
        }

        MenuGroupColorRecord colors;
        for (std::uint32_t entry = 0; entry < 16; ++entry) colors.colorMap[entry] = entry * 0x000101;
        for (auto& record : colors.buttonColorInformation)
            for (std::uint32_t value = 0; value < 16; ++value) record[value] = value % 2 ? 15 : value / 2;
        top = dvd->CreateTopMenuGroup(colors);
        page = top->CreateMenu(scope.Picture("background.png").GetPathName(), LString(), 1, 0);
        ASSERT_NE(page, nullptr);
        page->SetSubPicture(RECT{0, 0, 720, 480}, scope.File("SubPicture.bmp").GetPathName());
        TextPropertyRecord record;
        record.size = sizeof(TextPropertyRecord);
        record.text = u"Chapter";
        record.singleByteFontFace = u"Sans";
        record.multiByteFontFace = u"Sans";
        record.fontSize = 18;
        for (int index = 0; index < 3; ++index) {
            ILGlyphButton* button = page->CreateButtonFromFile(Frame(100 + 200 * index, 100, 150, 100), cuts[index],
                                                               LString(), Frame(100 + 200 * index, 100, 150, 100),
                                                               Frame(100 + 200 * index, 210, 150, 30), record);
            ASSERT_NE(button, nullptr);
            buttons.push_back(button);
        }
        page->UpdateAdjoinButtons();
        // Last: every edit of the page drops its rendered image.
        page->SetMenuImage(scope.File("menu.m2v"), 15000);
        dvd->SetStartGlyph(top);

        fixture.manager.disc = dvd.get();
        fixture.manager.storyBoard = board.get();
        fixture.manager.stills = nullptr;
    }

    bool NoGlyphHoldsAnId() const
    {
        std::vector<const ILDvdmlTagMixin*> glyphs = {top, page, board.get()};
        for (ILGlyphCut* cut : cuts) glyphs.push_back(cut);
        for (ILGlyphButton* button : buttons) glyphs.push_back(button);
        for (const ILDvdmlTagMixin* glyph : glyphs)
            if (glyph->GetDvdmlId() != 0) return false;
        return true;
    }

    SettingsTest::ScopedHives hives{"tagwright-model"};
    TestSupport::TempDir work;
    TestSupport::TempDir clips;
    KeelformFakes::FakeMaterialsScope scope;
    std::unique_ptr<GlyphDvd> dvd;
    std::unique_ptr<GlyphCutList> board;
    std::vector<ILGlyphCut*> cuts;
    ILGlyphMenuGroup* top = nullptr;
    ILGlyphMenu* page = nullptr;
    std::vector<ILGlyphButton*> buttons;
    DiscFixture fixture;
};

TEST_F(TagwrightRealModel, MenusChaptersAndNeighboursBindTwiceOverTheModelsOwnGlyphs)
{
    for (int generation = 0; generation < 2; ++generation) {
        ASSERT_TRUE(fixture.Generate()) << generation;
        EXPECT_EQ(fixture.DocumentFaults(), std::vector<std::string>()) << generation;
        const std::string hli = "//VTSM/VOBS/VOB_BLK/VOB/CELL/NAVIGATION/HLI";
        EXPECT_EQ(fixture.Count(hli + "/BTN"), 3u);
        for (int index = 1; index <= 3; ++index) {
            const std::string button = hli + "/BTNGR/BTNI[" + std::to_string(index) + "]";
            EXPECT_EQ(fixture.Value(button + "/BTN_CMD/CMD/JumpVTS_PTT/@PTTN"),
                      fixture.Value("//VTSTT/PGCIT/PGCI/PG[" + std::to_string(index) + "]/@ID"))
                << generation << " " << index;
        }
        // The model's neighbours of a row: each button names the next.
        EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[1]/AJBTN_POSI/@Right"), fixture.Value(hli + "/BTN[2]/@Label"));
        EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[3]/AJBTN_POSI/@Left"), fixture.Value(hli + "/BTN[2]/@Label"));
        EXPECT_EQ(fixture.Value("//FP_PGC/PRE_CMD/CMD/JumpSS/@MenuID"), "Root");
        EXPECT_EQ(fixture.Count("//VMGM/VOBS//CELL/VIDEO/VU"), 1u);
        EXPECT_EQ(fixture.Count("//SUB-PICTURE/SPU/PXD/BMP"), 1u);
        EXPECT_EQ(fixture.Count("//VTSTT/VOBS//CELL"), 3u);
        EXPECT_TRUE(NoGlyphHoldsAnId()) << generation;
    }
}

TEST_F(TagwrightRealModel, EverySavedDocumentKeepsTheJumpRootClipItNames)
{
    // Each generation makes the disc's jump-root clip anew and the disc root
    // lets the previous one go; the documents written earlier still name
    // theirs (a preview beside the disc's document).
    ILTagwright* generator = CreateTagwright(fixture.manager);
    const auto clipOf = [&](const std::string& path) {
        fixture.document.reset();
        Discaro::Xml::ParseFile(path, fixture.document);
        if (!fixture.document) return std::string("<unreadable>");
        DiscFixture::DropNamespaces(xmlDocGetRootElement(fixture.document.get()));
        return fixture.Value("//VMGM/VOBS//CELL/VIDEO/VU/@Source");
    };
    const std::string preview = fixture.folder / "preview.xml", disc = fixture.folder / "disc.xml";
    ASSERT_TRUE(generator->GeneratePreviewDvdml(U16(preview)));
    ASSERT_TRUE(generator->GenerateDvdml(U16(disc)));
    const std::string previewClip = clipOf(preview), discClip = clipOf(disc);
    EXPECT_NE(previewClip, discClip);
    EXPECT_EQ(TestSupport::ReadFile(previewClip), "ntsc");
    EXPECT_EQ(TestSupport::ReadFile(discClip), "ntsc");

    // Writing a path again lets its earlier clip go, and only that one.
    ASSERT_TRUE(generator->GeneratePreviewDvdml(U16(preview)));
    const std::string again = clipOf(preview);
    EXPECT_TRUE(std::filesystem::exists(again));
    EXPECT_FALSE(std::filesystem::exists(previewClip));
    EXPECT_TRUE(std::filesystem::exists(discClip));
    // A save that fails leaves the path's document, and its clip with it.
    ASSERT_FALSE(generator->GenerateDvdml(U16(fixture.folder / "missing/disc.xml")));
    EXPECT_TRUE(std::filesystem::exists(discClip));
    EXPECT_TRUE(std::filesystem::exists(again));

    // Released, the generator keeps nothing: the disc root's newest pair
    // (NTSC and PAL) is all that is left.
    generator->Release();
    EXPECT_FALSE(std::filesystem::exists(discClip));
    EXPECT_FALSE(std::filesystem::exists(again));
    std::size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        copies += entry.path().filename().string().rfind("JR", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, 2u);
}

// The model's own disc root as a project without menus leaves it: no menu
// group and no start glyph. The disc starts its one title, the title menu
// leads there too, and the title ends the disc.
TEST_F(TagwrightRealModel, ADiscWithoutMenusStartsItsTitle)
{
    GlyphDvd bare;
    ASSERT_EQ(bare.GetStartGlyph(), nullptr);
    fixture.manager.disc = &bare;
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.DocumentFaults(), std::vector<std::string>());
    const std::string title = fixture.Value("//VTSTT/TTU/@ID");
    EXPECT_EQ(fixture.Value("//FP_PGC/PRE_CMD/CMD/JumpTT/@TTN"), title);
    EXPECT_EQ(fixture.Value("//VMGM/LU/PGCIT/PGCI/PRE_CMD/CMD/JumpTT/@TTN"), title);
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI/POST_CMD"), 0u);
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI/PG"), 3u);
    EXPECT_TRUE(NoGlyphHoldsAnId());
}

} // namespace
