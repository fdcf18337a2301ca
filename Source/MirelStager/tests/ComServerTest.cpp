// The component server as its callers use it: registered by its own entry
// point into the test's hives, made by ProgID, answering its interfaces and
// IMirelStager by name; the asynchronous prepack with a progress sink and
// the busy flag; the method convention's results and reports.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/ErrorReporter.h"
#include "Com/Object.h"
#include "Filtrow/WrittenStreamIndex.h"
#include "MirelStager/PrePackInterfaces.h"
#include "Registry/Registry.h"

using Discaro::Com::Ptr;

namespace {

// Widens one char to one UTF-16 unit with no decoding, so it is right for ASCII text alone. The
// paths and names in these tests are ASCII; a UTF-8 path with wider characters would need
// Utf8ToUtf16.
std::u16string W(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Holds a BSTR for the length of a scope. Get lends the pointer and the wrapped Bstr keeps
// ownership, so a caller must not free it or use it after the Bstring has gone.
class Bstring {
public:
    explicit Bstring(const std::string& text) : b_(W(text)) { }
    BSTR Get() const { return b_.Get(); }

private:
    Discaro::Com::Bstr b_;
};

// A client sink that records what reaches it; it can hold the worker inside
// a progress report until the test lets it go.
class ClientSink final : public IMirelStagerProgress {
public:
    // Follows the COM rule for both outcomes: a granted pointer carries a reference of its own, a
    // refused one is set to null before E_NOINTERFACE is returned.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IMirelStagerProgress) {
            *out = static_cast<IMirelStagerProgress*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release count and do nothing else. The tests keep the sink on the stack, so
    // Release must not delete it at zero; the count is there to be read by a test.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Called from the worker while the test's own thread goes on, so the record is made under the
    // mutex. With hold set, the first report of the form (100, 1 or more) stops here until LetGo;
    // the closing report (1, 1) has another total and is not held.
    HRESULT OnNotifyProgress(LONG toDo, LONG done) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        progress.push_back({toDo, done});
        if (hold && done >= 1 && toDo == 100) {
            held = true;
            changed.notify_all();
            // The wait gives up the mutex while it sleeps. WaitHeld and LetGo both need that
            // mutex, so a plain sleep under the lock would leave both sides waiting on each other.
            changed.wait(lock, [this] { return !hold; });
        }
        return S_OK;
    }
    HRESULT OnComplete(HRESULT result) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        completions.push_back(result);
        changed.notify_all();
        return S_OK;
    }
    // Returns once the worker is stopped inside a report. There is no time limit, so hold has to
    // be set before the prepack starts and a report of at least (100, 1) has to come. held is not
    // set back, which makes a sink good for one such stop.
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return held; });
    }
    // Clears hold under the mutex, so the change cannot fall between the worker's test of the
    // condition and its sleep, where the wake-up would be lost.
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    // Starts at 1 for the test's own reference. A count of 1 after completion therefore means that
    // whatever the object took it has given back.
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    std::condition_variable changed;
    // Written by the test without the mutex, which is sound because it happens before the worker
    // exists.
    bool hold = false;
    bool held = false;
    std::vector<std::pair<LONG, LONG>> progress;
    std::vector<HRESULT> completions;
};

using TestSupport::Output;

// Makes one second of test picture. GOPs are 12 pictures long and closed, and the high scene
// threshold keeps extra intra pictures out, so the GOP count can be worked out: 25 pictures make
// GOPs of 12, 12 and 1. The echo runs after a successful ffmpeg, so finding "ok" means the file
// was made; stdin comes from /dev/null to keep ffmpeg off the terminal.
bool MakeStream(const std::string& path, const std::string& size, const std::string& rate)
{
    return Output("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                  ":duration=1 -c:v mpeg2video -aspect 4:3 -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -f "
                  "mpeg2video '" +
                  path + "' </dev/null && echo ok")
               .find("ok") != std::string::npos;
}

// Private hives, the module registered into them, streams made once.
class PrepackComServer : public ::testing::Test {
protected:
    // The order matters: the two variables point the registry at files in the temporary directory
    // and must be set before the module is loaded and registers, or its entries would go to the
    // hives named by the caller's environment.
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here, with dlerror's
        // text, and not in the middle of a later test.
        module_ = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module_) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module_, "DllRegisterServer"));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
        clip_ = *dir_ / "clip.m2v";
        vga_ = *dir_ / "vga.m2v";
        // clip_ has a PAL size and rate and is the stream the tests expect to succeed. vga_ keeps
        // a DVD frame rate, 30000/1001, so that its 640x480 picture is the thing it is refused
        // for.
        ASSERT_TRUE(MakeStream(clip_, "720x576", "25"));
        ASSERT_TRUE(MakeStream(vga_, "640x480", "30000/1001"));
    }
    // The module is not unloaded, so the code behind objects it made stays mapped until the
    // process ends.
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // The recording sink goes in before the object is made, so reports from its creation are
    // caught as well. The former sink is kept for TearDown.
    void SetUp() override
    {
        previous_ = Discaro::Com::SetErrorReportSink(&reports_);
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_PrePack, nullptr, CLSCTX_INPROC_SERVER, IID_IPREPACK, prepack_.OutVoid()));
    }
    // reports_ is a member of the fixture and dies with it, so the former sink has to be back
    // before that. prepack_ is released later still, when the members are destroyed, and what it
    // might report then goes to the former sink.
    void TearDown() override { Discaro::Com::SetErrorReportSink(previous_); }

    // Runs an asynchronous prepack to its end the way callers do.
    HRESULT PrepackAsync(IMirelStager* stager, const std::string& path, IMirelStagerProgress* sink)
    {
        Bstring name(path);
        // This result tells whether the work was started, not how it ended. A refused start
        // returns at once, since there would be no worker to wait for.
        const HRESULT hr = stager->PrePackAsync(name.Get(), sink);
        if (FAILED(hr)) return hr;
        VARIANT_BOOL running = VARIANT_TRUE;
        // running begins as VARIANT_TRUE so that at least one poll is made. The bound of 2000
        // counts calls, not time, and the loop itself has no pause; a worker still running after
        // them fails the check below.
        for (int i = 0; i < 2000 && running; ++i) EXPECT_EQ(S_OK, stager->IsIPFThreadRunning(&running));
        EXPECT_EQ(VARIANT_FALSE, running);
        // Still the result of the start. The outcome of the work reaches the caller through the
        // sink's OnComplete, so a test that passes no sink has to look at the object to learn it.
        return hr;
    }

    // Takes the last description of each report and passes over reports without one, so a position
    // in this list need not be the report's position in Reports().
    std::vector<std::u16string> ReportTexts()
    {
        std::vector<std::u16string> texts;
        for (const auto& report : reports_.Reports())
            if (const auto* d = report.Last(Discaro::Com::ReportField::Description)) texts.push_back(d->text);
        return texts;
    }

    // The directory, module and streams are shared by the whole suite. Index files that one test
    // leaves beside clip_ are still there for the next, so a test that needs an index makes it
    // first, and one that spoils it puts it right.
    static inline TestSupport::TempDir* dir_ = nullptr;
    static inline void* module_ = nullptr;
    static inline std::string clip_, vga_;
    Discaro::Com::RecordingSink reports_;
    Discaro::Com::ErrorReportSink* previous_ = nullptr;
    Ptr<IPREPACK> prepack_;
};

} // namespace

