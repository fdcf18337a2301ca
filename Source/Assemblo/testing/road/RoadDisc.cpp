/*
 * Drives the multiplexer manager and the disc writer, both of which report through observers, and
 * turns each into a blocking call with a time limit. An observer gathers notifications under its
 * lock and wakes the waiting caller when an ending one arrives; it is removed from its manager
 * before it goes out of scope. BuildPreview and BuildFinal run RunMux and return an empty string
 * for success, or else a report put together from the end code, the notes, the log lines and
 * Diagnosis.
 */
#include "RoadDisc.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "Assemblo/DVDBuildRemote.h"
#include "Base/Utf8.h"
#include "Burnell/ILBurnellManager.h"
#include "Com/Com.h"
#include "Keelform/NullDvdStructManager.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Pfsrc/SKObservable.h"
#include "RoadMedia.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"

namespace Road {

namespace {

using namespace Varnis;
namespace fs = std::filesystem;

// Gathers the notifications of one build into run. m_lock guards run and m_aborted, since update
// and Wait may be on different threads.
class MuxObserver : public SKObserver {
public:
    MuxObserver(ILDvdmlMuxManager& manager, int abortAt) : m_manager(manager), m_abortAt(abortAt) { }
    void update(SKObservable*, void* argument) override
    {
        // Results of another kind give a null pointer here and are ignored.
        const auto* r = dynamic_cast<LDvdmlMuxResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> hold(m_lock);
        const std::string note = "step " + std::to_string(r->step) + " code " + std::to_string(r->code);
        // Only repeats in a row are dropped: step 3 code 0 sent three times leaves one note, but
        // the same pair after another step is noted again.
        if (run.notes.empty() || run.notes.back() != note) run.notes.push_back(note);
        // Compares with >= because a step number may be passed over: with abortAt 5 and steps 4,
        // 6, 7, step 6 asks for the abort and m_aborted keeps step 7 from asking again. 0 never
        // asks.
        if (m_abortAt > 0 && r->step >= m_abortAt && !m_aborted) {
            m_aborted = true;
            m_manager.AbortBuild();
        }
        // Only these two steps set the code, which is what Wait looks for; the message is filled
        // under the same lock, so Wait copies both together.
        if (r->step == 15 || r->step == 18) {
            run.code = r->code;
            run.message = Discaro::Text::Utf16ToUtf8(r->message.str(), U'\uFFFD');
            m_done.notify_all();
        }
    }
    MuxRun Wait(int seconds)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is tested before sleeping, so an end that came before Wait was called is
        // not missed. After a timeout the code is still -1 and the notes so far are returned.
        m_done.wait_for(hold, std::chrono::seconds(seconds), [this] { return run.code != -1; });
        return run;
    }

    MuxRun run;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    ILDvdmlMuxManager& m_manager;
    int m_abortAt;
    bool m_aborted = false;
};

// Notes each notification of the disc writer, but lets only those of BURNELL_CREATE end the wait.
class BurnObserver : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<const LBurnellCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(m_lock);
        notes += "{" + std::to_string(r->commandId) + ", " + std::to_string(r->status) + ", " +
            std::to_string(r->progress) + "}\n";
        if (r->commandId != BURNELL_CREATE) return;
        // Besides the three write endings, a status below BURNELL_WRITE_STARTED other than
        // BURNELL_DONE also ends the wait, with ok false, so a job that stops before writing does
        // not use up the whole time limit.
        if (r->status == BURNELL_WRITE_FINISHED || r->status == BURNELL_WRITE_ABORTED ||
            r->status == BURNELL_WRITE_FAILED || (r->status != BURNELL_DONE && r->status < BURNELL_WRITE_STARTED)) {
            m_finished = true;
            ok = r->status == BURNELL_WRITE_FINISHED;
            m_done.notify_all();
        }
    }
    void Wait(int seconds)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait_for(hold, std::chrono::seconds(seconds), [this] { return m_finished; });
    }
    std::string notes;
    bool ok = false;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
};

std::string ApplicationLog()
{
    const LFile* log = LUnique::GetInstance()->GetLogFile();
    return log ? Discaro::Text::Utf16ToUtf8(log->GetPathName().str(), U'\uFFFD') : std::string();
}

// A log that does not exist yet counts as 0 bytes, so one created during the build is read from
// its start.
std::uintmax_t LogSize(const std::string& log)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(log, ec);
    return ec ? 0 : size;
}

// The package's print lines the application log gained from mark on (the
// log is UTF-16LE, each line written whole, so mark falls between lines).
std::string PrintedSince(const std::string& log, std::uintmax_t mark)
{
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units(bytes.size() / 2, u'\0');
    // Joins two bytes to a unit, low byte first: 0x41 0x00 becomes 0x0041. The casts to unsigned
    // char stop bytes from 0x80 up from being sign-extended.
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    const std::string text = Discaro::Text::Utf16ToUtf8(units, U'\uFFFD');
    static const std::string kTag = "DvdBuildEvent::Print ";
    std::string printed;
    // Whatever stands before the tag on a line is dropped, and moving at past the tag makes the
    // search go forward. A last line without its line end is taken up to the end of the text.
    for (std::size_t at = text.find(kTag); at != std::string::npos; at = text.find(kTag, at)) {
        at += kTag.size();
        const std::size_t end = text.find("\r\n", at);
        printed += text.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    }
    return printed;
}

