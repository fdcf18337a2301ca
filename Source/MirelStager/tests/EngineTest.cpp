// The engine: identification by extension, what counts as prepacked, and
// which index answers which query.
#include <gtest/gtest.h>

#include "Base/testing/TempDir.h"
#include "MirelStager/PrePackEngine.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::ErrorResult;
using PrepackTest::ErrorText;

// Every file holds the single byte "x", so whatever Identify reports can only have come from the
// name. Names are matched without regard to case: a.M2V gives the same answers as a.mpv.
TEST(PrepackIdentification, ByExtensionAlone)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* file;
        StreamKind kind;
        const char* typeName;
        // The flags vary independently: a .bmp is DVDML compatible yet cannot be prepacked, and
        // among these rows only .pcm is raw data.
        bool raw, dvdml, canPrePack;
    };
    // The type name is not always the extension in capitals: .mpv reports M2V, .cpt reports DTS
    // and .m2a reports MPA.
    const Case cases[] = {
        {"a.mpv", StreamKind::MpegVideo, "M2V", false, true, true},
        {"a.M2V", StreamKind::MpegVideo, "M2V", false, true, true},
        {"a.m1v", StreamKind::MpegVideo, "M1V", false, true, true},
        {"a.cpt", StreamKind::DTS, "DTS", false, true, true},
        {"a.m2a", StreamKind::MpegAudio, "MPA", false, true, true},
        {"a.ac3", StreamKind::AC3, "AC3", false, true, true},
        {"a.pcm", StreamKind::LPCM, "PCM", true, true, true},
        {"a.wav", StreamKind::LPCM, "WAV", false, true, true},
        {"a.jpg", StreamKind::None, "JPG", false, false, false},
        {"a.bmp", StreamKind::None, "BMP", false, true, false},
        {"a.xml", StreamKind::None, "MirelDOM XML", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = TestSupport::WriteFile(dir / c.file, "x");
        // A fresh engine for each row keeps one file's kind from leaking into the next.
        CPrePackEngine engine;
        engine.SetFile(path);
        IdentifyResult result;
        engine.Identify(&result);
        EXPECT_EQ(c.kind, engine.Kind()) << c.file;
        EXPECT_EQ(c.typeName, result.typeName) << c.file;
        EXPECT_EQ(c.raw, result.rawData) << c.file;
        EXPECT_EQ(c.dvdml, result.dvdmlCompatible) << c.file;
        EXPECT_EQ(c.canPrePack, result.canPrePack) << c.file;
    }

    CPrePackEngine engine;
    engine.SetFile(TestSupport::WriteFile(dir / "clip.M2V", "x"));
    engine.Identify();
    // Both side files take the stem plus the lower-cased extension, so clip.M2V gives clipm2v.ipf.
    // With the extension folded in, clip.m2v and clip.ac3 can share a folder without sharing an
    // index.
    EXPECT_EQ(dir / "clipm2v.ipf", engine.IndexPath());
    EXPECT_EQ(dir / "clipm2v.pvf", engine.PvfPath());

    // The only dot is in the folder's name, which must not be taken for the file's extension.
    std::filesystem::create_directory(dir / "fold.er");
    const std::string noExtension = TestSupport::WriteFile(dir / "fold.er/name", "x");
    const std::string unknown = TestSupport::WriteFile(dir / "notes.txt", "x");
    engine.SetFile(noExtension);
    EXPECT_EQ("Unrecognised File Extension " + noExtension, ErrorText([&] { engine.Identify(); }));
    // This engine was last identified as MPEG video, so None shows that the old kind does not
    // survive a failed identification.
    EXPECT_EQ(StreamKind::None, engine.Kind());
    engine.SetFile(unknown);
    EXPECT_EQ("Unrecognised File Extension " + unknown, ErrorText([&] { engine.Identify(); }));
    // A missing file is refused by SetFile itself, before any Identify. The result is the Win32
    // file-not-found error, 2, wrapped as an HRESULT.
    EXPECT_EQ(static_cast<HRESULT>(0x80070002), ErrorResult([&] { engine.SetFile(dir / "missing.m2v"); }));
    EXPECT_EQ(kFileNotFound, ErrorText([&] { engine.SetFile(dir / "missing.m2v"); }));

    // A file that cannot be reached says why, in the Windows error the
    // system's reason maps to.
    const struct {
        std::string path;
        HRESULT result;
    } unreachable[] = {
        {"", static_cast<HRESULT>(0x80070002)}, // no name: not found
        {unknown + "/clip.m2v", static_cast<HRESULT>(0x80070003)}, // ENOTDIR: path not found
        {dir / (std::string(300, 'n') + ".m2v"), static_cast<HRESULT>(0x800700CE)}, // ENAMETOOLONG
    };
    // The text is the same for every reason; only the HRESULT tells them apart.
    for (const auto& c : unreachable) {
        EXPECT_EQ(c.result, ErrorResult([&] { engine.SetFile(c.path); })) << c.path;
        EXPECT_EQ(kFileNotFound, ErrorText([&] { engine.SetFile(c.path); })) << c.path;
    }
}