// Both ProgIDs must lead to the one class, and the one object must hand out all the interfaces
// listed, the progress interface among them.
TEST_F(PrepackComServer, MadeByProgIdItAnswersItsInterfaces)
{
    for (const char16_t* progId : {PROGID_PrePack, PROGID_PrePack1}) {
        CLSID clsid{};
        ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_EQ(CLSID_PrePack, clsid);
    }
    for (const IID* iid : {&IID_IMirelStager, &IID_IPREPACK, &IID_IPREPACKVideo, &IID_IPREPACKAudio,
                           &IID_IMirelStagerProgress, &IID_IDispatch, &IID_IObjectSafety, &IID_IUnknown}) {
        Ptr<IUnknown> face;
        EXPECT_EQ(S_OK, prepack_->QueryInterface(*iid, face.OutVoid())) << Discaro::Com::GuidToUtf8(*iid);
    }
    // IClassFactory is a real interface that belongs to the class object, not to the instance,
    // which makes it a fair example of one to be refused.
    Ptr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, prepack_->QueryInterface(IID_IClassFactory, none.OutVoid()));

    Ptr<IObjectSafety> safety;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IObjectSafety, safety.OutVoid()));
    // The outputs start at values other than the expected ones, 0 against 1 and 9 against 0, so a
    // call that wrote nothing would be noticed.
    DWORD supported = 0, enabled = 9;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IPREPACK, &supported, &enabled));
    // Bit 1 is INTERFACESAFE_FOR_UNTRUSTED_CALLER and bit 2 is INTERFACESAFE_FOR_UNTRUSTED_DATA.
    // The object supports the first alone, so setting bit 2 fails, and an interface it does not
    // have is E_NOINTERFACE whatever the mask.
    EXPECT_EQ(1u, supported);
    EXPECT_EQ(0u, enabled);
    EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IPREPACK, 1, 1));
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IPREPACK, 2, 2));
    EXPECT_EQ(E_NOINTERFACE, safety->SetInterfaceSafetyOptions(IID_IClassFactory, 1, 1));
    // Asked again after the two refused calls: the option set by the accepted one is still on, so
    // a refusal changes nothing.
    safety->GetInterfaceSafetyOptions(IID_IPREPACK, &supported, &enabled);
    EXPECT_EQ(1u, enabled);
}

// Registered again, the store stays as it is; a registration that differs
// anywhere is written whole again.
TEST_F(PrepackComServer, OnlyAMissingOrDifferentRegistrationIsWritten)
{
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module_, "DllRegisterServer"));
    ASSERT_NE(nullptr, reg);
    const Discaro::Registry::Store machine(Discaro::Registry::Hive::LocalMachine);
    // The hive's file is compared byte for byte and not value by value, so a rewrite of equal
    // values that altered the file would show too.
    const std::string before = TestSupport::ReadFile(machine.File());
    ASSERT_EQ(S_OK, reg());
    EXPECT_EQ(TestSupport::ReadFile(machine.File()), before);
    const std::u16string index =
        u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_WrittenStreamIndex) + u"\\InprocServer32";
    // One value is taken from each of two classes: the threading model of the written stream
    // index, and the CLSID behind the prepack ProgID. The next registration has to bring back
    // both, which shows that the check does not stop at one class.
    ASSERT_TRUE(machine.DeleteValue(index, u"ThreadingModel"));
    ASSERT_TRUE(machine.DeleteValue(std::u16string(u"Software\\Classes\\") + PROGID_PrePack + u"\\CLSID", u""));
    ASSERT_EQ(S_OK, reg());
    EXPECT_TRUE(machine.GetValue(index, u"ThreadingModel"));
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(PROGID_PrePack, &clsid));
    EXPECT_EQ(CLSID_PrePack, clsid);
}

// Follows one clip through the whole asynchronous path: start, reports, completion, queries on the
// same object, then a second object that knows the clip from its index alone.
TEST_F(PrepackComServer, AsynchronousPrepackWithProgressAndCompletion)
{
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));
    ClientSink sink;
    ASSERT_EQ(S_OK, PrepackAsync(stager.Get(), clip_, &sink));
    ASSERT_EQ(1u, sink.completions.size());
    EXPECT_EQ(S_OK, sink.completions[0]);
    // Three reports are the least that can hold the fixed points checked next: the first at 1 of
    // 100, the last but one at 99 of 100, and a closing 1 of 1. How many lie between is left open.
    ASSERT_GE(sink.progress.size(), 3u);
    EXPECT_EQ(std::make_pair(100, 1), sink.progress.front());
    EXPECT_EQ(std::make_pair(100, 99), sink.progress[sink.progress.size() - 2]);
    EXPECT_EQ(std::make_pair(1, 1), sink.progress.back());
    EXPECT_EQ(1u, sink.refs.load()) << "the object lets the client's sink go after completion";

    INT frames = 0, gops = 0;
    // One second at 25 pictures a second gives 25. The three GOPs below come from the stream's GOP
    // length of 12: 12 + 12 + 1.
    EXPECT_EQ(S_OK, stager->GetDuration(&frames));
    EXPECT_EQ(25, frames);
    EXPECT_EQ(S_OK, prepack_->GetNumberGop(&gops));
    EXPECT_EQ(3, gops);
    Bstring name(clip_);
    EXPECT_EQ(S_OK, prepack_->IsPrePacked(name.Get()));

    // A new object loads the index and answers the same.
    Ptr<IPREPACK> other;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PrePack, nullptr, CLSCTX_INPROC_SERVER, IID_IPREPACK, other.OutVoid()));
    // This object has analysed nothing; its answers come from the index that the prepack above
    // left beside the clip.
    ASSERT_EQ(S_OK, other->LoadPrePack(name.Get()));
    INT otherFrames = 0;
    EXPECT_EQ(S_OK, other->GetDuration(&otherFrames));
    EXPECT_EQ(frames, otherFrames);
    E_PrepackVideoSize size{};
    EXPECT_EQ(S_OK, other->GetVideoSize(&size));
    EXPECT_EQ(E_VIDEO_SIZE_720_576, size);

    // Without a sink the prepack runs too, and completion clears the flag.
    ASSERT_EQ(S_OK, PrepackAsync(stager.Get(), clip_, nullptr));
}

// The sink stops the worker inside a report, so the object is busy for certain while the queries
// are made and the test does not depend on how fast the prepack runs.
TEST_F(PrepackComServer, QueriesWhileBusyAreRefusedUntouched)
{
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));
    ClientSink sink;
    // Must come before PrePackAsync; set later, the worker could already have passed every report
    // that can be held.
    sink.hold = true;
    Bstring name(clip_);
    ASSERT_EQ(S_OK, stager->PrePackAsync(name.Get(), &sink));
    sink.WaitHeld();
    // One variable serves three refused queries and is checked after the last of them, so a write
    // by any of the three would be seen unless a later one put 1234 back.
    INT value = 1234;
    // From here to LetGo the checks are EXPECT and not ASSERT. An ASSERT would return from the
    // test and destroy the sink while the worker is still waiting inside it.
    EXPECT_EQ(E_UNEXPECTED, prepack_->GetDuration(&value));
    EXPECT_EQ(E_UNEXPECTED, prepack_->GetNumberGop(&value));
    EXPECT_EQ(E_UNEXPECTED, stager->GetBitRateEx(&value));
    EXPECT_EQ(1234, value);
    EXPECT_EQ(E_UNEXPECTED, prepack_->IsPrePacked(name.Get()));
    EXPECT_EQ(E_UNEXPECTED, stager->PrePackAsync(name.Get(), nullptr));
    EXPECT_EQ(E_UNEXPECTED, stager->PrePack(name.Get()));
    VARIANT_BOOL running = VARIANT_FALSE;
    // The running query has to answer while all the others are refused, because it is how a caller
    // learns that it may ask again.
    EXPECT_EQ(S_OK, stager->IsIPFThreadRunning(&running));
    EXPECT_EQ(VARIANT_TRUE, running);
    // Has to come before the polling loop: until hold is cleared the worker cannot leave the
    // report, and the flag would stay set through all 2000 polls.
    sink.LetGo();
    for (int i = 0; i < 2000 && running; ++i) stager->IsIPFThreadRunning(&running);
    EXPECT_EQ(VARIANT_FALSE, running);
    ASSERT_EQ(1u, sink.completions.size());
    EXPECT_EQ(S_OK, sink.completions[0]);
}

