// The bitmap cache over the probe bundle and the bitmap drawing helpers:
// identity, missing and high-bit ids, release, depth conversion; where each
// piece of a three- and nine-part drawing lands; settings DWORDs.
#include <gtest/gtest.h>

#include "ImageToolkit/TImage.h"
#include "KitTestSupport.h"
#include "Utility/LRegistry.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"

namespace {

using KitTesting::ProbeColour;

using KitTesting::Surface;

using KitBitmap = KitTesting::KitProbeTest;

TEST_F(KitBitmap, TheCacheLoadsEachIdOnceAndKeepsMissingOnesEmpty)
{
    CBitmap* first = BitmapFactory::GetBitmap(373);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->m_hObject, nullptr);
    EXPECT_EQ(BitmapFactory::GetBitmap(373), first);

    CBitmap* missing = BitmapFactory::GetBitmap(64999);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_hObject, nullptr);
    EXPECT_EQ(BitmapFactory::GetBitmap(64999), missing);

    // The whole id is the key; the low 16 bits name the resource.
    CBitmap* high = BitmapFactory::GetBitmap(0x10000u | 373u);
    EXPECT_NE(high, first);
    EXPECT_NE(high->m_hObject, nullptr);
    EXPECT_NE(high->m_hObject, first->m_hObject);
    Surface s(4, 4);
    DrawStretchedBitmap(s.dc(), RECT{0, 0, 4, 4}, high);
    EXPECT_EQ(s.at(2, 2), ProbeColour(373));
    EXPECT_EQ(BitmapFactory::CachedCount(), 3u);

    BitmapFactory::ReleaseAll();
    EXPECT_EQ(BitmapFactory::CachedCount(), 0u);
    EXPECT_NE(BitmapFactory::GetBitmap(373)->m_hObject, nullptr);
}

TEST_F(KitBitmap, ConvertTo24BitImageOnlyRaisesLowerDepths)
{
    for (int depth : {24, 32}) {
        TImage source, destination;
        ASSERT_NE(source.Create(5, 3, depth), 0);
        EXPECT_FALSE(ConvertTo24BitImage(source, destination)) << depth;
        EXPECT_FALSE(destination.IsValid()) << depth;
    }
    TImage source, destination;
    ASSERT_NE(source.Create(5, 3, 8), 0);
    EXPECT_TRUE(ConvertTo24BitImage(source, destination));
    EXPECT_EQ(destination.GetWidth(), 5);
    EXPECT_EQ(std::abs(destination.GetHeight()), 3);
    EXPECT_EQ(destination.GetBitCount(), 24);
}

TEST_F(KitBitmap, NinePartsLandInTheirCells)
{
    // Probe bitmaps are 4 x 4: corners and edges keep 4 pixels, the middle
    // stretches. Ids in the order top-left ... bottom-right.
    const unsigned ids[9] = {373, 372, 366, 370, 369, 371, 367, 374, 368};
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    Surface s(20, 14);
    EXPECT_TRUE(DrawNinePartBitmap(s.dc(), RECT{0, 0, 20, 14}, parts));
    const struct {
        int x, y, part;
    } cells[] = {{0, 0, 0}, {3, 3, 0}, {4, 0, 1}, {15, 3, 1}, {16, 0, 2}, {19, 3, 2}, {0, 4, 3}, {3, 9, 3},
                 {4, 4, 4}, {15, 9, 4}, {19, 7, 5}, {0, 10, 6}, {10, 13, 7}, {19, 13, 8}, {16, 10, 8}};
    for (const auto& c : cells) EXPECT_EQ(s.at(c.x, c.y), ProbeColour(ids[c.part])) << c.x << "," << c.y;

    Surface v(6, 12);
    EXPECT_TRUE(DrawVerticalThreePartBitmap(v.dc(), RECT{0, 0, 6, 12}, parts[0], parts[1], parts[2]));
    EXPECT_EQ(v.at(5, 3), ProbeColour(ids[0]));
    EXPECT_EQ(v.at(0, 4), ProbeColour(ids[1]));
    EXPECT_EQ(v.at(5, 7), ProbeColour(ids[1]));
    EXPECT_EQ(v.at(0, 8), ProbeColour(ids[2]));
}

TEST_F(KitBitmap, AMissingBitmapDrawsNothing)
{
    Surface s(8, 8);
    CBitmap* missing = BitmapFactory::GetBitmap(64998);
    EXPECT_FALSE(DrawStretchedBitmap(s.dc(), RECT{0, 0, 8, 8}, missing));
    EXPECT_FALSE(DrawStretchedBitmap(s.dc(), RECT{0, 0, 8, 8}, nullptr));
    CBitmap* parts[9];
    for (CBitmap*& p : parts) p = missing;
    parts[4] = BitmapFactory::GetBitmap(369);
    // The rows around a missing corner have no height: only the centre row
    // (the whole rectangle) shows, with its missing ends left undrawn.
    EXPECT_FALSE(DrawNinePartBitmap(s.dc(), RECT{0, 0, 8, 8}, parts));
    EXPECT_EQ(s.at(0, 0), ProbeColour(369));
    Surface t(8, 8);
    parts[4] = missing;
    DrawNinePartBitmap(t.dc(), RECT{0, 0, 8, 8}, parts);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(t.at(x, y), RGB(1, 2, 3)) << x << "," << y;
}

TEST_F(KitBitmap, SettingsDwordsRoundTripAndLeaveMissingValuesAlone)
{
    const Varnis::LString key(u"Tervane\\Discaro\\1.3\\KitTest");
    DWORD value = 77;
    EXPECT_FALSE(LoadRegistryDword(key, u"Absent", value));
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(SaveRegistryDword(key, u"Present", 0xFFFFFFFFu));
    EXPECT_TRUE(LoadRegistryDword(key, u"Present", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

} // namespace
