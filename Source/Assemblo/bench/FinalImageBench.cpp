// FinalImageBench: the whole final build of a one-title project through the
// build server, against mplex -f 8 plus dvdauthor -o DIR -t (and -T) of the
// same streams, in one run. The project is the tests' three-chapter DVDML
// over longer streams (NTSC MPEG-2 at 8 Mbit/s and 192 kbit/s AC-3; MB
// megabytes last about MB seconds), derived by discaro-ifoml, built by
// discaro-build through the assemblo program (a local server registered in a
// settings store of the bench's own, spawned afresh for every build).
//
//   FinalImageBench [--runs N] [--keep] [--media DIR] [--program-stream [--ntsc|--pal]] [--tool-road] [MB...]
//
// With --program-stream the project's one title comes from a DVD program
// stream (the same pictures and sound multiplexed by ffmpeg), as a user's
// movie does: the suite's converter takes its video and sound apart
// (discaro-convert), then the derivation and the build run as above; the
// reference is dvdauthor authoring that very stream (-t, then -T), without
// mplex. The converter's time and peak resident set are printed beside.
//
// The road is the one a person waits for: the editing program converts the
// movie in its own process, with FFmpeg loaded since it started, and checks
// the streams and derives the IFOML there too before it hands the build to
// the build server, a program of its own. So the bench, which links the
// converter and the multiplexer package as the editing program does, forks
// a stand-in of it for every run that converts through the converter's
// interface, checks and derives through the package's functions and calls
// the server through its class, each stage timed inside. With --tool-road
// the stages are the test programs instead (discaro-convert, discaro-ifoml,
// discaro-build), each a process of its own with its own start. The first
// line of every size names the road measured.
// Each size is then taken twice: NTSC with AC-3 sound and PAL (25 pictures
// a second, GOPs of 15) with MPEG audio at 224 kbit/s, which the converter
// turns into the disc's AC-3 (--ntsc or --pal: one of them only).
//
// Beside each stage's time stand the bytes its processes read and wrote
// (rchar and wchar of /proc/PID/io, taken before each is reaped: the page
// cache's traffic, the settings store's and the pipes' included).
//
// Sizes default to 100 and 400, and 1024 more when DISCARO_BENCH_LARGE=1.
// The streams are made once per size with ffmpeg and kept in DIR (default:
// a folder of the run's own in the temporary folder, removed at its end); the
// built images are removed unless --keep, and when the run is stopped. For each size it prints the median of N runs (default 3) of
// both sides and their ratio (ours / theirs), the reference's time with
// `sync -f` of its folder beside it (the build flushes its VOBs before the
// disc replaces an earlier one; dvdauthor leaves them in the page cache) and
// the ratio to that; the runs' pairs alternate which side goes first; the
// peak resident set of the client and of the server (each process's own,
// from wait4: the bench adopts the server as a child subreaper), the time
// of every stage of the median build (from the build's own step lines) and
// the machine's load average before and after.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "Base/Utf8.h"
#include "Base/testing/BenchProgram.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Filtrow/ILFiltrow.h"
#include "MirelStager/MirelCall.h"
#include "Ovenry/BuildServerStart.h"
#include "Ovenry/DvdXmlVerifyer.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double>(to - from).count();
}

int Shell(const std::string& command)
{
    return TestSupport::RunCommand(command);
}

// Bytes a process and the children it reaped read and wrote.
struct Io {
    std::uint64_t read = 0, written = 0;
    Io& operator+=(const Io& other)
    {
        read += other.read;
        written += other.written;
        return *this;
    }
};

// The I/O of an ended child not yet reaped (its /proc entry is still there).
Io EndedIo(pid_t pid)
{
    Io io;
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") io.read = value;
        if (key == "wchar:") io.written = value;
    }
    return io;
}

// Waits for the child to end, keeps its I/O, then reaps it.
pid_t ReapWithIo(pid_t pid, int options, int& status, rusage& usage, Io& io)
{
    siginfo_t info{};
    const idtype_t which = pid > 0 ? P_PID : P_ALL;
    if (::waitid(which, pid > 0 ? static_cast<id_t>(pid) : 0, &info, WEXITED | WNOWAIT | options) != 0) return -1;
    if (info.si_pid == 0) return 0; // WNOHANG, and no child has ended
    io += EndedIo(info.si_pid);
    return ::wait4(info.si_pid, &status, 0, &usage);
}

