// The import thread: copies into a fresh still folder, duplicate, path,
// name-clash and list-full refusals, progress and completion reports, and a
// full disk on a small tmpfs.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Keelform/LStillCreateResult.h"
#include "Keelform/ModelHold.h"
#include "Keelform/NullDvdStructManager.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "StillTestSupport.h"

using namespace Varnis;
using namespace StillTest;

namespace {

// Collects the reports; copies the results, as observers must.
class Reports : public SKObserver {
public:
    // Runs on the import thread while the test thread waits or counts, so the results and the done
    // flag change only under the lock.
    void update(SKObservable*, void* argument) override
    {
        const auto* result = static_cast<LStillCreateResult*>(argument);
        std::lock_guard<std::mutex> lock(m_lock);
        results.emplace_back(*result);
        if (result->IsCompleted()) {
            // The flag is set under the same lock that Wait tests it with, so the wake-up cannot
            // fall between Wait's test and its sleep.
            done = true;
            m_done.notify_all();
        }
    }
    // Returns at once if the import has already completed, because the flag is tested before
    // sleeping. After 60 seconds without completion it returns false, so a stuck import fails the
    // test instead of hanging it.
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    // "status:progress/range" of every report, then the error codes.
    std::string Trace() const
    {
        // Reads the results without the lock, so call it only after Wait has returned true and the
        // import thread is done reporting.
        std::string out;
        for (const auto& r : results) {
            out += std::to_string(r.GetStatus()) + ":" + std::to_string(r.GetProgress()) + "/" +
                std::to_string(r.GetRange()) + " ";
        }
        return out;
    }
    // Lists "name=code" for each refused file, taken from the last report, so at least one report
    // must have arrived. A report without an error list gives an empty string.
    std::string Errors() const
    {
        std::string out;
        const LErrorFileList* errors = results.back().GetErrorFiles();
        for (std::uint32_t i = 0; errors && i < errors->GetCount(); ++i) {
            const std::string path = U8(errors->GetFile(i).GetPathName());
            out += path.substr(path.rfind('/') + 1) + "=" + std::to_string(errors->GetErrorCode(i)) + " ";
        }
        return out;
    }
    // Takes the lock, unlike Trace and Errors, because it is called while an import may still be
    // running.
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return results.size();
    }
    std::vector<LStillCreateResult> results;
    bool done = false;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
};