TEST_F(PrepackComServer, FailuresAndTheirResults)
{
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));

    // A missing clip: the system error's result, one report with its line.
    Bstring missing(*dir_ / "missing.m2v");
    // 0x80070002 is the Win32 error "file not found" as an HRESULT. The literal is unsigned and
    // HRESULT is signed, hence the cast.
    EXPECT_EQ(static_cast<HRESULT>(0x80070002), prepack_->IsPrePacked(missing.Get()));
    auto reports = reports_.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(u"IsPrePacked Unhandled Exception", reports[0].Last(Discaro::Com::ReportField::Description)->text);
    // The report's source line is compared as a fixed number, here and for GetVideoType below, so
    // it is part of what the method promises and must not drift when the code is moved about.
    EXPECT_EQ(782, reports[0].Last(Discaro::Com::ReportField::SourceLine)->number);
    EXPECT_EQ(u"PREPACK", reports[0].Last(Discaro::Com::ReportField::SourceFile)->text);

    // An unknown extension: S_FALSE, outputs untouched; no thread for it.
    const std::string unknownPath = TestSupport::WriteFile(*dir_ / "notes.txt", "x");
    Bstring unknown(unknownPath);
    GUID major{}, minor{};
    BSTR typeName = nullptr;
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output that was written to can
    // be told from one left alone.
    VARIANT_BOOL raw = 7, dvdml = 7, can = 7;
    // S_FALSE counts as success for SUCCEEDED and FAILED, so a caller has to compare with S_OK
    // before it uses the outputs. typeName stays null and there is nothing to free.
    EXPECT_EQ(S_FALSE, stager->IdentifyMediaAsset(unknown.Get(), &major, &minor, &typeName, &raw, &dvdml, &can));
    EXPECT_EQ(nullptr, typeName);
    EXPECT_EQ(7, raw);
    EXPECT_EQ(E_POINTER, stager->IdentifyMediaAsset(unknown.Get(), nullptr, &minor, &typeName, &raw, &dvdml, &can));
    EXPECT_EQ(E_POINTER, stager->IdentifyMediaAsset(nullptr, &major, &minor, &typeName, &raw, &dvdml, &can));
    // The same unknown file is a plain failure here, returned by the start itself. One poll is
    // enough afterwards, since no worker may have been started.
    EXPECT_EQ(E_FAIL, stager->PrePackAsync(unknown.Get(), nullptr));
    VARIANT_BOOL running = VARIANT_TRUE;
    stager->IsIPFThreadRunning(&running);
    EXPECT_EQ(VARIANT_FALSE, running);

    // Identified: the table's answers.
    Bstring video(clip_);
    ASSERT_EQ(S_OK, stager->IdentifyMediaAsset(video.Get(), &major, &minor, &typeName, &raw, &dvdml, &can));
    EXPECT_EQ(u"M2V", Discaro::Com::BstrView(typeName));
    // The name is handed over to the caller, who frees it.
    SysFreeString(typeName);
    EXPECT_EQ(VARIANT_TRUE, can);
    // This is the DirectShow subtype for MPEG-2 video.
    EXPECT_EQ(Discaro::Com::MakeGuid("E06D8026-DB46-11CF-B4D1-00805F6CBBEA"), minor);

    // A video query on an object with no clip.
    reports_.Clear();
    E_PrepackVideoType type = E_VIDEO_TYPE_ILLEGAL;
    Ptr<IPREPACK> fresh;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PrePack, nullptr, CLSCTX_INPROC_SERVER, IID_IPREPACK, fresh.OutVoid()));
    // An object that has been given no clip fails the query, leaves the output as it was, and
    // files one report.
    EXPECT_EQ(E_FAIL, fresh->GetVideoType(&type));
    EXPECT_EQ(E_VIDEO_TYPE_ILLEGAL, type);
    reports = reports_.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(u"GetVideoType Unhandled Exception", reports[0].Last(Discaro::Com::ReportField::Description)->text);
    EXPECT_EQ(833, reports[0].Last(Discaro::Com::ReportField::SourceLine)->number);

    // A stream the DVD rules refuse: the worker reports the error, naming
    // the stream and why, twice and completes with its result.
    reports_.Clear();
    ClientSink sink;
    // The start succeeds although the stream will be refused: its picture size is judged in the
    // worker, so the error arrives through OnComplete. The closing progress report of (1, 1) comes
    // on failure just as it does on success.
    ASSERT_EQ(S_OK, PrepackAsync(stager.Get(), vga_, &sink));
    ASSERT_EQ(1u, sink.completions.size());
    EXPECT_EQ(E_FAIL, sink.completions[0]);
    EXPECT_EQ(std::make_pair(1, 1), sink.progress.back());
    const auto texts = ReportTexts();
    const std::u16string refusal =
        Discaro::Text::Utf8ToUtf16(vga_ + ": a picture of 640x480 is not allowed on DVD-Video");
    EXPECT_EQ(2, std::count(texts.begin(), texts.end(), refusal));
    Bstring vga(vga_);
    // A refused prepack must not leave anything that would pass for a finished one.
    EXPECT_EQ(E_FAIL, prepack_->IsPrePacked(vga.Get()));
}

TEST_F(PrepackComServer, SynchronousPrepackDoesTheWork)
{
    Bstring name(clip_);
    EXPECT_EQ(S_OK, prepack_->PrePack(name.Get()));
    EXPECT_EQ(S_OK, prepack_->IsPrePacked(name.Get()));
    // GetByteOffset passes a 64-bit integer in the bits of a double. memcpy reads those bits back;
    // a cast would convert the number instead.
    double slot = 0;
    EXPECT_EQ(S_OK, prepack_->GetByteOffset(0, &slot));
    std::int64_t offset = 5;
    std::memcpy(&offset, &slot, sizeof offset);
    EXPECT_EQ(0, offset);
    // The clip has 25 frames, so 1000 is far past the end. The slot then holds -1 as an integer,
    // which as a double is a NaN and would compare unequal even to itself.
    EXPECT_EQ(E_FAIL, prepack_->GetByteOffset(1000, &slot));
    std::memcpy(&offset, &slot, sizeof offset);
    EXPECT_EQ(-1, offset) << "a failed search leaves all bits set";

    Ptr<IPREPACKVideo> video;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IPREPACKVideo, video.OutVoid()));
    ULONG gop = 9, field = 9;
    // Places the walk at the GOP that holds frame 0. The clip has three GOPs, so GetNextGop can
    // step twice and the third call finds the end, returning E_FAIL with end set to 1.
    ASSERT_EQ(S_OK, video->SetNearestGOP(0, &gop, &field));
    EXPECT_EQ(0u, gop);
    LONG end = 7;
    reports_.Clear();
    EXPECT_EQ(S_OK, video->GetNextGop(&end));
    EXPECT_EQ(0, end);
    EXPECT_EQ(S_OK, video->GetNextGop(&end));
    EXPECT_EQ(E_FAIL, video->GetNextGop(&end));
    EXPECT_EQ(1, end);
    EXPECT_TRUE(reports_.Reports().empty()) << "the end of the GOP list is not reported";

    // What the multiplexer asks of a video clip.
    INT frames = 0, nextGop = 0;
    EXPECT_EQ(S_OK, prepack_->GetNumberFramesInGop(0, &frames));
    // The first GOP begins at frame 0, so the number of the next GOP's first frame is also the
    // count of frames in the first one. The two answers come by different queries and must agree.
    EXPECT_EQ(S_OK, prepack_->GetNearestNextGOPFrame(1, &nextGop));
    EXPECT_EQ(nextGop, frames);
    LONG sequenceEnd = 7;
    EXPECT_EQ(S_OK, video->GetSECOffsetCheck(name.Get(), &sequenceEnd));
    EXPECT_EQ(0, sequenceEnd) << "ffmpeg ends its raw streams without a sequence end code";
    // An audio clip answers this query, as AudioQueries shows; for video the number of frames is
    // what GetDuration returns.
    INT total = 0;
    EXPECT_EQ(E_FAIL, prepack_->GetTotalNumberFrames(&total)) << "not for video";
    E_PrepackPictureCodingType type = E_PICTURE_CODING_TYPE_UNSPECIFIED;
    // The first GOP has nowhere near 100 pictures. The index is refused as an argument and the
    // output keeps its starting value.
    EXPECT_EQ(E_INVALIDARG, prepack_->GetPictureCodingType(0, 99, &type));
    EXPECT_EQ(E_PICTURE_CODING_TYPE_UNSPECIFIED, type);

    UINT address = 5;
    EXPECT_EQ(S_OK, prepack_->GetGopReferenceEndAddress(0, 0, &address));
    EXPECT_EQ(0u, address);
    EXPECT_EQ(E_INVALIDARG, prepack_->GetGopReferenceEndAddress(3, 1, &address));
    LONGLONG pointer = 0;
    EXPECT_EQ(E_INVALIDARG, prepack_->GetQuantizerMatrixPointer(-1, 0, &pointer));
}