// Runs a program (no shell), its output discarded; its wall time, peak
// resident set and I/O, or a negative time when it failed.
struct ChildRun {
    double seconds = -1;
    long peakKiB = 0;
    Io io;
};

ChildRun RunChild(const std::vector<std::string>& args)
{
    ChildRun run;
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (ReapWithIo(child, 0, status, usage, run.io) != child) return run;
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.seconds = Seconds(started);
    return run;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A time code of `rate` pictures a second (the project's 30-frame count for
// NTSC).
std::string TimeCode(long frames, long rate)
{
    const long seconds = frames / rate;
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  frames % rate);
    return text;
}

// The two kinds of program stream: the picture system, ffmpeg's way of
// making it, and dvdauthor's name for it.
struct Kind {
    const char* name;
    bool pal;
    long rateNum, rateDen; // pictures a second
    long rate; // pictures a second in time codes
    long frameStep; // the streams' length is a multiple: its thirds start GOPs
    const char* pictures;
    const char* sound;
    const char* system;
};
const Kind kNtsc{"NTSC, AC-3",          false, 30000, 1001, 30, 45, " -f lavfi -i testsrc=size=720x480:rate=30000/1001",
                 " -c:a ac3 -b:a 192k", "NTSC"};
// Thirds of whole seconds, so that the time codes carry no picture count.
const Kind kPal{"PAL, MPEG audio",     true, 25, 1, 25, 225, " -f lavfi -i testsrc=size=720x576:rate=25",
                " -c:a mp2 -b:a 224k", "PAL"};

// The three-chapter DVDML of the tests over streams of `frames` pictures (a
// multiple of the kind's step): its title cells end at a third, two thirds
// and the end of the streams, each on a GOP start.
std::string Dvdml(const std::string& media, long frames, const Kind& kind)
{
    std::ifstream in(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/movie-three-chapters.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long third = frames / 3, rate = kind.rate;
    std::vector<std::pair<std::string, std::string>> swaps = {
        {"In=\"00:00:01:00\"", "In=\"" + TimeCode(third, rate) + "\""},
        {"Out=\"00:00:02:00\"", "Out=\"" + TimeCode(2 * third, rate) + "\""},
        {"In=\"00:00:02:00\"", "In=\"" + TimeCode(2 * third, rate) + "\""},
        {"Out=\"00:00:03:00\"", "Out=\"" + TimeCode(frames, rate) + "\""},
        {"@MEDIA@", media},
    };
    if (kind.pal) {
        swaps.emplace_back("System=\"525\"", "System=\"625\"");
        swaps.emplace_back("720x480", "720x576");
    }
    for (const auto& [from, to] : swaps)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    // The title's first cell ends where the second starts; the menu's cell
    // (also 0 to 1 s) stays as it is.
    const std::string first = "<VU ID=\"VU.0\" In=\"00:00:00:00\" Out=\"00:00:01:00\"";
    if (const std::size_t at = text.find(first); at != std::string::npos)
        text.replace(at, first.size(), "<VU ID=\"VU.0\" In=\"00:00:00:00\" Out=\"" + TimeCode(third, rate) + "\"");
    const std::string firstAudio = "<AU ID=\"AU.0\" In=\"00:00:00:00\" Out=\"00:00:01:00\"";
    if (const std::size_t at = text.find(firstAudio); at != std::string::npos)
        text.replace(at, firstAudio.size(), "<AU ID=\"AU.0\" In=\"00:00:00:00\" Out=\"" + TimeCode(third, rate) + "\"");
    return text;
}

// One stage of the build as its step lines show it, with its summed time.
struct Stage {
    std::string name;
    double seconds = 0;
};

// The stage a line of the build's output opens, or empty.
std::string StageOf(const std::string& line)
{
    if (line.rfind("Preparing the working folders", 0) == 0) return "Prepare";
    if (line.rfind("Multiplexing ", 0) == 0) return "plan";
    if (line.rfind("<Bitgen>Bitgen begins", 0) == 0) return "Bitgen";
    if (line.rfind("Composing the IFO files", 0) == 0) return "Compose";
    if (line.rfind("DVD Multiplexer/Builder Done", 0) == 0) return "end";
    if (line.size() > 2 && line[0] == '<') {
        const std::size_t close = line.find('>');
        if (close != std::string::npos && line.compare(close + 1, 9, "Start...<") == 0)
            return line.substr(1, close - 1);
    }
    return {};
}

struct BuildRun {
    bool ok = false;
    double seconds = 0;
    long clientPeakKiB = 0;
    long serverPeakKiB = 0;
    Io io; // client and server
    std::vector<Stage> stages; // in the order they first came
    std::string log;
};

void AddStage(std::vector<Stage>& stages, const std::string& name, double seconds)
{
    for (Stage& s : stages)
        if (s.name == name) {
            s.seconds += seconds;
            return;
        }
    stages.push_back({name, seconds});
}

// This process's children (after a build: the adopted server).
std::vector<pid_t> Children()
{
    std::vector<pid_t> pids;
    const pid_t self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        if (pid <= 0) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + name + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            pids.push_back(pid);
    }
    return pids;
}

// Reaps the adopted server when it leaves (a few seconds after its last
// client), keeping its peak resident set; one that outstays waitSeconds is
// asked to close, as at the end of a session.
void ReapAdopted(long& peakKiB, Io& io, int waitSeconds)
{
    const auto until = Clock::now() + std::chrono::seconds(waitSeconds);
    bool asked = false;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t pid = ReapWithIo(-1, WNOHANG, status, usage, io);
        if (pid > 0) {
            peakKiB = std::max(peakKiB, usage.ru_maxrss);
            continue;
        }
        if (pid < 0) return; // no child left
        if (!asked && Clock::now() > until) {
            for (pid_t child : Children()) ::kill(child, SIGTERM);
            asked = true;
        }
        ::usleep(20000);
    }
}

