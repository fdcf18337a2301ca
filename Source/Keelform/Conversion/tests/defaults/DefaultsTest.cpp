// A program linked with the conversion library gets its queue and its
// creator of DVD image sources without installing anything.
#include <gtest/gtest.h>

#include <memory>

#include "Keelform/Convertible.h"
#include "Keelform/DvdImageSource.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/Conversion/ConversionResults.h"

using namespace Varnis;

TEST(ConversionDefaults, LoadingTheLibraryInstallsQueueAndCreator)
{
    Convertible::CreateManager();
    ASSERT_TRUE(Convertible::HasManager());
    EXPECT_NE(nullptr, Convertible::AddNoConversionTask());
    Convertible::WaitForConversion();
    Convertible::DeleteManager();

    NullDvdStructManager manager;
    std::unique_ptr<GlyphCutList> board(CreateGlyphCutList());
    std::unique_ptr<DvdImageSourcesCreator> creator(DvdImageSourcesCreator::Create(manager, *board));
    ASSERT_TRUE(creator);
    EXPECT_EQ(0, creator->Prepare());
}

// A factory installed by the program stays in force.
TEST(ConversionDefaults, InstalledFactoriesAreKept)
{
    EXPECT_EQ(&CreateFileConversionManager, Convertible::SetManagerFactory(nullptr));
    EXPECT_EQ(&CreateDvdImageSourcesCreator, DvdImageSourcesCreator::SetFactory(nullptr));
}