TEST_F(PrepackComServer, ByNameThroughIDispatch)
{
    Ptr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IDispatch, dispatch.OutVoid()));
    // Looks up one name and returns its DISPID. A failed lookup is recorded by the EXPECT and
    // gives 0, so the Invoke that follows fails as well.
    auto id = [&](const char16_t* name) {
        DISPID dispid = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid));
        return dispid;
    };
    // Spelled in lower case on purpose: names are matched without regard to case, as Automation
    // clients expect.
    EXPECT_EQ(0x60020001, id(u"isprepacked"));
    EXPECT_EQ(0x60020005, id(u"PrePackAsync"));

    ClientSink sink;
    // DISPPARAMS holds arguments in reverse order, so the path, the first parameter, is in args[1]
    // and the sink, the second, is in args[0].
    VARIANT args[2];
    args[1] = Discaro::Com::MakeBstr(W(clip_));
    args[0] = Discaro::Com::MakeUnknown(&sink);
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK,
              dispatch->Invoke(id(u"PrePackAsync"), IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    // The arguments are cleared while the worker may still be running. The object therefore cannot
    // lean on the caller's BSTR or on this reference to the sink once Invoke has returned.
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    bool running = true;
    for (int i = 0; i < 2000 && running; ++i) {
        // result is used again on every pass, so what the last Invoke left in it is released
        // first.
        VariantClear(&result);
        ASSERT_EQ(S_OK,
                  dispatch->Invoke(id(u"IsIPFThreadRunning"), IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr,
                                   nullptr));
        ASSERT_EQ(VT_BOOL, result.vt);
        running = result.boolVal != VARIANT_FALSE;
    }
    EXPECT_FALSE(running);
    ASSERT_EQ(1u, sink.completions.size());
    EXPECT_EQ(S_OK, sink.completions[0]);
    VariantClear(&result);
    ASSERT_EQ(S_OK,
              dispatch->Invoke(id(u"GetDuration"), IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    // The method's INT output comes back as the call's return value, typed VT_I4.
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(25, result.lVal);
}

// A worker that fails before it has touched the clip must still do both things a caller waits for:
// call OnComplete with the error and clear the running flag, which PrepackAsync checks.
TEST_F(PrepackComServer, WorkerThatCannotEnterItsApartmentStillCompletes)
{
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));
    ClientSink sink;
    // Arms a single failure, so it stands directly before the prepack; any other CoInitialize in
    // between would use it up in the worker's place.
    Discaro::Com::Testing::FailNextCoInitialize(E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, PrepackAsync(stager.Get(), clip_, &sink));
    ASSERT_EQ(1u, sink.completions.size());
    EXPECT_EQ(E_OUTOFMEMORY, sink.completions[0]);
}

// Each case spoils one thing in a set of files that otherwise passes, then puts it back, so every
// refusal has one possible cause.
TEST_F(PrepackComServer, IndexesThatDoNotPassAreNotPrepacked)
{
    Bstring name(clip_);
    ASSERT_EQ(S_OK, prepack_->PrePack(name.Get()));
    // The index and the plan are named after the clip with the dot of its extension dropped:
    // clip.m2v gives clipm2v.ipf and clipm2v.pvf.
    const std::string index = *dir_ / "clipm2v.ipf";
    const std::string plan = *dir_ / "clipm2v.pvf";
    const std::string good = TestSupport::ReadFile(index);

    // Cut inside the header: the check cannot read it.
    TestSupport::WriteFile(index, good.substr(0, 20));
    EXPECT_EQ(E_FAIL, prepack_->IsPrePacked(name.Get()));
    EXPECT_EQ(E_FAIL, prepack_->LoadPrePack(name.Get()));

    // Wrong version byte.
    std::string wrong = good;
    wrong[9] = 15;
    TestSupport::WriteFile(index, wrong);
    EXPECT_EQ(E_FAIL, prepack_->IsPrePacked(name.Get()));

    // No pack plan beside it.
    TestSupport::WriteFile(index, good);
    // Asserted first, to show that the restored index passes again; the failure after the removal
    // can then be put down to the plan alone.
    ASSERT_EQ(S_OK, prepack_->IsPrePacked(name.Get()));
    const std::string planBytes = TestSupport::ReadFile(plan);
    std::filesystem::remove(plan);
    EXPECT_EQ(E_FAIL, prepack_->IsPrePacked(name.Get()));
    // Put back before the next case, or the missing plan would hide the effect of the file times.
    TestSupport::WriteFile(plan, planBytes);

    // A stream changed after its index was made.
    std::filesystem::last_write_time(index, std::filesystem::last_write_time(clip_) - std::chrono::seconds(5));
    // The index now counts as made five seconds before its stream. Its bytes are good, so the
    // times alone decide. A new prepack then cures it and leaves clip_ usable for the tests that
    // follow.
    EXPECT_EQ(E_FAIL, prepack_->IsPrePacked(name.Get()));
    ASSERT_EQ(S_OK, prepack_->PrePack(name.Get()));
    EXPECT_EQ(S_OK, prepack_->IsPrePacked(name.Get()));
}