// Each stage's share of a build, from its lines as they come.
class StageTimer {
public:
    explicit StageTimer(Clock::time_point started) : m_since(started) { }
    void Line(const std::string& line, Clock::time_point now)
    {
        const std::string stage = StageOf(line);
        if (stage.empty() || stage == m_current) return;
        AddStage(m_stages, m_current, Seconds(m_since, now));
        m_current = stage;
        m_since = now;
    }
    std::vector<Stage> End(Clock::time_point ended)
    {
        AddStage(m_stages, m_current, Seconds(m_since, ended));
        return std::move(m_stages);
    }

private:
    std::string m_current = "start";
    Clock::time_point m_since;
    std::vector<Stage> m_stages;
};

// discaro-build PROJECT with its output read line by line: the wall time,
// each stage's share, and the peak resident sets of the client (wait4 of
// the child) and of the server it spawned (adopted and reaped here).
BuildRun BuildThroughServer(const std::string& project)
{
    BuildRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl(DISCARO_BUILD_TOOL, DISCARO_BUILD_TOOL, project.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    FILE* in = ::fdopen(pipeFds[0], "r");
    StageTimer timer(started);
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, in)) {
        const std::string line = buffer;
        run.log += line;
        timer.Line(line, Clock::now());
    }
    std::fclose(in);
    int status = 0;
    rusage usage{};
    ReapWithIo(child, 0, status, usage, run.io);
    const auto ended = Clock::now();
    run.stages = timer.End(ended);
    run.seconds = Seconds(started, ended);
    run.clientPeakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.log.find("result 00000000") != std::string::npos;
    // The server leaves a few seconds after its last client; it is waited
    // for so that the next build spawns its own, as a first build does.
    ReapAdopted(run.serverPeakKiB, run.io, 15);
    return run;
}

// ---- The road in the editing program's stand-in ----

Varnis::LString Wide(const std::string& text)
{
    return Varnis::LString(Discaro::Text::Utf8ToUtf16(text));
}

// The build's callback: its lines (split where the back end put CR or LF)
// with the time they came, from the connection's thread; never asks to stop.
class RecordingCall : public QuietMirelCall {
public:
    explicit RecordingCall(Clock::time_point started) : m_timer(started) { }
    HRESULT Error(INT, BSTR text) override { return Lines("error: ", text); }
    HRESULT Print(BSTR text) override { return Lines("", text); }
    HRESULT Status(BSTR text) override { return Lines("status: ", text); }

    std::vector<Stage> End(Clock::time_point ended, std::string& log)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        log = m_log;
        return m_timer.End(ended);
    }

private:
    HRESULT Lines(const char* prefix, BSTR text)
    {
        const auto now = Clock::now();
        const std::string all = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
        std::lock_guard<std::mutex> hold(m_lock);
        std::size_t from = 0;
        while (from <= all.size()) {
            std::size_t to = all.find_first_of("\r\n", from);
            if (to == std::string::npos) to = all.size();
            if (to > from) {
                const std::string line = prefix + all.substr(from, to - from) + "\n";
                m_log += line;
                m_timer.Line(line, now);
            }
            from = to + 1;
        }
        return S_OK;
    }
    std::mutex m_lock;
    StageTimer m_timer;
    std::string m_log;
};

