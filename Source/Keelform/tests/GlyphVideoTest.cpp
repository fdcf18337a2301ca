/*
 * Exercises video clips on fake materials, from creation through copying and chaining to
 * conversion. A clip is a range of frames on a reference-counted material that other clips of the
 * same file share, which is why the tests watch reference counts and the number of live materials.
 * A conversion request goes to a queue whose worker runs the completion; the clip then moves to
 * the new file, and the tests wait for that before reading it. A clip can also take over a
 * converted file that its material or a pair list already names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMovie.h"
#include "Keelform/GlyphVideo.h"
#include "Keelform/ILGlyphVisitor.h"
#include "Utility/TempFolder.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// The largest out point, used to ask for the whole file: the clip cuts it down to the last
// millisecond that exists, 9999 for a 10 second file.
constexpr std::uint32_t WHOLE = 0xFFFFFFFFu;

std::unique_ptr<GlyphVideo> WholeVideo(const LFile& file)
{
    return std::unique_ptr<GlyphVideo>(CreateGlyphVideo(file, 0, WHOLE));
}

bool Exists(const LFile& file)
{
    return std::filesystem::exists(Utf8(file.GetPathName()));
}

// The application log as text (UTF-16LE, ASCII lines only).
std::string ReadLog()
{
    LString folder;
    // A missing folder or log file yields an empty string, so a search in the result simply fails
    // to find its line.
    if (!GetUserTempFolder(folder)) return {};
    folder.Append(u"QDPLOG.txt");
    std::string text;
    if (FILE* f = std::fopen(Utf8(folder).c_str(), "rb")) {
        int low;
        while ((low = std::fgetc(f)) != EOF) {
            // Drops the high byte of the UTF-16 unit, which is zero for ASCII text; other
            // characters would come out wrong.
            std::fgetc(f);
            text.push_back(static_cast<char>(low));
        }
        std::fclose(f);
    }
    return text;
}

} // namespace

TEST(GlyphVideo, WholeFileClipClampsOutPointAndStartsWithThumbnailPointZero)
{
    FakeMaterialsScope scope;
    VideoSpec spec; // NTSC, 10 s, 720 x 480
    const LFile file = scope.Video("clip.mpg", spec);
    auto video = WholeVideo(file);
    ASSERT_TRUE(video);

    // Out 0xFFFFFFFF becomes 9999 ms: frame 299 is the last frame.
    EXPECT_EQ(video->GetBeginFrame(), 0u);
    EXPECT_EQ(video->GetEndFrame(), 299u);
    EXPECT_EQ(video->GetInPoint(), 0u);
    EXPECT_EQ(video->GetFrameCount(), 300u);
    EXPECT_TRUE(video->HasThumbnailPoint());
    EXPECT_EQ(video->GetThumbnailPoint(), 0u);
    EXPECT_EQ(video->GetWidth(), 720);
    EXPECT_EQ(video->GetHeight(), 480);
    // The position is the centre, so half of 720 x 480 puts the top left corner at the origin.
    EXPECT_EQ(video->GetPositionX(), 360);
    EXPECT_EQ(video->GetPositionY(), 240);
    EXPECT_EQ(video->GetFile(), file);
    EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG2_PS);
    EXPECT_FALSE(video->IsCurrentFileConverted());
    // The factory gave its lookup reference back: only the glyph holds one.
    EXPECT_EQ(scope.cache.FindVideo(file)->GetReferenceCount(), 1);

    video->ClearThumbnailPoint();
    // A cleared point also reads as 0, so GetThumbnailPoint cannot tell it from a point set to the
    // start; HasThumbnailPoint can.
    EXPECT_FALSE(video->HasThumbnailPoint());
    EXPECT_EQ(video->GetThumbnailPoint(), 0u);
    video.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphVideo, PicturesOfTheClipUseUnsignedBoundsAndTheFrameBeforeTheEnd)
{
    FakeMaterialsScope scope;
    const LFile file = scope.Video("clip.mpg");
    // The clip starts at 1000 ms so that frame numbers within the clip and within the file differ;
    // otherwise the checks below would not notice a missing offset.
    std::unique_ptr<GlyphVideo> video(CreateGlyphVideo(file, 1000, 5000));
    ASSERT_TRUE(video);
    FakeMaterialVideo* material = scope.cache.FindVideo(file);
    const std::uint32_t duration = video->GetDuration();
    const std::uint32_t end = video->GetEndFrame();

    std::unique_ptr<TImage> thumb(video->GetThumbnailAt(duration));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->GetWidth(), 80);
    EXPECT_EQ(thumb->GetHeight(), 60);
    // A time equal to the duration is still accepted but shows the frame before the end frame; one
    // millisecond more gives no picture.
    EXPECT_EQ(material->lastSnapshotFrame.load(), static_cast<std::int64_t>(end - 1));
    EXPECT_EQ(video->GetThumbnailAt(duration + 1), nullptr);

    thumb.reset(video->GetThumbnailAt(0));
    EXPECT_EQ(material->lastSnapshotFrame.load(), static_cast<std::int64_t>(video->GetBeginFrame()));

    // Frames count from the start of the clip. A frame equal to the frame count is accepted and
    // one more is refused, and a width or height that is not positive gives null rather than an
    // empty image.
    struct Case {
        std::uint32_t frame;
        int width, height;
        bool made;
    } cases[] = {
        {0, 160, 120, true},
        {video->GetFrameCount(), 16, 16, true},
        {video->GetFrameCount() + 1, 16, 16, false},
        {0, 0, 16, false},
        {0, 16, 0, false},
        {0, -4, 16, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TImage> picture(video->GetSnapshotAtFrame(c.frame, c.width, c.height));
        EXPECT_EQ(picture != nullptr, c.made) << c.frame << " " << c.width << "x" << c.height;
        if (picture) {
            EXPECT_EQ(picture->GetWidth(), c.width);
            // The material is asked in file frames, so the begin frame is added to the frame of
            // the clip.
            EXPECT_EQ(material->lastSnapshotFrame.load(), static_cast<std::int64_t>(c.frame + video->GetBeginFrame()));
        }
    }
    EXPECT_EQ(video->GetSnapshotAt(duration + 1, 16, 16), nullptr);
    std::unique_ptr<TImage> atEnd(video->GetSnapshotAt(duration, 16, 16));
    EXPECT_TRUE(atEnd);
}

TEST(GlyphVideo, ThumbnailPointMustLieBeforeTheOutPoint)
{
    FakeMaterialsScope scope;
    std::unique_ptr<GlyphVideo> video(CreateGlyphVideo(scope.Video("clip.mpg"), 1000, 5000));
    // The point is measured from the in point, so the valid range is 0 to span - 1. Trying
    // 0xFFFFFFFF matters because a signed comparison would take it for -1 and let it through.
    const std::uint32_t span = video->GetOutPoint() - video->GetInPoint();
    EXPECT_FALSE(video->SetThumbnailPoint(span));
    EXPECT_FALSE(video->SetThumbnailPoint(0xFFFFFFFFu));
    EXPECT_TRUE(video->SetThumbnailPoint(span - 1));
    EXPECT_EQ(video->GetThumbnailPoint(), span - 1);
    EXPECT_EQ(video->GetThumbnailPointFrame(), LFrame(LFrame::NTSC_FRAME).TimeToFrame(span - 1));
}

TEST(GlyphVideo, MpegStateRisesFromTheMaterialAndTheCapsuleCheckAndNeverFalls)
{
    FakeMaterialsScope scope;
    VideoSpec regulated;
    regulated.regulation = true;
    std::unique_ptr<GlyphVideo> a(WholeVideo(scope.Video("regulated.mpg", regulated)));
    EXPECT_TRUE(a->GetMpegState() == LMpegState::REGULATION_REQUIRED);
    EXPECT_TRUE(a->NeedsRegulation());

    const LFile capsule = scope.Video("capsule.mpg");
    // The capsule is registered before the clip is built, so that the check can find it; the
    // material itself asks for no regulation here.
    FakeRecorderCapsules::Add(capsule);
    std::unique_ptr<GlyphVideo> b(WholeVideo(capsule));
    EXPECT_TRUE(b->GetMpegState() == LMpegState::REGULATION_REQUIRED);

    std::unique_ptr<GlyphVideo> c(WholeVideo(scope.Video("plain.mpg")));
    EXPECT_TRUE(c->GetMpegState() == LMpegState::NO_REQUISITE_OPERATION);
    c->SetMpegState(LMpegState(LMpegState::REGULATED));
    // A lower state is ignored: REGULATED stands, so a repeated check cannot ask again for work
    // already done.
    c->SetMpegState(LMpegState(LMpegState::REGULATION_REQUIRED));
    EXPECT_TRUE(c->GetMpegState() == LMpegState::REGULATED);

    VideoSpec other;
    other.format = VIDEO_FORMAT_KIND2;
    other.regulation = true;
    std::unique_ptr<GlyphVideo> d(WholeVideo(scope.Video("clip.avi", other)));
    EXPECT_FALSE(d->NeedsRegulation()); // only MPEG files are regulated
}

TEST(GlyphVideo, ChainPassesGeometryOnAndTheFirstVideoOwnsTheRest)
{
    FakeMaterialsScope scope;
    const LFile file = scope.Video("clip.mpg");
    // Held by raw pointers because deleting the first video deletes the others; a smart pointer on
    // second or third would free them twice.
    GlyphVideo* first = CreateGlyphVideo(file, 0, WHOLE);
    GlyphVideo* second = CopyGlyphVideo(first);
    GlyphVideo* third = CopyGlyphVideo(first);
    // Each link is set in both directions. Geometry and deletion travel forward from the first
    // video, and GetFirstVideo leads back to it.
    first->SetNextVideo(second);
    second->SetPreviousVideo(first);
    second->SetNextVideo(third);
    third->SetPreviousVideo(second);
    EXPECT_EQ(scope.cache.FindVideo(file)->GetReferenceCount(), 3);

    first->SetWidth(100);
    first->SetAngle(900);
    for (GlyphVideo* v : {first, second, third}) {
        EXPECT_EQ(v->GetWidth(), 100);
        EXPECT_EQ(v->GetAngle(), 900);
    }
    EXPECT_EQ(third->GetFirstVideo(), static_cast<ILGlyphVideo*>(first));
    EXPECT_EQ(first->GetFirstVideo(), static_cast<ILGlyphVideo*>(first));
    delete first;
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphVideo, CopiesAndAssignmentsBalanceMaterialReferences)
{
    FakeMaterialsScope scope;
    const LFile fileA = scope.Video("a.mpg");
    VideoSpec pal;
    pal.frameDuration = LFrame::PAL_FRAME;
    const LFile fileB = scope.Video("b.mpg", pal);
    std::unique_ptr<GlyphVideo> a(WholeVideo(fileA));
    std::unique_ptr<GlyphVideo> b(CreateGlyphVideo(fileB, 0, 2000));
    FakeMaterialVideo* materialA = scope.cache.FindVideo(fileA);
    // This material is destroyed when b is assigned below, so nothing after that may read through
    // the pointer.
    FakeMaterialVideo* materialB = scope.cache.FindVideo(fileB);

    std::unique_ptr<GlyphVideo> copy(CopyGlyphVideo(a.get()));
    EXPECT_EQ(materialA->GetReferenceCount(), 2);
    EXPECT_EQ(copy->GetFrameCount(), a->GetFrameCount());
    EXPECT_EQ(copy->GetNextVideo(), nullptr);
    copy.reset();
    EXPECT_EQ(materialA->GetReferenceCount(), 1);

    *a = *a;
    // With a count of 1, releasing the old material before taking the new one would destroy it in
    // a self-assignment.
    EXPECT_EQ(materialA->GetReferenceCount(), 1);

    *b = *a; // b moves to a's material and frames
    EXPECT_EQ(materialA->GetReferenceCount(), 2);
    EXPECT_EQ(scope.cache.alive.load(), 1); // b's old material went with its last reference
    EXPECT_EQ(b->GetFile(), fileA);
    EXPECT_EQ(b->GetEndFrame(), a->GetEndFrame());
    (void)materialB;
    a.reset();
    b.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphVideo, ConversionQueuesAndCompletionOnTheWorkerSwapsFileAndKind)
{
    FakeMaterialsScope scope;
    VideoSpec type2;
    type2.format = VIDEO_FORMAT_MPEG2_TYPE2;
    type2.regulation = true;
    const LFile source = scope.Video("source.mpg", type2);
    std::unique_ptr<GlyphVideo> video(WholeVideo(source));
    // The twin is built on the same source before the conversion, so it is still on the old file
    // when the first clip has moved on.
    std::unique_ptr<GlyphVideo> twin(WholeVideo(source));
    const std::uint32_t endFrame = video->GetEndFrame();
    ASSERT_TRUE(video->SetThumbnailPoint(1234));

    video->Convert(VIDEO_FORMAT_MPEG2_PS, 6000000, true);
    // Blocks until the worker has run the completion; the file, format and state read below change
    // on that thread.
    Convertible::WaitForConversion();

    auto records = scope.Queue().Records();
    // Only the conversion: the completion mark is for a file taken over at once.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, TaskRecord::VIDEO);
    EXPECT_EQ(records[0].file, Utf8(source.GetPathName()));
    EXPECT_EQ(records[0].from, VIDEO_FORMAT_MPEG2_TYPE2);
    EXPECT_EQ(records[0].to, VIDEO_FORMAT_MPEG2_PS);
    EXPECT_EQ(records[0].bitRate, 6000000u);
    ASSERT_EQ(scope.Queue().CallbackThreads().size(), 1u);
    // The completion runs on the queue's worker, not on the thread that asked, so what it changes
    // in a clip must not be used elsewhere until the wait is over.
    EXPECT_EQ(scope.Queue().CallbackThreads()[0], scope.Queue().WorkerThreadId());
    EXPECT_NE(scope.Queue().WorkerThreadId(), SKThread::currentThreadId());

    EXPECT_NE(video->GetFile(), source);
    EXPECT_EQ(video->GetFile().GetExtensionName(), u"mpg");
    EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG2_PS);
    EXPECT_EQ(video->GetVideoFormat(), VIDEO_FORMAT_MPEG2_PS); // rebuilt on the converted file
    EXPECT_TRUE(video->GetMpegState() == LMpegState::STRONG_REPAIRED);
    EXPECT_TRUE(video->IsCurrentFileConverted());
    // Rebuilding on the new material must keep the range and the thumbnail point of the clip.
    EXPECT_EQ(video->GetEndFrame(), endFrame);
    EXPECT_EQ(video->GetThumbnailPoint(), 1234u);

    // The source material now holds the converted file: a second clip takes
    // it over at once and queues only the completion mark.
    twin->Convert(VIDEO_FORMAT_MPEG2_PS, 6000000, true);
    Convertible::WaitForConversion();
    // The variable holds a copy of the queue's list and has to be filled again to see the new
    // entry.
    records = scope.Queue().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].type, TaskRecord::NO_CONVERSION);
    EXPECT_EQ(twin->GetFile(), video->GetFile());
    EXPECT_TRUE(twin->IsCurrentFileConverted());

    video.reset();
    twin.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphVideo, ConvertedFileTheMaterialCheckRefusesLeavesTheClipOnItsSource)
{
    FakeMaterialsScope scope;
    VideoSpec dv;
    dv.format = VIDEO_FORMAT_KIND2;
    const LFile source = scope.Video("camera.dv", dv);
    for (const int failure : {5, 6, 8, 0x100}) {
        SCOPED_TRACE(failure);
        VideoSpec refused;
        refused.failure = failure;
        const LFile converted = scope.Video("camera-" + std::to_string(failure) + ".mpg", refused);
        std::unique_ptr<GlyphVideo> video(WholeVideo(source));
        const std::uint32_t endFrame = video->GetEndFrame();
        EXPECT_NO_THROW(video->SetConvertedFile(VIDEO_FORMAT_MPEG2_PS, converted));
        // Comparing addresses shows that the clip kept its very material, not an equal one built
        // anew. The refusal does not surface as an exception either, so a caller learns of it by
        // looking at the clip.
        EXPECT_EQ(&video->GetMaterialVideo(), static_cast<MaterialVideo*>(scope.cache.FindVideo(source)));
        EXPECT_EQ(video->GetVideoFormat(), VIDEO_FORMAT_KIND2);
        EXPECT_EQ(video->GetEndFrame(), endFrame);
    }
}

TEST(GlyphVideo, ElementaryStreamIsTakenOverWithoutRebuildingTheClip)
{
    FakeMaterialsScope scope;
    const LFile source = scope.Video("source.avi");
    const LFile m2v = scope.File("source.m2v", 100);
    std::unique_ptr<GlyphVideo> video(WholeVideo(source));
    FakeMaterialVideo* material = scope.cache.FindVideo(source);
    // The stream is known to the material beforehand, so Convert finds it and takes it over
    // without queuing a conversion.
    material->AddConvertedFile(VIDEO_FORMAT_MPEG2_VIDEO, m2v);
    video->SetPrepackage(true);

    video->Convert(VIDEO_FORMAT_MPEG2_VIDEO, 0, true);
    Convertible::WaitForConversion();
    EXPECT_EQ(video->GetFile(), m2v);
    EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG2_VIDEO);
    // Unlike a program stream, the elementary stream changes the file and kind of the clip but
    // leaves it on the source material.
    EXPECT_EQ(&video->GetMaterialVideo(), static_cast<MaterialVideo*>(material));
    auto records = scope.Queue().Records();
    // The prepackage task comes ahead of the completion mark and names the stream, not the source
    // file.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, TaskRecord::PREPACKAGE);
    EXPECT_EQ(records[0].file, Utf8(m2v.GetPathName()));
    EXPECT_FALSE(records[0].flag);
    EXPECT_EQ(records[1].type, TaskRecord::NO_CONVERSION);
}

TEST(GlyphVideo, RequestThatCannotBeQueuedIsDropped)
{
    FakeMaterialsScope scope;
    std::unique_ptr<GlyphVideo> video(WholeVideo(scope.Video("source.avi")));
    scope.Queue().refuseTasks = true;
    // A refused task is swallowed: the caller gets no error, and the clip not being marked as
    // converted is the sign that nothing happened.
    EXPECT_NO_THROW(video->Convert(VIDEO_FORMAT_MPEG2_PS, 0, false));
    EXPECT_FALSE(video->IsCurrentFileConverted());
}

TEST(GlyphVideo, DeleteConvertedMpegDeletesOnlyAConvertedFile)
{
    FakeMaterialsScope scope;
    VideoSpec avi;
    avi.format = VIDEO_FORMAT_KIND2;
    const LFile userMpeg = scope.Video("holiday.mpg");
    const LFile userAvi = scope.Video("holiday.avi", avi);

    // The user's own .mpg is never deleted, though its extension matches.
    std::unique_ptr<GlyphVideo> plain(WholeVideo(userMpeg));
    plain->DeleteConvertedMpeg();
    EXPECT_TRUE(Exists(userMpeg));
    EXPECT_EQ(plain->GetFile(), userMpeg);
    // The cache is cleared once even though no file was deleted.
    EXPECT_EQ(scope.cache.clears.load(), 1);

    std::unique_ptr<GlyphVideo> converted(WholeVideo(userAvi));
    converted->Convert(VIDEO_FORMAT_MPEG2_PS, 0, false);
    Convertible::WaitForConversion();
    // Taken before the deletion, which leaves the clip with a null file.
    const LFile produced = converted->GetFile();
    ASSERT_TRUE(converted->IsCurrentFileConverted());
    ASSERT_TRUE(Exists(produced));
    LFile found;
    converted->DeleteConvertedMpeg();
    EXPECT_FALSE(Exists(produced));
    EXPECT_TRUE(converted->GetFile().IsNullFile());
    EXPECT_FALSE(converted->IsCurrentFileConverted());
    // The material must forget the file as well, or a later Convert could take over a file that is
    // gone.
    EXPECT_FALSE(converted->GetMaterialVideo().FindConvertedFile(VIDEO_FORMAT_MPEG2_PS, found));
    EXPECT_TRUE(Exists(userAvi));
}

TEST(GlyphVideo, PairListMovesTheClipOntoAnExistingConvertedFile)
{
    FakeMaterialsScope scope;
    VideoSpec type2;
    type2.format = VIDEO_FORMAT_MPEG2_TYPE2;
    const LFile source = scope.Video("source.mpg", type2);
    const LFile previous = scope.File("source-converted.mpg", 500);
    const LFile empty = scope.File("empty.mpg", 0);
    const LFile other = scope.Video("other.mpg");

    std::unique_ptr<GlyphVideo> video(WholeVideo(source));
    std::unique_ptr<GlyphVideo> untouched(WholeVideo(other));
    LPairFileList pairs;
    pairs.AddPair(source, previous);
    pairs.AddPair(other, empty);

    video->AttachMpegIfConvertedFileExist(pairs);
    EXPECT_EQ(video->GetFile(), previous);
    EXPECT_EQ(video->GetMaterialVideo().GetFile(), previous);
    EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG2_PS);
    EXPECT_TRUE(video->GetMpegState() == LMpegState::STRONG_REPAIRED);
    LFile found;
    EXPECT_TRUE(video->GetMaterialVideo().FindConvertedFile(VIDEO_FORMAT_MPEG2_PS, found));

    // An empty converted file is ignored and logged.
    untouched->AttachMpegIfConvertedFileExist(pairs);
    EXPECT_EQ(untouched->GetFile(), other);
    EXPECT_FALSE(untouched->IsCurrentFileConverted());
    const std::string line = "GlyphVideo::AttachMpegIfConvertedFileExist Replace source file failed. '" +
        Utf8(empty.GetPathName()) + "'\r\n";
    // The log may hold other lines too, so this one is searched for and not compared with the
    // whole text.
    EXPECT_NE(ReadLog().find(line), std::string::npos);

    // A file taken over from the pair list is a converted one: it may go.
    video->DeleteConvertedMpeg();
    EXPECT_FALSE(Exists(previous));
    EXPECT_TRUE(Exists(source));
}

// The program stream made of a transport stream is what the clip's material
// then describes: the disc image is built by the material's format.
TEST(GlyphVideo, PairListTurnsATransportStreamClipIntoAProgramStreamOne)
{
    FakeMaterialsScope scope;
    VideoSpec stream;
    stream.format = VIDEO_FORMAT_MPEG2_TYPE2;
    stream.bitRate = 25000000;
    const LFile source = scope.Video("tape.tpx", stream);
    VideoSpec program; // MPEG-2 program stream, 8 Mb/s
    const LFile converted = scope.Video("tape-converted.mpg", program);

    // Part of the file is used here, because a clip wrongly reset to the whole file would
    // otherwise go unnoticed.
    std::unique_ptr<GlyphVideo> video(CreateGlyphVideo(source, 1000, 5000));
    ASSERT_TRUE(video);
    const std::uint32_t begin = video->GetBeginFrame(), end = video->GetEndFrame();
    LPairFileList pairs;
    pairs.AddPair(source, converted);
    video->AttachMpegIfConvertedFileExist(pairs);

    EXPECT_EQ(video->GetVideoFormat(), VIDEO_FORMAT_MPEG2_PS);
    // 8 Mb/s against the 25 Mb/s of the source: the value shows that the clip now reads the
    // converted file's material.
    EXPECT_EQ(video->GetMediaBitRate(), 8000000u);
    EXPECT_EQ(video->GetMaterialVideo().GetFile(), converted);
    EXPECT_EQ(video->GetFile(), converted);
    EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG2_PS);
    EXPECT_TRUE(video->IsCurrentFileConverted());
    EXPECT_TRUE(video->GetMpegState() == LMpegState::STRONG_REPAIRED);
    EXPECT_EQ(video->GetBeginFrame(), begin);
    EXPECT_EQ(video->GetEndFrame(), end);
}
