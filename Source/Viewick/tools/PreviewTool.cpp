// discaro-preview OUT.png MS FILE...: plays the files as the cuts of one play
// list in a headless window of 320 x 240, seeks to MS, and writes the
// window's pixels to OUT.png. Every notice of the player is printed as
//   notice COMMAND RESULT POSITION OFFSET CUT [ERROR-FILE CODE]...
// Exit status: 0 when the picture was written, 1 when the play list was
// refused or the picture could not be written, 2 for a wrong command line.
#include <cstdio>
#include <exception>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Base/Utf8.h"
#include "Com/Object.h"
#include "Keelform/ILPlayable.h"
#include "LPlayerCommandResult.h"
#include "ILViewickManager.h"
#include "Pfsrc/SKObservable.h"
#include "QltMediaObject/IQltMediaObject.h"
#include "User/User.h"
#include "User/UserBackend.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"
#include "Utility/LWindow.h"

namespace {

using namespace Varnis;

// Drives the preview player once from start to end: main wraps the paths in a FilePlayList,
// attaches a Printer to the manager, hands over the window and then the list, seeks, and renders
// the window to a file. Control stays in main, and the Printer carries one thing back to it, the
// refused flag, which decides whether a picture is attempted. The observer has to be attached
// before the list is set, or a refusal would go unnoticed. List and printer are locals whose
// addresses the manager is given, so it is detached from both and reset before they go.
constexpr const char* kUsage =
    "usage: discaro-preview OUT.png MS FILE...\n"
    "  Plays the files as one play list (one cut each) in a headless window,\n"
    "  seeks to MS milliseconds and writes the window to OUT.png. Prints the\n"
    "  player's notices as: notice COMMAND RESULT POSITION OFFSET CUT [FILE CODE]...\n";

// Each file is a cut of one source, as long as its video.
class FilePlayList final : public ILPlayable {
public:
    explicit FilePlayList(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            const std::u16string wide = Discaro::Text::Utf8ToUtf16(path);
            std::uint32_t duration = 0;
            Discaro::Com::Ptr<IQltMediaObject> media;
            // If the media cannot be opened or has no video stream, the duration stays 0 and the
            // file adds nothing to the play time.
            if (QltCreateMediaObjectW(wide.c_str(), media.Out()) == QLT_OK && media)
                if (IQltVideoStream* video = media->GetVideoStream(0)) duration = video->GetDuration();
            // A file that cannot be read stays the null file: the player
            // refuses it (and nothing is made in its place).
            LFile file;
            // The exception ends here so that the path still gets its entry, which keeps files and
            // durations in step under one index.
            try {
                file = LFile::Existing(LString(wide));
            } catch (const std::exception&) {
            }
            m_files.push_back(std::make_unique<LFile>(file));
            m_durations.push_back(duration);
        }
    }
    std::uint32_t GetSourceCount() override { return static_cast<std::uint32_t>(m_files.size()); }
    // at() throws for an index past the end, unlike the queries below that answer with false or
    // -1.
    const LFile& GetSourceFile(std::uint32_t source) override { return *m_files.at(source); }
    void GetSourceSegment(std::uint32_t source, LSegment& segment) override
    {
        segment.SetSegment(0, m_durations.at(source));
    }
    std::uint32_t GetPlayTime() override
    {
        std::uint32_t total = 0;
        for (std::uint32_t d : m_durations) total += d;
        return total;
    }
    bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) override
    {
        if (source >= m_files.size()) return false;
        // A cut holds one source, so within its cut the source runs from 0 to its own length.
        segment.SetSegment(0, m_durations[source]);
        return true;
    }
    bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) override
    {
        if (source >= m_files.size()) return false;
        std::uint32_t at = 0;
        // A source starts where those before it end: with lengths of 6000 and 5000, source 1 runs
        // from 6000 to 11000.
        for (std::uint32_t i = 0; i < source; ++i) at += m_durations[i];
        segment.SetSegment(at, at + m_durations[source]);
        return true;
    }
    std::int32_t GetCutIndexOfSource(std::uint32_t source) override
    {
        return source < m_files.size() ? static_cast<std::int32_t>(source) : -1;
    }
    std::uint32_t GetSourceInCutDuration(std::uint32_t source) override { return m_durations.at(source); }
    bool IsSourceBilingual(std::uint32_t) override { return false; }

private:
    std::vector<std::unique_ptr<LFile>> m_files;
    std::vector<std::uint32_t> m_durations;
};

class Printer final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LPlayerCommandResult*>(static_cast<LCommandResult*>(argument));
        // A result of another class has no position or error files to print and is passed over.
        if (!r) return;
        // Once set the flag stays set, so notices after a refusal do not hide it from main.
        if (r->commandId == PlayerPlayListRefused) refused = true;
        std::printf("notice %d %d %d %d %d", r->commandId, r->resultCode, r->progress.positionMs,
                    r->progress.offsetInCutMs, r->progress.cutIndex);
        for (std::uint32_t i = 0; i < r->errorFiles.GetCount(); ++i)
            std::printf(" %s %d", r->errorFiles.GetFilePath(i).GetMBCSString(), r->errorFiles.GetErrorCode(i));
        std::printf("\n");
        // Flushed after each notice, so a reader on a pipe gets the line at once and it is not
        // lost if the process dies later.
        std::fflush(stdout);
    }
    bool refused = false;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace Discaro::ProgramUsage;
    if (AskedForHelp(argc, argv)) return Help(kUsage);
    // argc counts the program's name, so 4 means the picture, the time and at least one file.
    if (argc < 4 || HasUnknownOption(argc, argv)) return Wrong(kUsage);
    char* end = nullptr;
    const long ms = std::strtol(argv[2], &end, 10);
    // The empty string needs its own test: strtol leaves end on its terminating zero and returns
    // 0, which would pass as a time. For 12x, end stops at the x and the argument is refused.
    if (*argv[2] == '\0' || *end != '\0' || ms < 0) return Wrong(kUsage);
    ::setenv("DISCARO_UI_BACKEND", "headless", 1);
    ::setenv("DISCARO_SOUND_BACKEND", "recorder", 0);
    InstallUserWindowSystem();

    HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                  nullptr);
    if (!window) {
        std::fprintf(stderr, "discaro-preview: no window\n");
        return 1;
    }
    std::vector<std::string> paths(argv + 3, argv + argc);
    FilePlayList list(paths);
    Printer printer;
    Discaro::Com::Ptr<ILViewickManager> manager(CreateViewickManager());
    if (!manager) return 1;
    manager->AddObserver(&printer);
    // The window comes before the list, because a list set without one opens no preview and sends
    // no notice.
    manager->SetWindow(LWindow(window));
    manager->SetPlayList(&list);
    manager->Seek(static_cast<int>(ms));
    // After a refusal the && stops before rendering, so no file is made. The picture is taken
    // while the list is still set, before it is withdrawn below.
    const bool written = !printer.refused && Discaro::User::RenderToPng(window, argv[1]);
    // The list goes first, while the printer is still attached, then the printer, then the
    // manager, and the window last.
    manager->SetPlayList(nullptr);
    manager->RemoveObserver(&printer);
    manager.Reset();
    DestroyWindow(window);
    // A refusal has already been printed as a notice, so stderr reports just a picture that could
    // not be written.
    if (!written && !printer.refused) std::fprintf(stderr, "discaro-preview: %s could not be written\n", argv[1]);
    return written ? 0 : 1;
}