// The converter's end: 1 finished, 2 stopped, 3 failed.
class ConversionEnd : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* result = dynamic_cast<const Varnis::LFiltrowResult*>(static_cast<Varnis::LCommandResult*>(argument));
        if (result && result->m_resultCode != 0) code.store(result->m_resultCode);
    }
    std::atomic<int> code{-1};
};

struct RoadPlan {
    bool programStream = false;
    std::string stream, video, audio; // the conversion's input and outputs
    std::string dvdml, project;
};

// What a run of the stand-in reports, one record a line.
struct RoadRun {
    bool ok = false;
    double conversion = 0, derivation = 0;
    Io convertIo, deriveIo;
    long peakKiB = 0; // the stand-in's, conversion and build client
    BuildRun build;
    std::string failure;
};

// The stand-in's stages, in its own process: the conversion through the
// converter's interface (the converter's modules loaded at its first use,
// as at the editing program's first conversion), the check and derivation
// through the multiplexer package's functions, then the build through the
// server's class. The server is started by the package's own start of it,
// at the road's beginning, where the editing program's write starts it
// (before it waits for the movies' conversion). Each record goes to fd; the
// exit status is 0 when every stage ended as it should.
int StandInRoad(const RoadPlan& plan, int fd)
{
    std::string report;
    const auto fail = [&](const std::string& why) {
        report += "failure " + why + "\n";
        (void)!::write(fd, report.data(), report.size());
        return 1;
    };
    const auto ioRecord = [](const char* name, double seconds, const Io& before, const Io& after) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %.6f %llu %llu\n", name, seconds,
                      static_cast<unsigned long long>(after.read - before.read),
                      static_cast<unsigned long long>(after.written - before.written));
        return std::string(line);
    };
    const pid_t self = ::getpid();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // As the editing program's write does, the build server is started
    // before the movie's conversion, whose time its start then overlaps.
    Varnis::BuildServerStart serverStart;
    if (plan.programStream) {
        const Io before = EndedIo(self);
        const auto started = Clock::now();
        ConversionEnd end;
        Varnis::ILFiltrow* converter = Varnis::CreateFiltrow();
        if (!converter) return fail("no converter");
        converter->AddObserver(&end);
        bool started_ = false;
        try {
            started_ = converter->SetInputVideoFile(Varnis::LFile::Existing(Wide(plan.stream)), 5) &&
                converter->SetOutputVideoFile(Varnis::LFile(Wide(plan.video)), 7, 8000000) &&
                converter->SetOutputAudioFile(Varnis::LFile(Wide(plan.audio)), 2, 192000) && converter->Start();
        } catch (const std::exception& e) {
            converter->Join(0);
            return fail(std::string("the conversion: ") + e.what());
        }
        converter->Join(0);
        if (!started_ || end.code.load() != 1)
            return fail("the conversion ended with " + std::to_string(end.code.load()));
        report += ioRecord("conversion", Seconds(started), before, EndedIo(self));
    }
    {
        const Io before = EndedIo(self);
        const auto started = Clock::now();
        RecordingCall quiet(started);
        try {
            const std::unique_ptr<Varnis::LFile> copy(
                Varnis::LFile(Wide(plan.dvdml)).CopyOver(Wide(plan.project + "/DVDML.xml")));
            Varnis::LFileList workFiles;
            if (!Varnis::CheckStreams(&quiet, Varnis::LFolder(Wide(plan.project)), workFiles))
                return fail("the stream check");
            Varnis::DvdXmlVerifyer verifier(Varnis::LFolder(Wide(plan.project)), *copy);
            const std::unique_ptr<Varnis::LFile> ifoml(verifier.MakeIfoml(workFiles));
            workFiles.SetFileRemovedAfterDestroy();
            if (!ifoml) return fail("the IFOML derivation");
        } catch (const std::exception& e) {
            return fail(std::string("the IFOML derivation: ") + e.what());
        }
        report += ioRecord("derivation", Seconds(started), before, EndedIo(self));
    }
    {
        const Io before = EndedIo(self);
        const auto started = Clock::now();
        RecordingCall call(started);
        Discaro::Com::Ptr<Ovenry::IDVDBuild> server;
        if (serverStart.Take(server) != Varnis::BuildServerStart::Outcome::Ready)
            return fail("the build server could not be started");
        const Discaro::Com::Bstr folder(Discaro::Text::Utf8ToUtf16(plan.project)), caption(u"");
        const HRESULT hr = server->advice(&call, folder.Get(), caption.Get());
        server.Reset();
        const auto ended = Clock::now();
        std::string log;
        const std::vector<Stage> stages = call.End(ended, log);
        char result[32];
        std::snprintf(result, sizeof result, "result %08x\n", static_cast<unsigned>(hr));
        log += result;
        report += ioRecord("build", Seconds(started, ended), before, EndedIo(self));
        for (const Stage& stage : stages) {
            char line[128];
            std::snprintf(line, sizeof line, "stage %.6f %s\n", stage.seconds, stage.name.c_str());
            report += line;
        }
        for (std::size_t from = 0; from < log.size();) {
            const std::size_t to = log.find('\n', from);
            report += "log " + log.substr(from, to - from) + "\n";
            from = to == std::string::npos ? log.size() : to + 1;
        }
        if (hr != S_OK) {
            CoUninitialize();
            return fail("the build's result " + std::string(result, 16));
        }
    }
    CoUninitialize();
    (void)!::write(fd, report.data(), report.size());
    return 0;
}

