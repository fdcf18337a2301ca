// The queue's audio task between a glyph and its material: a conversion
// that exists already is handed over without converting, once; a finished
// one hands its work file to the glyph's material.
#include <gtest/gtest.h>

#include <filesystem>

#include "QueueFixture.h"

using namespace Varnis;
using namespace ConversionFakes;
using namespace KeelformFakes;

namespace {

class GlyphConversionTest : public QueueFixture {
protected:
    GlyphConversionTest() : QueueFixture(Converter::Scripted) { }
};

TEST_F(GlyphConversionTest, ExistingConversionIsHandedOverOnceWithoutConverting)
{
    const LFile source = MakeFile(dir.path() + "/song.mp2");
    cache.AddAudio(source, {});
    const LFile converted = MakeFile(dir.path() + "/song.ac3");
    cache.AddAudio(converted, {10000, 48000, AUDIO_FORMAT_AC3});
    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(source));
    ASSERT_TRUE(audio);
    audio->GetMaterialAudio().AddConvertedFile(AUDIO_FORMAT_AC3, converted);

    Convertible::AddAudioConversionTask(source, AUDIO_FORMAT_MPEG_TYPE1, AUDIO_FORMAT_AC3, audio.get());
    ASSERT_TRUE(recorder.Wait(1));
    Convertible::WaitForConversion();

    EXPECT_EQ((std::vector<Report>{{2, 100, 0, 0}}), recorder.Reports());
    EXPECT_EQ(0, ScriptedFiltrow::made.load());
    EXPECT_TRUE(audio->GetFile() == converted);
    // The glyph now stands on the converted file; an empty output handed on
    // afterwards would have been recorded as its AC-3 conversion.
    LFile recorded;
    if (audio->GetMaterialAudio().FindConvertedFile(AUDIO_FORMAT_AC3, recorded)) {
        EXPECT_FALSE(recorded.IsNullFile());
    }
}

TEST_F(GlyphConversionTest, FinishedConversionGoesToTheMaterial)
{
    const LFile source = MakeFile(dir.path() + "/song.mp2");
    cache.AddAudio(source, {});
    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(source));
    ASSERT_TRUE(audio);

    Convertible::AddAudioConversionTask(source, AUDIO_FORMAT_MPEG_TYPE1, AUDIO_FORMAT_PCM, audio.get());
    ASSERT_TRUE(recorder.Wait(3));
    Convertible::WaitForConversion();

    EXPECT_EQ(1, ScriptedFiltrow::made.load());
    LFile recorded;
    ASSERT_TRUE(audio->GetMaterialAudio().FindConvertedFile(AUDIO_FORMAT_PCM, recorded));
    const std::filesystem::path path(recorded.GetPathName().GetMBCSString());
    EXPECT_EQ(dir.path(), path.parent_path().string());
    EXPECT_EQ(".pcm", path.extension().string());
    EXPECT_EQ(0u, path.filename().string().rfind("Q2R", 0));
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
