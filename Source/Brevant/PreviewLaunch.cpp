/*
 * Runs the disc-image previewer as a child process and turns its life into translate events. The
 * thread's run publishes the start, spawns the program with the DVD image folder as its argument,
 * blocks until it exits and publishes the end, or a failure if the spawn did not work.
 * ClosePreviewer is called from elsewhere while run blocks; both share the process number and the
 * closing flag under one lock. The preview state starts the wait on entry and clears the image
 * folder on exit.
 */
#include "PreviewLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ConversionTopStage.h"
#include "TranslateEventHandler.h"
#include "Utility/LDebug.h"
#include "Utility/LUnique.h"
#include "WriteStage.h"

extern char** environ;

namespace Quickora {

namespace {

constexpr std::int32_t EVENT_PREVIEWER_STARTING = 3500;
constexpr std::int32_t EVENT_PREVIEWER_ENDED = 3501;
constexpr std::int32_t EVENT_PREVIEWER_FAILED = 3502;
constexpr std::int32_t ERROR_PREVIEWER = 31;

std::mutex g_previewerLock;
std::string g_previewerForTesting;

std::string ProgramFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink cuts a long path without an error and adds no terminator, so a result that
        // fills the buffer may be incomplete: 4096 bytes in a buffer of 4096 lead to another try
        // with 8192.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string PreviewerPath()
{
    {
        std::lock_guard<std::mutex> hold(g_previewerLock);
        // A path set for the tests wins. The lock ends with this block, before the program's own
        // folder is looked up.
        if (!g_previewerForTesting.empty()) return g_previewerForTesting;
    }
    return ProgramFolder() + "/dcaro-p";
}

void Publish(TranslateEventHandler& handler, std::int32_t eventId, std::int32_t errorCode)
{
    handler.Publish(new EventQuickora(eventId, errorCode));
}

} // namespace

ConversionPreviewingWaitThread::ConversionPreviewingWaitThread(TranslateEventHandler& handler)
    : SKThread(16384), m_handler(handler)
{
}

ConversionPreviewingWaitThread::~ConversionPreviewingWaitThread() = default;

void ConversionPreviewingWaitThread::GetPreviewerPath(Varnis::LString& out)
{
    out.Append(Varnis::Utf8ToUtf16(PreviewerPath()).c_str());
}

void ConversionPreviewingWaitThread::BuildCommandLine(Varnis::LString& out)
{
    Varnis::LString previewer;
    GetPreviewerPath(previewer);
    out.Append(u"\"");
    out.Append(previewer.GetString());
    out.Append(u"\" \"");
    out.Append(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().GetString());
    out.Append(u"\"");
}

void ConversionPreviewingWaitThread::SetPreviewerPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_previewerLock);
    g_previewerForTesting = path;
}

void ConversionPreviewingWaitThread::ClosePreviewer()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closing = true;
    // Before the spawn m_process is 0 and the flag alone makes run give up; kill with 0 would
    // signal the caller's whole process group. The signal does not wait for the end: that is left
    // to waitpid in run.
    if (m_process > 0) ::kill(m_process, SIGTERM);
}

void ConversionPreviewingWaitThread::run()
{
    Publish(m_handler, EVENT_PREVIEWER_STARTING, 0);
    const std::string previewer = PreviewerPath();
    const std::string folder = Varnis::Utf16ToUtf8(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().str());
    Varnis::LString commandLine;
    BuildCommandLine(commandLine);
    Varnis::LFILE_LOG(u"ConversionPreviewingWaitThread::run %s\n", commandLine.GetString());

    // An argument vector: no quoting, no length limit.
    std::vector<char*> argv{const_cast<char*>(previewer.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    pid_t process = 0;
    int failure = 0;
    {
        // The check, the spawn and the record share one lock, so ClosePreviewer comes either
        // before them, and nothing is started, or after them, and finds a process to signal.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing)
            failure = ECANCELED;
        else
            failure = ::posix_spawn(&process, previewer.c_str(), nullptr, nullptr, argv.data(), environ);
        if (failure == 0) m_process = process;
    }
    // posix_spawn returns its error number instead of setting errno. A close that came before the
    // start arrives here as ECANCELED and is published as 3502 too.
    if (failure != 0) {
        Varnis::LFILE_LOG(u"ConversionPreviewingWaitThread::run the previewer did not start: %hs\n",
                          std::strerror(failure));
        Publish(m_handler, EVENT_PREVIEWER_FAILED, ERROR_PREVIEWER);
        return;
    }
    // Any end of the process is the previewer's end; its exit code says
    // nothing the run needs.
    int status = 0;
    // A caught signal can interrupt the wait while the previewer still runs, hence the new try on
    // EINTR.
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_process = 0;
    }
    Publish(m_handler, EVENT_PREVIEWER_ENDED, 0);
}

// ---------------------------------------------------------------------------

ConversionPreviewState::ConversionPreviewState(StageBaseVarnis* stage)
    : BaseVarnisState(CONVERSION_PREVIEW, stage)
{
}

void ConversionPreviewState::OnEnter(LStage& stage)
{
    auto& top = dynamic_cast<ConversionTopStage&>(stage);
    // When the wait cannot be started no run will publish the failure, so the state does it
    // itself.
    if (!top.StartPreviewWait()) Publish(top.Translate(), EVENT_PREVIEWER_FAILED, ERROR_PREVIEWER);
}

void ConversionPreviewState::OnExit(LStage&)
{
    DeleteFilesDirectlyIn(Varnis::LUnique::GetInstance()->GetDvdImageFolder());
}

} // namespace Quickora