// One run of the road in a stand-in forked from this process, whose
// libraries (FFmpeg's among them) are loaded, as the editing program's are
// when a person makes a disc; the build server it starts is adopted and
// reaped here.
RoadRun InProcessRoad(const RoadPlan& plan)
{
    RoadRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        ::close(pipeFds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // Its end skips the bench's own exit handlers (the run's folder).
        ::_exit(StandInRoad(plan, pipeFds[1]));
    }
    ::close(pipeFds[1]);
    FILE* in = ::fdopen(pipeFds[0], "r");
    char buffer[8192];
    bool built = false;
    while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        double seconds = 0;
        unsigned long long read = 0, written = 0;
        char name[64] = {};
        if (key == "log") {
            run.build.log += rest + "\n";
        } else if (key == "failure") {
            run.failure = rest;
        } else if (key == "stage" && std::sscanf(rest.c_str(), "%lf %63s", &seconds, name) == 2) {
            run.build.stages.push_back({name, seconds});
        } else if (std::sscanf(rest.c_str(), "%lf %llu %llu", &seconds, &read, &written) == 3) {
            const Io io{read, written};
            if (key == "conversion") {
                run.conversion = seconds;
                run.convertIo = io;
            } else if (key == "derivation") {
                run.derivation = seconds;
                run.deriveIo = io;
            } else if (key == "build") {
                run.build.seconds = seconds;
                run.build.io = io;
                built = true;
            }
        }
    }
    std::fclose(in);
    int status = 0;
    rusage usage{};
    Io ignored; // the stand-in's own, told per stage above
    ReapWithIo(child, 0, status, usage, ignored);
    run.peakKiB = usage.ru_maxrss;
    run.build.clientPeakKiB = usage.ru_maxrss;
    run.ok = built && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.build.ok = run.ok;
    if (!run.ok && run.failure.empty()) run.failure = "the stand-in ended with status " + std::to_string(status);
    ReapAdopted(run.build.serverPeakKiB, run.build.io, 15);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// Settings store, runtime folder and registrations of the bench's own.