// Three states are compared: an engine with no file, one holding audio and one holding video. A
// query the engine cannot answer throws, and the text depends on both the state and the query
// class.
TEST(PrepackEngine, QueriesGoToTheIndexOfTheKind)
{
    TestSupport::TempDir dir;
    CPrePackEngine none;
    EXPECT_EQ(kUnrecognisedFormat, ErrorText([&] { none.VideoFor(QueryClass::Video); }));
    EXPECT_EQ(kUnrecognisedFormat, ErrorText([&] { none.GetDuration(); }));

    CPrePackEngine audio;
    audio.SetFile(TestSupport::WriteFile(dir / "a.ac3", "x"));
    audio.Identify();
    // On an audio file the two video classes fail differently: Video is unsupported, VideoOnly is
    // unrecognised.
    EXPECT_EQ(kUnsupportedFormat, ErrorText([&] { audio.VideoFor(QueryClass::Video); }));
    EXPECT_EQ(kUnrecognisedFormat, ErrorText([&] { audio.VideoFor(QueryClass::VideoOnly); }));
    EXPECT_NO_THROW(audio.AudioFor(QueryClass::Audio));
    // An arbitrary value, there to show whether the call writes to it.
    std::uint32_t bcd = 77;
    audio.GetTimecodeSMPTE(bcd);
    EXPECT_EQ(77u, bcd) << "audio leaves the time code as the caller set it";
    EXPECT_EQ("SetLPCMParameters on non-LPCM file", ErrorText([&] { audio.SetLPCMParameters(2, 2, 2, true); }));

    CPrePackEngine video;
    video.SetFile(TestSupport::WriteFile(dir / "v.m2v", "x"));
    video.Identify();
    EXPECT_EQ(kUnsupportedFormat, ErrorText([&] { video.AudioFor(QueryClass::Audio); }));
    EXPECT_EQ(0, video.GetDuration()) << "no GOP: no fields";
    // One GOP with one picture of a single field makes a total of 1. GetDuration throws on it,
    // whereas the empty index above gave 0.
    video.Video().AddGop(0);
    video.Video().AddPicture(0);
    video.Video().SetPictureStructure(1); // one field
    std::uint32_t fields = 0, pictures = 0;
    video.Video().CountFields(fields, pictures);
    EXPECT_EQ(kUndefinedError, ErrorText([&] { video.GetDuration(); })) << "an odd field total";

    // Raw LPCM: defaults at identification, kept once set.
    CPrePackEngine pcm;
    // Set before the file is even named, and still in force after Identify. The three values
    // differ from each other and from the default of 2, so a swapped or reset parameter would
    // show.
    pcm.SetLPCMParameters(3, 4, 6, false);
    pcm.SetFile(TestSupport::WriteFile(dir / "a.pcm", "x"));
    pcm.Identify();
    EXPECT_EQ(3, pcm.Audio().GetSampleRateCode());
    EXPECT_EQ(4, pcm.Audio().GetSampleQuantisation());
    EXPECT_EQ(6, pcm.Audio().GetNumberChannels());
    CPrePackEngine defaults;
    defaults.SetFile(dir / "a.pcm");
    defaults.Identify();
    EXPECT_EQ(2, defaults.Audio().GetSampleRateCode());
    EXPECT_EQ(2, defaults.Audio().GetSampleQuantisation());
    EXPECT_EQ(2, defaults.Audio().GetNumberChannels());
}

// The checks build on one another: each changes the files beside the clip by one step, so the
// order matters.
TEST(PrepackEngine, WhatCountsAsPrepacked)
{
    TestSupport::TempDir dir;
    const std::string clip = TestSupport::WriteFile(dir / "a.ac3", std::string(100, 'x'));
    CPrePackEngine engine;
    EXPECT_FALSE(engine.IsPrePacked(clip)) << "no index";
    // The name is the stem "a" plus "ac3". An empty file is enough here, as only the plan's
    // presence counts in these checks.
    TestSupport::WriteFile(dir / "aac3.pvf", "");
    EXPECT_FALSE(engine.IsPrePacked(clip)) << "a pack plan alone";

    CAudioIPF index;
    index.SaveIndex(dir / "aac3.ipf");
    EXPECT_TRUE(engine.IsPrePacked(clip));
    std::filesystem::remove(dir / "aac3.pvf");
    EXPECT_FALSE(engine.IsPrePacked(clip)) << "an index without its pack plan";
    // The plan is put back so that the index's age is the only thing left to fail the next check.
    TestSupport::WriteFile(dir / "aac3.pvf", "");

    // The time is set relative to the clip's own, not to the clock, so the index is three seconds
    // older however fast the test runs.
    std::filesystem::last_write_time(dir / "aac3.ipf",
                                     std::filesystem::last_write_time(clip) - std::chrono::seconds(3));
    EXPECT_FALSE(engine.IsPrePacked(clip)) << "an index older than its stream";
    EXPECT_EQ("Load PrePack failed checks for file " + clip, ErrorText([&] { engine.LoadPrePack(clip); }));

    // A video index of another kind of file fails its magic.
    const std::string video = TestSupport::WriteFile(dir / "v.m2v", std::string(100, 'x'));
    std::filesystem::copy_file(dir / "aac3.ipf", dir / "vm2v.ipf");
    TestSupport::WriteFile(dir / "vm2v.pvf", "");
    EXPECT_FALSE(engine.IsPrePacked(video));

    // A video index of a stream whose size has changed.
    CVideoIPF stale;
    // The stream is 100 bytes long, so a recorded size of 99 is off by one and is enough to reject
    // the index.
    stale.Header().totalRawSize.value = 99;
    stale.SaveIndex(dir / "vm2v.ipf");
    EXPECT_FALSE(engine.IsPrePacked(video));
    // The same index is saved again with only the size corrected, which pins the earlier refusal
    // on the size alone.
    stale.Header().totalRawSize.value = 100;
    stale.SaveIndex(dir / "vm2v.ipf");
    EXPECT_TRUE(engine.IsPrePacked(video));
    EXPECT_NO_THROW(engine.LoadPrePack(video));
}