TEST_F(PrepackComServer, AudioQueries)
{
    // Ten MPEG-1 Layer II frames, 48 kHz, 224 kbit/s, with CRC.
    std::string frames;
    // At 224 kbit/s and 48 kHz a Layer II frame is 144 * 224000 / 48000 = 672 bytes: the 4 of the
    // header and 668 of filling. The header ends in a zero byte, so its length is given
    // explicitly.
    for (int i = 0; i < 10; ++i) {
        frames += std::string("\xFF\xFC\xB4\x00", 4);
        frames += std::string(668, '\x11');
    }
    Bstring name(TestSupport::WriteFile(*dir_ / "tone.mpa", frames));
    ASSERT_EQ(S_OK, prepack_->PrePack(name.Get()));
    E_PrepackAudioType type = E_AUDIO_TYPE_UNSPECIFIED;
    EXPECT_EQ(S_OK, prepack_->GetAudioTypes(&type));
    EXPECT_EQ(E_AUDIO_TYPE_MPEG, type);
    Ptr<IPREPACKAudio> audio;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IPREPACKAudio, audio.OutVoid()));
    E_PrepackSampleQuantisation quantisation = E_SAMPLE_QUANTISATION_ILLEGAL;
    EXPECT_EQ(S_OK, audio->GetSampleQuantisation(&quantisation));
    EXPECT_EQ(E_SAMPLE_QUANTISATION_ILLEGAL, quantisation) << "left as it was for compressed audio";
    INT value = -1;
    EXPECT_EQ(S_OK, audio->GetLFEON(&value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(S_OK, audio->GetTotalNumberFrames(&value));
    EXPECT_EQ(10, value);
    // Ten frames of 672 bytes are 6720 bytes. A DVD pack is 2048 bytes with its headers, so three
    // could carry at most 6144 and a fourth is needed.
    EXPECT_EQ(S_OK, audio->GetNumberPacks(&value));
    EXPECT_EQ(4, value);
    EXPECT_EQ(S_OK, audio->GetSamplesPerFrame(&value));
    EXPECT_EQ(1152, value);
    INT seconds = -1, samples = -1;
    // Pack 3, the last, is dated by the tenth frame: 9 * 1152 = 10368 samples, less than the 48000
    // of a second, so the seconds are 0. Pack 4 is one past the end and fails.
    EXPECT_EQ(S_OK, audio->GetPackStartTime(3, &seconds, &samples));
    EXPECT_EQ(0, seconds);
    EXPECT_EQ(9 * 1152, samples);
    EXPECT_EQ(E_FAIL, audio->GetPackStartTime(4, &seconds, &samples));
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));
    EXPECT_EQ(S_OK, stager->GetBitRateEx(&value));
    EXPECT_EQ(224, value);
    double count = 0;
    // Ten frames of 1152 samples; the count is a double in this interface.
    EXPECT_EQ(S_OK, audio->GetNumberSamples(&count));
    EXPECT_EQ(11520.0, count);
    E_PrepackVideoType videoType = E_VIDEO_TYPE_ILLEGAL;
    EXPECT_EQ(E_FAIL, prepack_->GetVideoType(&videoType));

    // A video clip: no audio type written, no start offset.
    Bstring video(clip_);
    ASSERT_EQ(S_OK, prepack_->PrePack(video.Get()));
    // Set to a type the clip cannot have. The query returns S_OK and writes nothing for video, so
    // a caller cannot tell from the result alone whether there was an audio type.
    type = E_AUDIO_TYPE_SDDS;
    EXPECT_EQ(S_OK, prepack_->GetAudioTypes(&type));
    EXPECT_EQ(E_AUDIO_TYPE_SDDS, type);
    LONGLONG offset = 0;
    // audio was taken while the object held the tone. It is another face of the same object, so it
    // now speaks for the video clip.
    EXPECT_EQ(E_FAIL, audio->GetStartOffset(&offset));
}

namespace {

// What ffprobe reads of a clip's one video stream.
std::string Probe(const std::string& path)
{
    // Gives one key=value line for each entry, without section marks, in the order codec, width,
    // height, aspect, frames. The tests compare the whole text, so the order counts; the frame
    // count comes from decoding, not from a header.
    return Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,display_aspect_ratio,nb_read_frames -of default=nw=1 '" +
                  path + "'");
}

// The luma plane of the clip's first picture.
std::string Luma(const std::string& path)
{
    // The output is one byte a pixel, row after row with no padding, so pixel (x, y) of a picture
    // of width w is byte y * w + x.
    return Output("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt gray - </dev/null");
}

// The reverse of W: each unit is cut to one byte, which holds for ASCII paths.
std::string OutName(BSTR out)
{
    const std::u16string_view text = Discaro::Com::BstrView(out);
    return std::string(text.begin(), text.end());
}

} // namespace

