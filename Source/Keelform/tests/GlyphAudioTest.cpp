/*
 * Exercises audio glyphs and the background music built on them against a fake material cache and
 * a conversion queue that records its tasks. A test registers files with the cache, makes glyphs
 * through the factory functions, edits or converts them, then reads back the glyph, the queue
 * records and the count of living materials. Conversion finishes on a worker, so WaitForConversion
 * has to come before results are read. Glyphs are released before the final count, because a glyph
 * keeps its material alive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphAudio.h"
#include "Keelform/GlyphComposite.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMovie.h"

using namespace Varnis;
using namespace KeelformFakes;

TEST(GlyphAudio, WholeFileClipAndRangeEdits)
{
    FakeMaterialsScope scope;
    AudioSpec spec;
    spec.duration = 7000;
    spec.samplingRate = 44100;
    const LFile file = scope.File("music.mp2");
    scope.cache.AddAudio(file, spec);

    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(file));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->GetInPoint(), 0u);
    EXPECT_EQ(audio->GetOutPoint(), 7000u);
    EXPECT_EQ(audio->GetSamplingRate(), 44100u);
    EXPECT_EQ(audio->GetAudioFormat(), AUDIO_FORMAT_MPEG_TYPE1);
    EXPECT_FALSE(audio->IsVideo());

    audio->SetInPoint(1000);
    try {
        audio->SetOutPoint(500);
        ADD_FAILURE() << "an out point before the in point was taken";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "LSegment::setupSegment");
    }
    // The refused out point leaves the range as it was, so the length is still 7000 - 1000 = 6000.
    EXPECT_EQ(audio->GetInPoint(), 1000u);
    EXPECT_EQ(audio->GetOutPoint(), 7000u);
    EXPECT_EQ(audio->GetDuration(), 6000u);

    std::unique_ptr<GlyphAudio> copy(CopyGlyphAudio(audio.get()));
    // The copy shares the material of the original instead of loading a second one, hence two
    // references for two glyphs. Both must be reset before the count of living materials can fall
    // to 0.
    EXPECT_EQ(scope.cache.FindAudio(file)->GetReferenceCount(), 2);
    EXPECT_EQ(copy->GetInPoint(), 1000u);
    copy.reset();
    audio.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
    EXPECT_EQ(CreateGlyphAudio(scope.File("nothing.mp2")), nullptr);
}

TEST(GlyphAudio, ConversionCompletesOnTheWorkerAndKeepsTheRange)
{
    FakeMaterialsScope scope;
    const LFile file = scope.File("voice.mp2");
    scope.cache.AddAudio(file);
    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(file, 2000, 6000));
    audio->Convert(AUDIO_FORMAT_PCM, true);
    // The task runs on another thread. Reading the records, the format or the file before this
    // returns would race with the worker.
    Convertible::WaitForConversion();

    const auto records = scope.Queue().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, TaskRecord::AUDIO);
    EXPECT_EQ(records[0].from, AUDIO_FORMAT_MPEG_TYPE1);
    EXPECT_EQ(records[0].to, AUDIO_FORMAT_PCM);
    EXPECT_EQ(audio->GetAudioFormat(), AUDIO_FORMAT_PCM);
    // The glyph now names the converted file, while the range 2000 to 6000 chosen at creation
    // carries over unchanged.
    EXPECT_EQ(audio->GetFile().GetExtensionName(), u"pcm");
    EXPECT_EQ(audio->GetInPoint(), 2000u);
    EXPECT_EQ(audio->GetOutPoint(), 6000u);
    audio.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphAudio, PermutationMapsCompressedKindsAndIgnoresUnusablePairs)
{
    FakeMaterialsScope scope;
    struct Case {
        LAudioFormat kind;
        // A size of 0 makes the converted file empty. The visitor then passes over the pair, and
        // the glyph keeps both its source file and its AC3 format.
        std::size_t convertedSize;
        bool taken;
        LAudioFormat expected;
    } cases[] = {
        {AUDIO_FORMAT_AC3, 64, true, AUDIO_FORMAT_MPEG_TYPE1},
        {AUDIO_FORMAT_MPEG_TYPE2, 64, true, AUDIO_FORMAT_MPEG_TYPE1},
        {AUDIO_FORMAT_PCM, 64, true, AUDIO_FORMAT_PCM},
        {AUDIO_FORMAT_AC3, 0, false, AUDIO_FORMAT_AC3},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Numbered names give each case its own files (a0.src, a0.conv, a1.src and so on), so no
        // case meets a material or file from an earlier one.
        const std::string name = "a" + std::to_string(n++);
        const LFile source = scope.File(name + ".src");
        const LFile converted = scope.File(name + ".conv", c.convertedSize);
        AudioSpec spec;
        spec.format = c.kind;
        scope.cache.AddAudio(source, spec);
        std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(source));
        LPairFileList pairs;
        pairs.AddPair(source, converted);
        GlyphMaterialPermutationVisitor visitor(&pairs);
        audio->Accept(visitor);
        EXPECT_EQ(audio->GetAudioFormat(), c.expected) << name;
        EXPECT_EQ(audio->GetFile() == converted, c.taken) << name;
        // Glyph and material have to agree. Swapping the file in the glyph alone would leave the
        // material still naming the source.
        EXPECT_EQ(audio->GetMaterialAudio().GetFile() == converted, c.taken) << name;
    }
}

TEST(GlyphAudio, PermutationVisitorPassesOverOtherGlyphs)
{
    FakeMaterialsScope scope;
    GlyphComposite tree;
    tree.AddLastChild(new Glyph());
    tree.AddLastChild(new GlyphComposite());
    LPairFileList pairs;
    GlyphMaterialPermutationVisitor visitor(&pairs);
    tree.Accept(visitor);
    EXPECT_EQ(tree.GetChildCount(), 2u);
    // No lookup at all shows that the visitor leaves plain and composite glyphs alone before it
    // turns to the cache.
    EXPECT_EQ(scope.cache.lookups.load(), 0);
}

TEST(GlyphBgm, WithoutAudioAnswersZeroAndIgnoresEdits)
{
    GlyphBgm music;
    // With no audio there is nowhere to keep the 500, so the edit is dropped without an exception
    // and the in point still reads 0.
    music.SetInPoint(500);
    EXPECT_EQ(music.GetInPoint(), 0u);
    EXPECT_EQ(music.GetDuration(), 0u);
    EXPECT_EQ(music.GetAudio(), nullptr);
    EXPECT_TRUE(music.GetFile().IsNullFile());
    music.StartConverting(); // nothing to convert, no queue needed
}

TEST(GlyphBgm, AudioFileCheckDecidesWhichFilesBecomeMusic)
{
    FakeMaterialsScope scope;
    // The capitals matter: this file is expected to become music, so the extension check must not
    // depend on case.
    const LFile pcm = scope.File("tune.PCM");
    const LFile wav = scope.File("tune.wav");
    // Mode "wb" discards earlier contents, so tune.wav holds just the header and samples below.
    // That is what sets it apart from fake.wav, which has the same extension but never gets a
    // header.
    if (FILE* f = std::fopen(Utf8(wav.GetPathName()).c_str(), "wb")) {
        // The canonical header of 16-bit stereo PCM at 48 kHz, and a few samples.
        static const unsigned char header[52] = {
            'R', 'I', 'F',  'F',  44, 0, 0, 0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
            2,   0,   0x80, 0xBB, 0,  0, 0, 0xEE, 2,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 8, 0, 0, 0};
        std::fwrite(header, 1, sizeof header, f);
        std::fclose(f);
    }
    const LFile fakeWav = scope.File("fake.wav", 40);
    const LFile mp3 = scope.File("tune.mp3");
    // All four files get an audio material, so a null result for fake.wav or tune.mp3 can only
    // come from the file check and not from a missing material.
    for (const LFile& f : {pcm, wav, fakeWav, mp3}) scope.cache.AddAudio(f);

    struct Case {
        const LFile* file;
        bool music;
    } cases[] = {{&pcm, true}, {&wav, true}, {&fakeWav, false}, {&mp3, false}};
    for (const Case& c : cases) {
        std::unique_ptr<GlyphBgm> music(CreateGlyphBgm(*c.file, AUDIO_FORMAT_PCM));
        EXPECT_EQ(music != nullptr, c.music) << Utf8(c.file->GetPathName());
        if (music) {
            EXPECT_EQ(music->GetFile(), *c.file);
            ASSERT_TRUE(music->GetGlyphAudio());
            EXPECT_TRUE(music->GetGlyphAudio()->IsPrepackage());
            EXPECT_EQ(music->GetConversionKind(), AUDIO_FORMAT_PCM);
        }
    }
    // A supported file without an audio material is no music either.
    EXPECT_EQ(CreateGlyphBgm(scope.File("silent.pcm"), AUDIO_FORMAT_PCM), nullptr);
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphBgm, StartConvertingTakesOverAnExistingFileAndQueuesPrepackageAndCompletion)
{
    FakeMaterialsScope scope;
    const LFile file = scope.File("theme.pcm");
    const LFile converted = scope.File("theme-converted.pcm", 64);
    scope.cache.AddAudio(file);
    AudioSpec pcm;
    pcm.format = AUDIO_FORMAT_PCM;
    scope.cache.AddAudio(converted, pcm);
    std::unique_ptr<GlyphBgm> music(CreateGlyphBgm(file, AUDIO_FORMAT_PCM));
    ASSERT_TRUE(music);
    // The finished file is entered on the material the music already uses, which is where
    // StartConverting can find it instead of converting again.
    scope.cache.FindAudio(file)->AddConvertedFile(AUDIO_FORMAT_PCM, converted);

    music->StartConverting();
    Convertible::WaitForConversion();
    EXPECT_EQ(music->GetGlyphAudio()->GetFile(), converted);
    EXPECT_EQ(music->GetGlyphAudio()->GetAudioFormat(), AUDIO_FORMAT_PCM);
    const auto records = scope.Queue().Records();
    // There is no AUDIO record because nothing had to be converted. The prepackage task works on
    // the converted file, so the takeover must happen before it is queued, and NO_CONVERSION comes
    // last to mark completion.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, TaskRecord::PREPACKAGE);
    EXPECT_EQ(records[0].file, Utf8(converted.GetPathName()));
    EXPECT_EQ(records[1].type, TaskRecord::NO_CONVERSION);

    // The abort is passed on to the queue even though the work is already done.
    music->AbortConverting();
    EXPECT_EQ(scope.Queue().aborts.load(), 1);
    music.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}