class StillImportTest : public Scope {
protected:
    // Turns the asynchronous import into a blocking call and returns its trace. Each run gets a
    // fresh Reports, so traces and errors of earlier imports do not mix in.
    std::string Run(const std::vector<std::string>& paths, bool duplicateCheck = true)
    {
        LFileList files;
        for (const auto& p : paths) files.AddFile(LFile(U16(p)));
        reports = std::make_unique<Reports>();
        EXPECT_TRUE(list.CreateStills(files, reports.get(), duplicateCheck));
        EXPECT_TRUE(reports->Wait());
        return reports->Trace();
    }
    std::vector<std::string> StillFolders() const
    {
        std::vector<std::string> out;
        const std::string stills = U8(settings->GetStillFolder().GetPath());
        std::error_code ec;
        // With the error code, a still folder that does not exist yields an empty loop instead of
        // an exception, so the result is simply an empty vector.
        for (const auto& e : std::filesystem::directory_iterator(stills, ec))
            if (e.path().filename().string().rfind("Still_", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    TestStillList list;
    std::unique_ptr<Reports> reports;
};

TEST_F(StillImportTest, PicturesBecomeConvertedStillsOfTheirCopies)
{
    const std::string a = Picture(dir / "a.jpg", "-size 64x48 xc:red");
    const std::string b = Picture(dir / "b.png", "-size 48x64 xc:blue");
    const std::string c = Picture(dir / "c.bmp", "-size 30x20 xc:lime -type TrueColor", "BMP3:");
    // One progress report comes per picture, counting up to the number of files, and then a
    // completion report with status 2.
    EXPECT_EQ(Run({a, b, c}), "1:1/3 1:2/3 1:3/3 2:0/100 ");
    EXPECT_EQ(reports->Errors(), "");
    ASSERT_EQ(list.GetChildCount(), 3u);
    const std::vector<std::string> folders = StillFolders();
    // Three pictures from one call share one folder; a folder per picture would give three here.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(std::filesystem::path(folders[0]).filename().string().rfind("Still_", 0), 0u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ILGlyphStill* still = list.GetStillAt(i);
        EXPECT_EQ(U8(still->GetCopyFile().GetFolderPath()).rfind(folders[0], 0), 0u);
        EXPECT_NE(still->GetContentPicture(), nullptr) << i; // converted before the report
    }
    // The still remembers the path the picture was imported from, although it works on its copy.
    EXPECT_EQ(U8(list.GetStillAt(2)->GetOriginalSource()), c);
    // The copies (and their folder) go with the stills.
    while (list.GetChildCount() > 0) list.DeleteChildAt(0);
    EXPECT_TRUE(StillFolders().empty());
    LFileList none;
    // An empty file list is turned down by the call itself, with false, and not through a report.
    EXPECT_FALSE(list.CreateStills(none, nullptr, true));
}

TEST_F(StillImportTest, RefusedPicturesAndTheirCodes)
{
    const std::string a = Picture(dir / "a.jpg", "-size 64x48 xc:red");
    std::filesystem::create_directories(dir / "other");
    const std::string sameName = Picture(dir / "other/a.jpg", "-size 64x48 xc:blue");
    // The name ends in .png but the content is 200 letters, so it is refused for what it holds and
    // not for its extension.
    const std::string text = TestSupport::WriteFile(dir / "notes.png", std::string(200, 'x'));
    const std::string missing = dir / "missing.jpg";
    // The copy path would be 261 characters.
    const std::string stills = U8(settings->GetStillFolder().GetPath());
    // The characters left for a file name when the whole path may have 260. "/Still_000000/" is 14
    // long, so a still folder path of 40 characters leaves 260 - 54 = 206.
    const std::size_t room = 260 - (stills.size() + std::string("/Still_000000/").size());
    // The name has room + 1 characters, with 4 of them for ".jpg". With room at 206 that is 203
    // letters and the extension, 207 in all, one too many.
    const std::string longName = Picture(dir / (std::string(room + 1 - 4, 'l') + ".jpg"), "-size 8x8 xc:red");
    // Exactly room characters long, giving a path of 260: the longest that must still be accepted,
    // so the pair pins the limit from both sides.
    const std::string fitting = Picture(dir / (std::string(room - 4, 'f') + ".jpg"), "-size 8x8 xc:red");

    // One import copies into one folder: the second picture of a name finds
    // its place taken, as copies never overwrite.
    EXPECT_EQ(Run({a, sameName, text, missing, longName, fitting}), "1:1/6 1:2/6 1:3/6 1:4/6 1:5/6 1:6/6 2:0/100 ");
    // Four different causes share the code 3: a taken name, an unreadable picture, a missing file
    // and a path that is too long. The errors keep the order of the import.
    EXPECT_EQ(reports->Errors(), "a.jpg=3 notes.png=3 missing.jpg=3 " + std::string(room - 3, 'l') + ".jpg=3 ");
    // Only a.jpg and the fitting name became stills. Refused files still counted in the progress,
    // which ran to 6 of 6.
    EXPECT_EQ(list.GetChildCount(), 2u);

    // A picture already in the list (same path, same size) is a duplicate.
    EXPECT_EQ(Run({a}), "1:1/1 2:0/100 ");
    // A duplicate has its own code, 1, distinct from the 3 of a failed picture.
    EXPECT_EQ(reports->Errors(), "a.jpg=1 ");
    EXPECT_EQ(list.GetChildCount(), 2u);
    // The unusable picture's and the duplicate's copies were removed.
    std::size_t files = 0;
    for (const auto& f : StillFolders())
        files += std::distance(std::filesystem::directory_iterator(f), std::filesystem::directory_iterator());
    // Counts the files across all still folders: the two good copies from the first import, and no
    // remnant of the second.
    EXPECT_EQ(files, 2u);

    // Without the check the same picture comes in again.
    EXPECT_EQ(Run({a}, false), "1:1/1 2:0/100 ");
    EXPECT_EQ(list.GetChildCount(), 3u);
    EXPECT_EQ(reports->Errors(), "");
}

TEST_F(StillImportTest, AFullListTakesNoMore)
{
    const std::string picture = Picture(dir / "p.png", "-size 8x8 xc:red");
    // Fills the list to its limit directly, without importing. The stills share one picture file,
    // so no copies or still folders are made on the way.
    for (std::uint32_t i = 0; i < GlyphStillList::STILL_LIMIT; ++i)
        list.AddLastChild(new PhotoStill(U16(picture), 0, 1, LFile(U16(picture))));
    const std::string a = Picture(dir / "a.jpg", "-size 8x8 xc:red");
    EXPECT_EQ(Run({a, picture}), "1:1/2 1:2/2 2:0/100 ");
    // Each picture is refused separately with code 11, and the import still runs through to its
    // completion report.
    EXPECT_EQ(reports->Errors(), "a.jpg=11 p.png=11 ");
    EXPECT_TRUE(StillFolders().empty()); // nothing copied, no folder left
}

TEST_F(StillImportTest, AFullDiskStopsTheImport)
{
    const std::string mountPoint = dir / "small";
    std::filesystem::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=400k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Unmounts in a destructor, so the file system goes even if the test leaves early. MNT_DETACH
    // lets the unmount succeed while something in it is still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // Only the work folder moves to the small disk; the source pictures stay in dir and use none
    // of its 400 kB.
    settings->SetWorkFolder(LFolder(U16(mountPoint + "/work")));

    std::vector<std::string> pictures;
    // Each picture holds 200 * 200 * 3 = 120000 bytes of pixels, so five copies need about 600 kB
    // and cannot fit.
    for (int i = 0; i < 5; ++i)
        pictures.push_back(Picture(dir / ("big" + std::to_string(i) + ".bmp"),
                                   "-size 200x200 plasma:fractal -type TrueColor", "BMP3:"));
    // 120 kB each; two copies fit beside their converted pictures.
    const std::string trace = Run(pictures);
    EXPECT_NE(trace.find("5:0/100 2:0/100 "), std::string::npos) << trace;
    // The two reports are 8 characters each, 16 together. They must be the last: after the
    // disk-full status 5 only the completion follows, with no progress for the remaining pictures.
    EXPECT_EQ(trace.substr(trace.size() - 16), "5:0/100 2:0/100 ");
    const std::size_t made = list.GetChildCount();
    // The exact number depends on how much room the converted pictures take, so the test asks only
    // for some stills but not all five.
    EXPECT_GE(made, 1u);
    EXPECT_LT(made, 5u);
    // Every still's copy now goes with its still.
    while (list.GetChildCount() > 0) list.DeleteChildAt(0);
    EXPECT_TRUE(StillFolders().empty());
    // The work folder goes back to its usual place before the destructor above unmounts the small
    // disk.
    settings->SetWorkFolder(LFolder(U16(work)));
}

// A list of a project: its manager's model lock is the one a screen holds
// while it reads the list.
class LockingModel : public NullDvdStructManager {
public:
    void LockModel() override { lock.lock(); }
    void UnlockModel() override { lock.unlock(); }
    // Recursive, so a thread that already holds the model can lock it again without blocking
    // itself.
    std::recursive_mutex lock;
};

class ProjectStillList : public TestStillList {
public:
    // Hands out this list's own model, so the lock the import takes for appending is the same one
    // the test holds.
    ILDvdStructManager* GetStructManager() override { return &model; }
    LockingModel model;
};

TEST_F(StillImportTest, TheImportAppendsOnlyWhileNoReaderHoldsTheModel)
{
    const std::string a = Picture(dir / "a.jpg", "-size 64x48 xc:red");
    ProjectStillList project;
    Reports seen;
    LFileList files;
    files.AddFile(LFile(U16(a)));
    {
        // Holds the model lock until the end of the block. It must be released before Wait below:
        // the import could not append while it is held, and Wait would run into its time limit.
        ModelHold reading(project.GetStructManager());
        ASSERT_TRUE(project.CreateStills(files, &seen, true));
        // Time enough to copy and convert a 64 x 48 picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(project.GetChildCount(), 0u);
        // Count locks only the reports, not the model, so it can be read here while the import is
        // held up.
        EXPECT_EQ(seen.Count(), 0u) << "no progress before the still is in the list";
    }
    ASSERT_TRUE(seen.Wait());
    EXPECT_EQ(seen.Trace(), "1:1/1 2:0/100 ");
    EXPECT_EQ(project.GetChildCount(), 1u);
    while (project.GetChildCount() > 0) project.DeleteChildAt(0);
}

} // namespace