bool PrepareEnvironment(const std::string& dir)
{
    const std::string env = dir + "/env";
    fs::remove_all(env);
    fs::create_directories(env + "/run");
    ::chmod((env + "/run").c_str(), 0700);
    ::setenv("DISCARO_REGISTRY_USER", (env + "/user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (env + "/machine.sqlite").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (env + "/run").c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    // The build's stop channel of its own: no other build's stop reaches it.
    ::setenv("DISCARO_IPC_SCOPE", ("final-image-bench-" + std::to_string(::getpid())).c_str(), 1);
    for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                               DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE})
        if (Shell(Quote(DISCARO_REGSVR) + " --user " + Quote(module) + " >/dev/null") != 0) return false;
    return Shell(Quote(DISCARO_ASSEMBLO) + " -RegServer") == 0;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-final-image-bench [--media DIR] [--runs N] [--ntsc|--pal] "
                               "[--program-stream] [--tool-road] [--video ...] [--audio ...] [--keep]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(
            argc, argv, kBenchUsage,
            {"--media", "--runs", "--ntsc", "--pal", "--program-stream", "--tool-road", "--video", "--audio",
             "--keep"});
        status >= 0)
        return status;
    std::string media;
    std::vector<int> sizes;
    int runs = 3;
    bool keep = false, programStream = false, toolRoad = false;
    const Kind* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--media" && i + 1 < argc)
            media = argv[++i];
        else if (a == "--program-stream")
            programStream = true;
        else if (a == "--tool-road")
            toolRoad = true;
        else if (a == "--ntsc")
            only = &kNtsc;
        else if (a == "--pal")
            only = &kPal;
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else
            sizes.push_back(std::atoi(a.c_str()));
    }
    if (sizes.empty()) {
        sizes = {100, 400};
        if (const char* large = std::getenv("DISCARO_BENCH_LARGE"); large && std::strcmp(large, "1") == 0)
            sizes.push_back(1024);
    }
    std::optional<TestSupport::BenchFolder> run;
    if (media.empty()) {
        run.emplace("discaro-final-image-bench");
        media = run->path();
        if (media.empty()) {
            std::fprintf(stderr, "discaro-final-image-bench: no folder for the run\n");
            return 1;
        }
    }
    fs::create_directories(media);
    // Orphans of this process tree (the build server) become its children.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl");
        return 1;
    }
    if (!PrepareEnvironment(media)) {
        std::fprintf(stderr, "registering the build's servers failed\n");
        return 1;
    }

    std::vector<const Kind*> kinds = {&kNtsc};
    if (programStream && !only) kinds.push_back(&kPal);
    if (programStream && only) kinds = {only};
    for (int mb : sizes)
        for (const Kind* kindOf : kinds) {
            const Kind& kind = *kindOf;
            // 8 Mbit/s of video: MB megabytes last about MB seconds, in whole
            // thirds of whole GOPs.
            const long frames = static_cast<long>(mb) * kind.rateNum / kind.rateDen / kind.frameStep * kind.frameStep;
            char duration[32];
            std::snprintf(duration, sizeof duration, "%.6f", static_cast<double>(frames) * kind.rateDen / kind.rateNum);
            const std::string base =
                media + (programStream ? (kind.pal ? "/pspal" : "/ps") : "/s") + std::to_string(mb);
            fs::create_directories(base + "/media");
            // The builds' images are the run's own, in a kept media folder too.
            for (const char* made : {"/ours", "/theirs", "/converted"}) TestSupport::RemoveOnInterrupt(base + made);
            const std::string pictures = kind.pictures;
            const std::string coding = " -frames:v " + std::to_string(frames) +
                " -c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k "
                "-sc_threshold 1000000000";
            const std::string sound = std::string(" -f lavfi -i sine=d=") + duration + ":sample_rate=48000";
            // The elementary streams the build takes; in a program stream's run
            // the converter writes them from the stream in every run.
            const std::string streams = base + (programStream ? "/converted" : "/media");
            const std::string video = streams + "/title.m2v", audio = streams + "/title.ac3";
            const std::string stream = base + "/media/title.mpg";
            const std::string make = programStream ? "ffmpeg -v error -y" + pictures + sound + " -map 0:v -map 1:a" +
                    coding + " -ac 2" + kind.sound + " -f dvd " + Quote(stream)
                                                   : "ffmpeg -v error -y" + pictures + coding + " -f mpeg2video " +
                    Quote(video) + " && ffmpeg -v error -y" + sound + " -ac 2 -c:a ac3 -b:a 192k " + Quote(audio);
            if (!fs::exists(base + "/media/complete") &&
                (Shell(make) != 0 || !std::ofstream(base + "/media/complete"))) {
                std::fprintf(stderr, "ffmpeg failed\n");
                return 1;
            }
            const double streamMB = static_cast<double>(programStream ? fs::file_size(stream)
                                                                      : fs::file_size(video) + fs::file_size(audio)) /
                1e6;
            std::ofstream(base + "/dvdml.xml") << Dvdml(streams, frames, kind);
            const std::string loadBefore = LoadAverage();

            std::vector<double> ours, wholes, theirs, theirsSynced, derivations, conversions;
            long converterPeakKiB = 0, standInPeakKiB = 0;
            Io convertIo, deriveIo, theirIo;
            std::vector<BuildRun> builds;
            // The same stages as the test programs, each a process of its own.
            auto runTools = [&](const std::string& project) {
                if (programStream) {
                    fs::remove_all(streams);
                    fs::create_directories(streams);
                    const ChildRun convert = RunChild({DISCARO_CONVERT_TOOL, "--video-in", stream, "5", "--video",
                                                       video, "7", "8000000", "--audio", audio, "2", "192000"});
                    if (convert.seconds < 0) {
                        std::fprintf(stderr, "%d MB: the conversion of the program stream failed\n", mb);
                        return false;
                    }
                    conversions.push_back(convert.seconds);
                    converterPeakKiB = std::max(converterPeakKiB, convert.peakKiB);
                    convertIo = convert.io;
                    ::sync();
                }
                const ChildRun derived = RunChild({DISCARO_IFOML_TOOL, base + "/dvdml.xml", project});
                if (derived.seconds < 0) {
                    std::fprintf(stderr, "the IFOML derivation failed\n");
                    return false;
                }
                derivations.push_back(derived.seconds);
                deriveIo = derived.io;
                ::sync();
                BuildRun build = BuildThroughServer(project);
                if (!build.ok) {
                    std::fprintf(stderr, "%d MB: the build failed:\n%s\n", mb, build.log.c_str());
                    return false;
                }
                ours.push_back(build.seconds);
                builds.push_back(std::move(build));
                return true;
            };
            // Our road: the conversion (of a program stream), the derivation and
            // the build; false when one of them failed.
            auto runOurs = [&]() {
                const std::string project = base + "/ours";
                fs::remove_all(project);
                fs::create_directories(project);
                // Each side starts without the other's (or ffmpeg's) dirty pages
                // still on their way to the disk.
                ::sync();
                if (!toolRoad) {
                    if (programStream) {
                        fs::remove_all(streams);
                        fs::create_directories(streams);
                    }
                    RoadRun road = InProcessRoad({programStream, stream, video, audio, base + "/dvdml.xml", project});
                    if (!road.ok) {
                        std::fprintf(stderr, "%d MB: the road failed: %s\n%s\n", mb, road.failure.c_str(),
                                     road.build.log.c_str());
                        return false;
                    }
                    if (programStream) {
                        conversions.push_back(road.conversion);
                        convertIo = road.convertIo;
                    }
                    standInPeakKiB = std::max(standInPeakKiB, road.peakKiB);
                    derivations.push_back(road.derivation);
                    deriveIo = road.deriveIo;
                    ours.push_back(road.build.seconds);
                    builds.push_back(std::move(road.build));
                } else if (!runTools(project)) {
                    return false;
                }
                if (keep) std::ofstream(base + "/build.log") << builds.back().log;
                wholes.push_back((programStream ? conversions.back() : 0) + derivations.back() + ours.back());
                if (!keep) {
                    fs::remove_all(project);
                    if (programStream) fs::remove_all(streams);
                }
                return true;
            };
            // dvdauthor's road, then `sync -f` of its folder: our build flushes
            // the VOBs before the disc replaces an earlier one, dvdauthor does not,
            // so its time with the flush is the fair comparison.
            auto runTheirs = [&]() {
                fs::remove_all(base + "/theirs");
                fs::remove(base + "/theirs.mpg");
                ::sync();
                // From elementary streams dvdauthor needs mplex first; a program
                // stream it authors as it is.
                const std::string multiplex = programStream ? std::string()
                                                            : "mplex -v 0 -f 8 -o " + Quote(base + "/theirs.mpg") +
                        " " + Quote(video) + " " + Quote(audio) + " && ";
                const std::string author =
                    std::string("VIDEO_FORMAT=") + kind.system + " dvdauthor -o " + Quote(base + "/theirs");
                const ChildRun other =
                    RunChild({"/bin/sh", "-c",
                              multiplex + author + " -t " + Quote(programStream ? stream : base + "/theirs.mpg") +
                                  " && " + author + " -T"});
                if (other.seconds < 0) {
                    std::fprintf(stderr, "mplex or dvdauthor failed\n");
                    return false;
                }
                const ChildRun flush = RunChild({"/bin/sync", "-f", base + "/theirs"});
                if (flush.seconds < 0) {
                    std::fprintf(stderr, "sync -f failed\n");
                    return false;
                }
                theirs.push_back(other.seconds);
                theirsSynced.push_back(other.seconds + flush.seconds);
                theirIo = other.io;
                if (!keep) {
                    fs::remove_all(base + "/theirs");
                    fs::remove(base + "/theirs.mpg");
                }
                return true;
            };
            // The pairs alternate which side goes first, so that a change of the
            // machine's load falls on both alike.
            for (int r = 0; r < runs; ++r) {
                const bool oursFirst = r % 2 == 0;
                if (!(oursFirst ? runOurs() : runTheirs()) || !(oursFirst ? runTheirs() : runOurs())) return 1;
            }

            const double oursMedian = Median(ours), theirsMedian = Median(theirs),
                         syncedMedian = Median(theirsSynced), whole = Median(wholes);
            const BuildRun* median = &builds.front();
            for (const BuildRun& b : builds)
                if (b.seconds == oursMedian) median = &b;
            long client = 0, server = 0;
            for (const BuildRun& b : builds) {
                client = std::max(client, b.clientPeakKiB);
                server = std::max(server, b.serverPeakKiB);
            }
            auto mbOf = [](std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; };
            std::printf("%d MB road: %s\n", mb,
                        toolRoad ? "the test programs (discaro-convert, discaro-ifoml, discaro-build), each a process "
                                   "of its own, the disk synced between them"
                                 : "the editing program's (a stand-in with FFmpeg loaded converts and derives in its "
                                   "own process, the build server is a process of its own)");
            if (programStream) {
                std::printf("%d MB %s (program stream %.1f MB), medians of %d: conversion %.2f s + IFOML derivation "
                            "%.2f s + build %.2f s, whole %.2f s; dvdauthor %.2f s, ratio %.2f; dvdauthor + sync %.2f "
                            "s, ratio %.2f (build alone: ratio %.2f)\n",
                            mb, kind.name, streamMB, runs, Median(conversions), Median(derivations), oursMedian, whole,
                            theirsMedian, whole / theirsMedian, syncedMedian, whole / syncedMedian,
                            oursMedian / syncedMedian);
                std::printf("  read / written: conversion %.1f / %.1f MB, derivation %.1f / %.1f MB, build %.1f / %.1f "
                            "MB; dvdauthor %.1f / %.1f MB\n",
                            mbOf(convertIo.read), mbOf(convertIo.written), mbOf(deriveIo.read), mbOf(deriveIo.written),
                            mbOf(median->io.read), mbOf(median->io.written), mbOf(theirIo.read), mbOf(theirIo.written));
            } else {
                std::printf(
                    "%d MB (streams %.1f MB), medians of %d: build %.2f s, mplex + dvdauthor %.2f s, ratio %.2f; "
                    "mplex + dvdauthor + sync %.2f s, ratio %.2f; IFOML derivation %.2f s (derivation + build: "
                    "ratio %.2f to mplex + dvdauthor + sync)\n",
                    mb, streamMB, runs, oursMedian, theirsMedian, oursMedian / theirsMedian, syncedMedian,
                    oursMedian / syncedMedian, Median(derivations), whole / syncedMedian);
                std::printf("  read / written: derivation %.1f / %.1f MB, build %.1f / %.1f MB; mplex + dvdauthor "
                            "%.1f / %.1f MB\n",
                            mbOf(deriveIo.read), mbOf(deriveIo.written), mbOf(median->io.read),
                            mbOf(median->io.written), mbOf(theirIo.read), mbOf(theirIo.written));
            }
            std::printf("  runs: build");
            for (double s : ours) std::printf(" %.2f", s);
            if (programStream) {
                std::printf(" s; conversion");
                for (double s : conversions) std::printf(" %.2f", s);
                std::printf(" s; derivation");
                for (double s : derivations) std::printf(" %.2f", s);
            }
            std::printf(" s; whole");
            for (double s : wholes) std::printf(" %.2f", s);
            std::printf(programStream ? " s; dvdauthor" : " s; mplex + dvdauthor");
            for (double s : theirs) std::printf(" %.2f", s);
            std::printf(" s; with sync");
            for (double s : theirsSynced) std::printf(" %.2f", s);
            if (toolRoad) {
                std::printf(" s\n  peak RSS: client %ld KiB, server %ld KiB", client, server);
                if (programStream) std::printf(", converter %ld KiB", converterPeakKiB);
            } else {
                // The server's own peak is not told apart: spawned by the
                // stand-in, it counts the stand-in's pages it shared until it
                // started.
                std::printf(" s\n  peak RSS: stand-in (%s) %ld KiB",
                            programStream ? "conversion, derivation and build client" : "derivation and build client",
                            standInPeakKiB);
            }
            std::printf("\n");
            for (const BuildRun& b : builds) {
                std::printf("  stages of the %s build:", &b == median ? "median" : "other");
                for (const Stage& s : b.stages) std::printf(" %s %.3f", s.name.c_str(), s.seconds);
                std::printf("\n");
            }
            std::printf("  load average before %s, after %s\n", loadBefore.c_str(), LoadAverage().c_str());
            std::fflush(stdout);
        }
    return 0;
}