TEST_F(PrepackComServer, StillPicturesBecomeOnePictureClips)
{
    Ptr<IMirelStager> stager;
    ASSERT_EQ(S_OK, prepack_->QueryInterface(IID_IMirelStager, stager.OutVoid()));
    const std::string folder = *dir_ / "stills";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    // Red pictures of 4:3 and of 8:3 (which leaves black above and below in
    // a 4:3 frame), in every format the loaders read and one of 8 bits a pixel.
    ASSERT_NE(std::string::npos,
              Output("cd '" + folder +
                     "' && convert -size 320x240 xc:'#C81E1E' photo.jpg && convert -size 320x240 xc:'#C81E1E' "
                     "photo.png && convert -size 640x240 xc:'#C81E1E' wide.bmp && convert -size 320x240 "
                     "xc:'#C81E1E' photo.tif && convert -size 320x240 xc:'#C81E1E' -type Palette BMP3:palette.bmp && "
                     "convert -size 320x240 xc:'#C81E1E' PNG:named.jpg && "
                     "echo ok")
                  .find("ok"));
    // One picture with the settings it is converted under and what must come of it. probe begins
    // just after "width=", because the check puts the codec line and that key in front of it.
    struct Case {
        const char* picture;
        E_PrepackTVSystem system;
        E_PrepackAspectRatio aspect;
        E_PrepackPanScanMode panScan;
        E_PrepackLine21Mode line21;
        const char* clip;
        const char* probe;
        bool barsAboveAndBelow;
    };
    // The clip's name carries its settings. photo.jpg becomes photojpg, then 5 for 525 lines or 6
    // for 625. At 16:9, PS marks pan-scan and LB its absence; at 4:3 neither is added. Captions
    // add CC for both fields, C_ for the top one and _C for the bottom one. So photo.tif at 625
    // lines, 16:9, no pan-scan and top field captions is phototifC_LB6L.m2v.
    const Case cases[] = {
        {"photo.jpg", E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE, E_LINE_21_NONE, "photojpg5L.m2v",
         "720\nheight=480\ndisplay_aspect_ratio=4:3", false},
        {"photo.png", E_TV_SYSTEM_625_PAL, E_ASPECT_RATIO_16_9, E_PAN_SCAN_AVAILABLE, E_LINE_21_NONE,
         "photopngPS6L.m2v", "720\nheight=576\ndisplay_aspect_ratio=16:9", false},
        {"wide.bmp", E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE, E_LINE_21_BOTH_FIELD,
         "widebmpCC5L.m2v", "720\nheight=480\ndisplay_aspect_ratio=4:3", true},
        {"photo.tif", E_TV_SYSTEM_625_PAL, E_ASPECT_RATIO_16_9, E_PAN_SCAN_NOT_AVAILABLE, E_LINE_21_TOP_FIELD,
         "phototifC_LB6L.m2v", "720\nheight=576\ndisplay_aspect_ratio=16:9", false},
        {"named.jpg", E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE, E_LINE_21_NONE, "namedjpg5L.m2v",
         "720\nheight=480\ndisplay_aspect_ratio=4:3", false},
        {"palette.bmp", E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_NOT_AVAILABLE, E_LINE_21_BOTTOM_FIELD,
         "palettebmp_C5L.m2v", "720\nheight=480\ndisplay_aspect_ratio=4:3", false},
    };
    for (const Case& c : cases) {
        Bstring picture(folder + "/" + c.picture);
        Discaro::Com::Bstr out;
        ASSERT_EQ(S_OK, stager->CreateVideoM2V(picture.Get(), c.system, c.aspect, c.panScan, c.line21, out.Out()))
            << c.picture;
        const std::string clip = folder + "/" + c.clip;
        EXPECT_EQ(clip, OutName(out.Get()));
        EXPECT_EQ("codec_name=mpeg2video\nwidth=" + std::string(c.probe) + "\nnb_read_frames=1\n", Probe(clip))
            << c.picture;
        const std::string bytes = TestSupport::ReadFile(clip);
        // Guards the substr below: with fewer than four bytes the unsigned subtraction would wrap
        // and substr would throw.
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(std::string("\x00\x00\x01\xB7", 4), bytes.substr(bytes.size() - 4)) << "sequence end code";
        // Read back as full-range grey: red near 76, black 0.
        const std::string luma = Luma(clip);
        const std::size_t width = 720;
        // The NTSC size is the lower bound for both systems, since the rows read below, 8 and 240,
        // lie inside 480.
        ASSERT_GE(luma.size(), width * 480) << c.picture;
        // Both points lie in the middle column, where black at the sides would not matter. The 8:3
        // picture fills half the height of a 4:3 frame, so 120 of 480 rows are black above it and
        // row 8 is well inside them, while row 240 is in the picture. The bytes are made unsigned
        // because grey above 127 would be negative as a char.
        const int top = static_cast<unsigned char>(luma[width * 8 + width / 2]);
        const int middle = static_cast<unsigned char>(luma[width * 240 + width / 2]);
        EXPECT_NEAR(76, middle, 8) << c.picture;
        EXPECT_NEAR(c.barsAboveAndBelow ? 0 : 76, top, 8) << c.picture;
        // The multiplexer's path: the clip prepacks.
        Bstring made(clip);
        // Also leaves index files beside each clip. The cases further down, where photo.jpg is
        // converted again, depend on them.
        EXPECT_EQ(S_OK, prepack_->PrePack(made.Get())) << c.picture;
    }
    reports_.Clear();

    // Upright and unmirrored: a white quarter at the top left, the rest black.
    ASSERT_NE(std::string::npos,
              Output("cd '" + folder +
                     "' && convert -size 320x240 xc:black -fill white -draw 'rectangle 0,0 159,119' "
                     "quarter.png && convert quarter.png quarter.bmp && echo ok")
                  .find("ok"));
    // PNG stores its rows from the top and BMP usually from the bottom, so the two loaders could
    // go wrong in different ways; both have to give the same upright picture.
    for (const char* name : {"quarter.png", "quarter.bmp"}) {
        Bstring picture(folder + "/" + name);
        Discaro::Com::Bstr out;
        ASSERT_EQ(S_OK,
                  stager->CreateVideoM2V(picture.Get(), E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE,
                                         E_LINE_21_NONE, out.Out()));
        const std::string luma = Luma(OutName(out.Get()));
        ASSERT_EQ(720u * 480, luma.size()) << name;
        auto at = [&](std::size_t x, std::size_t y) { return static_cast<unsigned char>(luma[y * 720 + x]); };
        // The white part becomes 360x240 of the 720x480 frame, and the points are the centres of
        // three quarters. Light at the top left with dark to its right and below rules out a
        // mirror image in either direction. The limits leave room for coding loss.
        EXPECT_GT(at(180, 120), 200) << name << ": top left";
        EXPECT_LT(at(540, 120), 40) << name << ": top right";
        EXPECT_LT(at(180, 360), 40) << name << ": bottom left";
    }

    // The same picture again: the prepacked clip is kept as it is.
    const std::string photo = folder + "/photo.jpg";
    const std::string clip = folder + "/photojpg5L.m2v";
    struct stat before {
    }, after{};
    ASSERT_EQ(0, ::stat(clip.c_str(), &before));
    Bstring picture(photo);
    Discaro::Com::Bstr out;
    EXPECT_EQ(S_OK,
              stager->CreateVideoM2V(picture.Get(), E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE,
                                     E_LINE_21_NONE, out.Out()));
    ASSERT_EQ(0, ::stat(clip.c_str(), &after));
    // A clip replaced by a new file would have another inode, and one written in place another
    // modification time; both unchanged means that it was not touched.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // A touched picture: the clip and its index files go, a new clip comes.
    const timespec later[2] = {{before.st_mtim.tv_sec + 10, 0}, {before.st_mtim.tv_sec + 10, 0}};
    // Dates the picture ten seconds after the clip. An explicit time is used because the two files
    // may have been made within moments of each other.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, photo.c_str(), later, 0));
    Discaro::Com::Bstr again;
    EXPECT_EQ(S_OK,
              stager->CreateVideoM2V(picture.Get(), E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE,
                                     E_LINE_21_NONE, again.Out()));
    // The old index files described the old clip. They are removed and not made anew, since
    // conversion does not prepack.
    EXPECT_NE(0, ::access((folder + "/photojpg5Lm2v.ipf").c_str(), F_OK));
    EXPECT_NE(0, ::access((folder + "/photojpg5Lm2v.pvf").c_str(), F_OK));
    EXPECT_EQ("codec_name=mpeg2video\nwidth=720\nheight=480\ndisplay_aspect_ratio=4:3\nnb_read_frames=1\n",
              Probe(clip));

    // From a video attribute word: PAL, 16:9, pan-scan allowed, no captions.
    Discaro::Com::Bstr fromWord;
    Bstring png(folder + "/photo.png");
    // The word must lead to the very name that the photo.png row above got from separate settings.
    EXPECT_EQ(S_OK, stager->CreateVideoM2VwithVATR(png.Get(), 0x1C00, fromWord.Out()));
    EXPECT_EQ(folder + "/photopngPS6L.m2v", OutName(fromWord.Get()));
    // The word's frame size and coding: a cell of the clip matches the
    // other cells of its domain. Each size keeps a clip of its own. MPEG-1
    // carries the pixel aspect of its system, not the display aspect.
    struct Word {
        ULONG word;
        const char* clip;
        const char* probe;
    };
    // Across these rows 0x1000 turns 525 lines into 625, and the low byte picks the size: 0x08 for
    // 704 wide, 0x10 for 352, 0x18 for 352 at half height. 0x4000 is set in the MPEG-2 rows and
    // clear in the MPEG-1 ones. The odd aspects are frame times pixel aspect: 352:240 by 200:219
    // is 880:657, and 352:288 by 178:163 is 1958:1467, both close to 4:3.
    const Word words[] = {
        {0x4008, "photopng_704x480_5L.m2v", "mpeg2video\nwidth=704\nheight=480\ndisplay_aspect_ratio=4:3"},
        {0x4010, "photopng_352x480_5L.m2v", "mpeg2video\nwidth=352\nheight=480\ndisplay_aspect_ratio=4:3"},
        {0x5010, "photopng_352x576_6L.m2v", "mpeg2video\nwidth=352\nheight=576\ndisplay_aspect_ratio=4:3"},
        {0x4018, "photopng_352x240_5L.m2v", "mpeg2video\nwidth=352\nheight=240\ndisplay_aspect_ratio=4:3"},
        {0x0018, "photopng_352x240-mpeg1_5L.m2v", "mpeg1video\nwidth=352\nheight=240\ndisplay_aspect_ratio=880:657"},
        {0x1018, "photopng_352x288-mpeg1_6L.m2v", "mpeg1video\nwidth=352\nheight=288\ndisplay_aspect_ratio=1958:1467"},
    };
    for (const Word& w : words) {
        Discaro::Com::Bstr sized;
        EXPECT_EQ(S_OK, stager->CreateVideoM2VwithVATR(png.Get(), w.word, sized.Out())) << w.clip;
        EXPECT_EQ(folder + "/" + w.clip, OutName(sized.Get()));
        EXPECT_EQ("codec_name=" + std::string(w.probe) + "\nnb_read_frames=1\n", Probe(folder + "/" + w.clip))
            << w.clip;
    }
    EXPECT_TRUE(reports_.Reports().empty()) << "the conversion files no reports";
    // A loop of its own, after the check for reports, so that anything a prepack might file is not
    // counted against the conversion.
    for (const Word& w : words) {
        Bstring made(folder + "/" + w.clip);
        EXPECT_EQ(S_OK, prepack_->PrePack(made.Get())) << w.clip;
    }
    reports_.Clear();

    // What is not a convertible picture comes back as it is.
    const std::string notes = TestSupport::WriteFile(folder + "/notes.gif", "GIF89a not really");
    // Three reasons for leaving a path alone: it is a stream and not a picture, its content is no
    // picture, or it does not exist. Each gives S_FALSE with the path copied to the output, so a
    // caller can go on with the output in every case.
    for (const std::string& path : {clip_, notes, folder + "/missing.png"}) {
        Bstring name(path);
        Discaro::Com::Bstr same;
        EXPECT_EQ(S_FALSE,
                  stager->CreateVideoM2V(name.Get(), E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE,
                                         E_LINE_21_NONE, same.Out()))
            << path;
        EXPECT_EQ(path, OutName(same.Get()));
    }
    EXPECT_EQ(E_POINTER,
              stager->CreateVideoM2V(nullptr, E_TV_SYSTEM_525_NTSC, E_ASPECT_RATIO_4_3, E_PAN_SCAN_AVAILABLE,
                                     E_LINE_21_NONE, out.Out()));
    EXPECT_TRUE(reports_.Reports().empty()) << "the conversion files no reports";
}