// What the failed build's end notification said of its step, after the
// code: the reason a user of the package is shown.
std::string Said(const MuxRun& run)
{
    if (!run.message.empty()) return ", the failed step said:\n" + run.message;
    if (!run.printed.empty()) return ", the build printed last:\n" + run.printed;
    return ", and no step said why";
}

} // namespace

// The tool works in a folder beside output, named with ".diagnosis", so the build's own result is
// left as it was. A report that cannot be opened adds nothing to the text.
std::string Diagnosis(const std::string& dvdml, const std::string& output)
{
    const std::string out =
        Shell("'" + std::string(DISCARO_IFOML_TOOL) + "' '" + dvdml + "' '" + output + ".diagnosis'");
    std::ifstream report(output + ".diagnosis/report.xml");
    return "the check and derivation of the document said:\n" + out +
        std::string((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
}

std::string MuxRun::Notes() const
{
    std::string out;
    for (const std::string& n : notes) out += n + "\n";
    return out;
}

MuxRun RunMux(const std::string& dvdml, const std::string& output, bool preview, int abortAt)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DeclareDVDBuildRemote();
    MuxRun result;
    ILDvdmlMuxManager* manager = CreateDvdmlMuxManager();
    if (!manager) {
        result.notes.push_back("no DVDML multiplexer manager");
        return result;
    }
    const std::string log = ApplicationLog();
    // Taken before the build starts, so that PrintedSince leaves out what earlier builds logged.
    const std::uintmax_t mark = LogSize(log);
    {
        MuxObserver observer(*manager, abortAt);
        manager->AddObserver(&observer);
        fs::create_directories(output);
        try {
            const LFile file(L(dvdml));
            const LFolder folder(L(output));
            const int started = preview ? manager->BuildPreview(file, folder) : manager->BuildImage(file, folder);
            // 0 means the build started. Otherwise there is nothing to wait for, and the code
            // stays -1 with the reason in the notes.
            if (started == 0) {
                result = observer.Wait(280);
            } else {
                result.notes.push_back("the build did not start: " + std::to_string(started));
            }
        } catch (const std::exception& e) {
            result.notes.push_back(std::string("the build did not start: ") + e.what());
        }
        // Placed after the catch so that it also runs when the start threw a standard exception;
        // the manager would otherwise keep a pointer to an observer that is gone.
        manager->RemoveObserver(&observer);
    }
    manager->Release();
    if (!log.empty()) result.printed = PrintedSince(log, mark);
    return result;
}

bool WriteDisc(const std::string& folder, const std::string& image, const std::string& label, std::string& notes)
{
    LRegistry settings(L("Tervane\\Discaro\\1.3\\Burnell"));
    // An image of /tmp/d.img is stored as stdio:/tmp/d.img under DriveZ, before the writer is
    // created.
    if (!settings.Save(L("DriveZ"), L("stdio:" + image))) {
        notes = "cannot map unit Z";
        return false;
    }
    std::unique_ptr<ILTaskryManager> taskry(CreateTaskryManager());
    NullDvdStructManager structure;
    // The writer is given references to taskry and structure, so both are declared before it and
    // destroyed after it.
    std::unique_ptr<ILBurnellManager> manager(CreateBurnellManager(*taskry, structure));
    if (!manager) {
        notes = "no disc writer";
        return false;
    }
    BurnObserver observer;
    manager->AddObserver(&observer);
    manager->CreateDvd(LFolder(L(folder)), L(label), LFolder(L(folder)));
    observer.Wait(240);
    manager->RemoveObserver(&observer);
    // Filled on failure and timeout too; ok is true only if BURNELL_WRITE_FINISHED came in time.
    notes = observer.notes;
    return observer.ok;
}

// base is a prefix, not a folder: "/t/a-" gives /t/a-preview and /t/a-preview-disc.
std::string BuildPreview(const std::string& dvdml, const std::string& base)
{
    const MuxRun run = RunMux(dvdml, base + "preview", true);
    if (run.code != 0)
        return "preview build: end code " + std::to_string(run.code) + Said(run) + "\n" + run.Notes() +
            Diagnosis(dvdml, base + "preview");
    int status = 0;
    const std::string out =
        Shell("'" + std::string(DISCARO_MATERIALISE) + "' '" + base + "preview' '" + base + "preview-disc'", &status);
    return status == 0 ? std::string() : "materialising the preview: " + out;
}

std::string BuildFinal(const std::string& dvdml, const std::string& output)
{
    const MuxRun run = RunMux(dvdml, output, false);
    // Code 0 alone is not enough, the IFO file must exist as well; a report can therefore say end
    // code 0.
    if (run.code == 0 && fs::exists(output + "/VIDEO_TS/VIDEO_TS.IFO")) return {};
    return "final build: end code " + std::to_string(run.code) + Said(run) + "\n" + run.Notes() +
        Diagnosis(dvdml, output);
}

} // namespace Road
