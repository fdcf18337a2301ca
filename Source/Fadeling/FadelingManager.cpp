/*
 * Finds transition plug-ins in a folder, opens each as a shared library and wraps every effect it
 * creates in a numbered object. Construction does all the loading; afterwards lookups go through a
 * map from number to object, and a movie is made by handing one such object to a generator. The
 * objects run code inside the opened libraries, so both are kept until the manager dies and are
 * released in that order. The counter for plug-ins with other names is shared by all managers of
 * the process.
 */
#include "FadelingManager.h"

#include "TransitionGenerator.h"

#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Base/ModuleFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

namespace {

const char16_t* const KEY_SLIDE_SHOW = u"Tervane\\Discaro\\1.3\\SlideShow";
const char16_t* const VALUE_FOLDER = u"StillTransitionFolder";
const char16_t* const FOLDER_NAME = u"SlideShowTransition";

constexpr int FIRST_NUMBER_SPARKLE = 100;
constexpr int FIRST_NUMBER_ALPHA = 200;
// The longest program path the folder is derived from; a longer one is
// refused rather than cut.
constexpr std::size_t MAX_PROGRAM_PATH = 260;

// Next number for a plug-in of anybody else's: once per process, never reset.
std::atomic<int> g_nextOtherNumber{1000};

// Folds only A to Z, so the result does not depend on the locale; any other character must match
// exactly.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The folder of the running program with a separator at its end, or empty.
Varnis::LString ProgramFolder()
{
    char path[PATH_MAX + 1];
    // readlink does not terminate the text, so its return value is the only length; zero or less
    // means failure.
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0 || static_cast<std::size_t>(n) > MAX_PROGRAM_PATH) return Varnis::LString();
    std::string text(path, static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return Varnis::LString();
    // Keeps the separator: "/opt/app/run" becomes "/opt/app/", to which a folder name can be
    // appended directly.
    text.resize(slash + 1);
    Varnis::LString folder;
    folder.SetMBCSString(text.c_str());
    return folder;
}

} // namespace

// ---------------------------------------------------------------- manager

ILFadelingManager::~ILFadelingManager() = default;

FadelingManager::FadelingManager() : m_registry(Varnis::LString(KEY_SLIDE_SHOW))
{
    // Must come first: setMapEntry can only point at transitions that are already loaded.
    loadPlugins(transitionFolder());
    setMapEntry(0, FIRST_NUMBER_ALPHA);
    // Entry 0 is absent when no transition 200 was loaded, hence the null check. The duration set
    // here belongs to the shared object, so it is also seen through number 200.
    if (ILSlideShowTransition* first = GetTransition(0)) first->SetDuration(1000.0);
    setMapEntry(1, 107);
}

FadelingManager::~FadelingManager()
{
    // Every plug-in object goes before any library that holds its code.
    m_map.clear();
    for (auto& transition : m_transitions) transition.reset();
    m_transitions.clear();
    for (void* library : m_libraries) ::dlclose(library);
    m_libraries.clear();
}

void FadelingManager::Release()
{
    // Works only for a manager made with new, as CreateFadelingManager does; no pointer to it or
    // its transitions may be used afterwards.
    delete this;
}

ILSlideShowTransition* FadelingManager::GetTransition(int number)
{
    // find rather than [], which would insert a null entry for an unknown number.
    const auto it = m_map.find(number);
    return it == m_map.end() ? nullptr : it->second;
}

Varnis::LFile* FadelingManager::GenerateTransitionMovie(ILSlideShowTransition* transition, const Varnis::LFile& first,
                                                        const Varnis::LFile& second, const Varnis::LString& outputPath,
                                                        int pal25, int wide, int lines576, int quality)
{
    TransitionGenerator generator(transition, first, second, outputPath, pal25, wide, lines576, quality);
    if (!generator.encodeMpeg()) return nullptr;
    auto* movie = new Varnis::LFile(outputPath);
    // The caller gets the file with its removal already arranged, so dropping the object also
    // clears the movie from disk.
    movie->SetFileRemovedAfterDestroy(true);
    return movie;
}

Varnis::LString FadelingManager::transitionFolder()
{
    Varnis::LString folder;
    // A value that is there is the folder, even an empty one; a relative one
    // is below the program's folder.
    if (m_registry.Load(Varnis::LString(VALUE_FOLDER), folder)) {
        if (folder.IsEmpty()) return folder;
        Varnis::LString resolved;
        resolved.SetMBCSString(Discaro::FromProgramFolder(folder.GetMBCSString()).c_str());
        return resolved;
    }
    folder = ProgramFolder();
    if (folder.IsEmpty()) return folder;
    folder.Append(FOLDER_NAME);
    return folder;
}

void FadelingManager::loadPlugins(const Varnis::LString& folder)
{
    Varnis::LStringArray extensions;
    extensions.AddString(Varnis::LString(u"dll"));
    Varnis::LFileList files;
    // A missing or empty folder is no error: the manager simply has no transitions.
    if (Varnis::LFolder(folder).GetFileExtensionList(extensions, files) < 1) return;
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        const Varnis::LFile& file = files.GetFile(i);
        const std::u16string name = file.GetFileName().str();
        if (EqualsNoCase(name, u"ptSparkle.dll")) {
            loadPlugin(file.GetPathName(), FIRST_NUMBER_SPARKLE);
        } else if (EqualsNoCase(name, u"ptAlpha.dll")) {
            loadPlugin(file.GetPathName(), FIRST_NUMBER_ALPHA);
        } else {
            // Advances by the number of effects loaded: three from 1000 take 1000 to 1002 and
            // leave 1003. A library that fails adds 0. A second manager gives the same plug-in
            // new, higher numbers.
            g_nextOtherNumber += loadPlugin(file.GetPathName(), g_nextOtherNumber.load());
        }
    }
}

int FadelingManager::loadPlugin(const Varnis::LString& path, int firstNumber)
{
    const char* native = path.GetMBCSString();
    // dlopen of a pipe or device would block or read what is not a library;
    // one that others may change is not ours to run.
    if (!Discaro::IsLoadableModule(native)) return 0;
    // RTLD_NOW makes an unresolved symbol fail here and not in mid-transition; RTLD_LOCAL keeps
    // the plug-ins' symbols, such as their common "Create", apart.
    void* library = ::dlopen(native, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    auto create = reinterpret_cast<TransitionEffectCreate>(::dlsym(library, "Create"));
    if (!create) {
        ::dlclose(library);
        return 0;
    }
    m_libraries.push_back(library);
    int count = 0;
    // The plug-in does not state its count: indices are asked for from 0 until it returns null.
    for (int index = 0;; ++index) {
        TransitionEffect* effect = create(index);
        if (!effect) break;
        const int number = firstNumber + count;
        try {
            m_transitions.push_back(std::make_unique<SlideShowTransit>(number, effect));
        } catch (...) {
            effect->Dispose();
            throw;
        }
        setMapEntry(number, number);
        ++count;
    }
    return count;
}

void FadelingManager::setMapEntry(int key, int number)
{
    // The first transition with the number wins. Without a match the map stays as it was, so the
    // key is not reachable.
    for (const auto& transition : m_transitions) {
        if (transition->GetNumber() == number) {
            m_map[key] = transition.get();
            return;
        }
    }
}

ILFadelingManager* Varnis::CreateFadelingManager()
{
    // nothrow covers only the allocation of the object; exceptions from its constructor still
    // reach the caller.
    return new (std::nothrow) FadelingManager();
}