namespace {

// Every audio query and conversion of the three interfaces, each answer as
// its result and values, one line a query: two objects that hold the same
// clip give the same text.
std::string AudioAnswers(IPREPACK* prepack)
{
    Ptr<IPREPACKAudio> audio;
    Ptr<IMirelStager> stager;
    if (FAILED(prepack->QueryInterface(IID_IPREPACKAudio, audio.OutVoid())) ||
        FAILED(prepack->QueryInterface(IID_IMirelStager, stager.OutVoid())))
        return "no interfaces";
    std::ostringstream out;
    // The outputs start at a value no answer has, so one left unwritten shows.
    INT n = -7, packs = -7, seconds = -7, rest = -7, frames = -7, esPacks = -7, esSize = -7, headers = -7, pointer = -7,
        frame = -7;
    LONGLONG big = -7, bytes = -7, sampleCount = -7;
    double samples = -7;
    float fraction = -7;
    E_PrepackSampleRate rate = E_SAMPLE_RATE_LASTENUM;
    E_PrepackPackType packType = E_PACK_TYPE_UNSPECIFIED;
    E_PrepackAudioType type = E_AUDIO_TYPE_SDDS;
    E_PrepackSampleQuantisation quantisation = E_SAMPLE_QUANTISATION_LASTENUM;
    // Writes one line for a query, then sets the shared outputs back to -7, so that a later query
    // which writes nothing cannot show an earlier answer. packs is left out of the reset because
    // the loop over packs needs it; samples and the enums are each asked for once.
    auto ask = [&](const char* name, HRESULT hr, const auto&... values) {
        out << name << ' ' << std::hex << static_cast<unsigned long>(hr) << std::dec;
        ((out << ' ' << values), ...);
        out << '\n';
        n = seconds = rest = frames = esPacks = esSize = headers = pointer = frame = -7;
        big = bytes = sampleCount = -7;
        fraction = -7;
    };
    // Each answer is printed after its call has returned.
#define ASK(call, ...)                                                                                                 \
    do {                                                                                                               \
        const HRESULT hr = call;                                                                                       \
        ask(#call, hr, __VA_ARGS__);                                                                                   \
    } while (false)
    // The enum outputs are cast to int among ask's arguments. If the call stood in that same list,
    // the cast could be evaluated before it and show the old value, so ASK stores the result in a
    // statement of its own first.
    ASK(prepack->GetSampleRate(&rate), static_cast<int>(rate));
    ASK(prepack->GetSampleRateAsInt(&n), n);
    // Asked before the loop over packs, which takes its bounds from it.
    ASK(prepack->GetNumberPacks(&packs), packs);
    ASK(prepack->GetBytesPerFrame(&n), n);
    ASK(prepack->GetPaddingSize(&n), n);
    ASK(prepack->GetSamplesPerFrame(&n), n);
    ASK(prepack->GetDuration(&n), n);
    ASK(stager->GetDuration(&n), n);
    ASK(stager->GetBitRateEx(&n), n);
    ASK(stager->GetDVDBitRateEx(&n), n);
    ASK(prepack->GetMaxBitRate(&n), n);
    ASK(prepack->GetTotalNumberFrames(&n), n);
    ASK(prepack->GetTotalRawSize(&big), big);
    ASK(audio->GetStartOffset(&big), big);
    ASK(prepack->GetPackType(&packType), static_cast<int>(packType));
    ASK(prepack->GetAudioTypes(&type), static_cast<int>(type));
    ASK(audio->GetSampleQuantisation(&quantisation), static_cast<int>(quantisation));
    ASK(audio->GetNumberSamples(&samples), samples);
    ASK(audio->GetNumberChannels(&n), n);
    ASK(audio->GetLFEON(&n), n);
    ASK(audio->GetBitRate(&n), n);
    ASK(audio->GetDVDBitRate(&n), n);
    // The first two packs, the last, and one past the end, so refusals are compared along with
    // answers: with 4 packs these are 0, 1, 3 and 4.
    for (const INT pack : {0, 1, packs - 1, packs}) {
        ASK(prepack->GetPackStartTime(pack, &seconds, &rest), pack, seconds, rest);
        ASK(prepack->GetPackStartTimeAsFramesAndSamples(pack, 29.97f, &frames, &fraction), pack, frames, fraction);
        ASK(prepack->GetNumberFramesInPack(pack, &n), pack, n);
        ASK(prepack->GetFirstPVFIndexInPack(pack, &n), pack, n);
    }
    for (const E_PrepackTVSystem system : {E_TV_SYSTEM_625_PAL, E_TV_SYSTEM_525_NTSC}) {
        for (const INT count : {1, 30, 1000}) {
            ASK(prepack->ConvertToVideoFrames(system, count, &n), system, count, n);
            ASK(prepack->ConvertVideoFrames2AudioFrames(system, count, &n), system, count, n);
            ASK(prepack->GetOffsetSize(system, count, &bytes, &sampleCount, &n), system, count, bytes, sampleCount, n);
        }
    }
    for (const LONGLONG total : {LONGLONG{2000}, LONGLONG{100000}})
        ASK(prepack->GetLastEsSize(total, &esPacks, &esSize, &headers, &pointer, &frame), total, esPacks, esSize,
            headers, pointer, frame);
#undef ASK
    return out.str();
}

// How a caller brings a clip into an object: a load of the index an earlier
// prepack left, or the analysis (after the format of a raw PCM file), here
// or in the background.
enum class Way { Load, Prepack, Background };

// A clip of the reuse test and how to make it. An empty ffmpeg string marks raw PCM, and the three
// format fields are then what the caller passes to SetLPCMParameters.
struct AudioClip {
    const char* name;
    std::string ffmpeg; // arguments that make it, "" for raw PCM written here
    // The format the caller gives a raw PCM file, none when the rate is 0.
    E_PrepackSampleRate rate = E_SAMPLE_RATE_UNSPECIFIED;
    E_PrepackSampleQuantisation quantisation = E_SAMPLE_QUANTISATION_NOT_SPECIFIED;
    INT channels = 0;
};

// ffmpeg's Layer II frames carry no CRC, which DVD-Video asks for: their
// headers are marked as protected (nothing reads the CRC itself).
void MarkProtected(const std::string& path)
{
    // Layer II bit rates in kbit/s by the header's four-bit index. The first and last indexes name
    // no fixed rate and are 0 here.
    static constexpr int kLayer2Rates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    std::string bytes = TestSupport::ReadFile(path);
    std::size_t at = 0;
    // Steps from header to header and stops at the end of the file or where no sync byte is found.
    // The bound covers the third header byte, which is read inside the loop.
    while (at + 2 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
        // The lowest bit of the second byte is 0 when a CRC is present, so clearing it marks the
        // frame as protected.
        bytes[at + 1] = static_cast<char>(bytes[at + 1] & ~1);
        const int kbps = kLayer2Rates[(static_cast<unsigned char>(bytes[at + 2]) >> 4) & 15];
        // Without a rate the frame length is unknown, and the step below would be 0 or 1.
        if (kbps == 0) break;
        // Frame length at 48 kHz, the rate of both Layer II clips: 224 kbit/s gives 672 bytes and
        // 128 kbit/s gives 384, with one more when the padding bit is set.
        at += static_cast<std::size_t>(144 * kbps * 1000 / 48000 + ((bytes[at + 2] >> 1) & 1));
    }
    TestSupport::WriteFile(path, bytes);
}

} // namespace

// One object used for one clip and then another answers every audio query
// and conversion of the second as a new object does; a PCM format the
// caller chose still serves its file.
TEST_F(PrepackComServer, AReusedObjectAnswersAudioQueriesAsANewOne)
{
    const std::vector<AudioClip> clips = {
        {"s192.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1.3 -ac 2 -b:a 192k -c:a ac3 -f ac3"},
        {"s448.ac3", "-f lavfi -i sine=sample_rate=48000:duration=0.6 -ac 6 -b:a 448k -c:a ac3 -f ac3"},
        {"tone.mpa", "-f lavfi -i sine=sample_rate=48000:duration=0.9 -ac 2 -b:a 224k -c:a mp2 -f mp2"},
        {"mono.mpa", "-f lavfi -i sine=sample_rate=48000:duration=2.1 -ac 1 -b:a 128k -c:a mp2 -f mp2"},
        {"s48.wav", "-f lavfi -i sine=sample_rate=48000:duration=1.1 -ac 2 -c:a pcm_s16le -f wav"},
        {"s96.wav", "-f lavfi -i sine=sample_rate=96000:duration=0.4 -ac 1 -c:a pcm_s24le -f wav"},
        {"raw.pcm", "", E_SAMPLE_RATE_96, E_SAMPLE_QUANTISATION_24, 3},
        {"plain.pcm", ""},
    };
    for (const AudioClip& clip : clips) {
        const std::string path = *dir_ / clip.name;
        // The sizes are rate * bytes * channels * 0.3 s: 96000 * 3 * 3 * 0.3 = 259200 and 48000 *
        // 2 * 2 * 0.3 = 57600. The channel count tells the two raw files apart.
        if (clip.ffmpeg.empty()) {
            // 0.3 s of 96 kHz 24-bit three channels, or of 48 kHz 16-bit stereo.
            TestSupport::WriteFile(path, std::string(clip.channels ? 259200 : 57600, '\x21'));
            continue;
        }
        ASSERT_NE(std::string::npos,
                  Output("ffmpeg -v error -y " + clip.ffmpeg + " '" + path + "' </dev/null && echo ok").find("ok"))
            << clip.name;
        if (std::string_view(clip.name).ends_with(".mpa")) MarkProtected(path);
    }
    // Brings a clip into an object by one of the three ways. In the Prepack way the result of
    // IsPrePacked is ignored: the call is made to name the clip, and a clip without an index is
    // expected to fail it.
    auto bring = [&](IPREPACK* prepack, const AudioClip& clip, Way way) {
        Bstring name(*dir_ / clip.name);
        // The multiplexer names the clip before it chooses a raw file's
        // format; a background prepack is asked for with the format first.
        const HRESULT checked = way != Way::Background ? prepack->IsPrePacked(name.Get()) : E_FAIL;
        // The load is tried when the check has passed; otherwise the check's own result is what
        // the caller sees.
        if (way == Way::Load) return SUCCEEDED(checked) ? prepack->LoadPrePack(name.Get()) : checked;
        if (clip.rate) {
            EXPECT_EQ(S_OK, prepack->SetLPCMParameters(clip.rate, clip.quantisation, clip.channels));
        }
        if (way == Way::Prepack) return prepack->PrePack(name.Get());
        Ptr<IMirelStager> stager;
        if (FAILED(prepack->QueryInterface(IID_IMirelStager, stager.OutVoid()))) return E_NOINTERFACE;
        // With no sink this returns the result of the start. A background analysis that failed
        // would show up as answers that differ from the expected text.
        return PrepackAsync(stager.Get(), *dir_ / clip.name, nullptr);
    };
    auto create = [] {
        Ptr<IPREPACK> object;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_PrePack, nullptr, CLSCTX_INPROC_SERVER, IID_IPREPACK, object.OutVoid()));
        return object;
    };
    Bstring video(clip_);
    // Every clip is prepacked once before the comparisons, so its index exists whichever way is
    // tried first.
    for (const AudioClip& clip : clips) ASSERT_EQ(S_OK, bring(create().Get(), clip, Way::Prepack)) << clip.name;
    for (const Way way : {Way::Prepack, Way::Load, Way::Background}) {
        for (const AudioClip& clip : clips) {
            // The reference: an object that has held no other clip, filled the same way as the
            // reused one.
            const Ptr<IPREPACK> alone = create();
            ASSERT_EQ(S_OK, bring(alone.Get(), clip, way));
            const std::string expected = AudioAnswers(alone.Get());
            // The reused object's first clip, brought the same way: each other
            // audio clip, and a video.
            for (std::size_t first = 0; first <= clips.size(); ++first) {
                const char* firstName = first < clips.size() ? clips[first].name : "clip.m2v";
                // Compares pointers, which is enough because both come from the same element of
                // clips. Each clip thus follows seven other audio clips and the video: 8 clips * 8
                // forerunners * 3 ways make 192 comparisons.
                if (firstName == clip.name) continue;
                SCOPED_TRACE(std::string(firstName) + " then " + clip.name + " by way " +
                             std::to_string(static_cast<int>(way)));
                const Ptr<IPREPACK> reused = create();
                // The video is prepacked directly whatever the way, since bring takes audio clips.
                ASSERT_EQ(S_OK,
                          first < clips.size() ? bring(reused.Get(), clips[first], way) : reused->PrePack(video.Get()));
                ASSERT_EQ(S_OK, bring(reused.Get(), clip, way));
                EXPECT_EQ(expected, AudioAnswers(reused.Get()));
            }
        }
    }

    // The next clip's format leaves the finished clip's answers, and is
    // checked all the same; a clip that is only named is no PCM file.
    const Ptr<IPREPACK> done = create();
    ASSERT_EQ(S_OK, bring(done.Get(), clips[0], Way::Prepack));
    const std::string before = AudioAnswers(done.Get());
    // Accepted although the object holds a finished AC-3 clip: the format is kept for the clip to
    // come. The call after it shows that a format which is not allowed is refused in this state
    // too.
    EXPECT_EQ(S_OK, done->SetLPCMParameters(E_SAMPLE_RATE_96, E_SAMPLE_QUANTISATION_24, 3));
    EXPECT_EQ(E_FAIL, done->SetLPCMParameters(E_SAMPLE_RATE_48, E_SAMPLE_QUANTISATION_16, 8));
    EXPECT_EQ(before, AudioAnswers(done.Get()));
    Bstring named(*dir_ / clips[0].name);
    EXPECT_EQ(S_OK, done->IsPrePacked(named.Get()));
    // The same values that were accepted above now fail. IsPrePacked has made the AC-3 clip the
    // named one, so the format would apply to it, and it is not PCM.
    EXPECT_EQ(E_FAIL, done->SetLPCMParameters(E_SAMPLE_RATE_96, E_SAMPLE_QUANTISATION_24, 3));
}
