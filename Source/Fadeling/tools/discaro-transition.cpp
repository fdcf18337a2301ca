// discaro-transition <first> <second> <out.m2v> [--number N] [--ms D] [--pal]
//                    [--wide] [--quality Q] [--folder F]
//
// Makes one transition movie from two stills of the movie's size through the
// transition library, as the slide-show code does: transition N (default 0)
// of the manager, its duration set to D milliseconds when given, 720 x 576
// at 25 frames a second with --pal (else 720 x 480 at 29.97), 16:9 with
// --wide, quality Q (default 1: MPEG-2; anything else MPEG-1). --folder
// points "StillTransitionFolder" at F for this run only; the setting is put
// back afterwards. Exit status: 0 movie written, 1 no movie, 2 usage, 3 an
// encoder failure (its text on standard error).
#include "Fadeling/ILFadelingManager.h"
#include "Com/Object.h"

#include "Registry/Registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "Base/ProgramUsage.h"

namespace {

const char16_t* const KEY = u"Software\\Tervane\\Discaro\\1.3\\SlideShow";
const char16_t* const VALUE = u"StillTransitionFolder";

constexpr char kUsage[] = "usage: discaro-transition <first> <second> <out.m2v> [--number N] [--ms D] [--pal] "
                          "[--wide] [--quality Q] [--folder F]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool ParseInt(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end && end != text && *end == '\0';
}

Varnis::LString FromUtf8(const std::string& text)
{
    Varnis::LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

// Points the folder setting of the user's store elsewhere and puts the old
// state back when it goes.
class FolderOverride {
public:
    explicit FolderOverride(const std::string& folder) : m_store(Discaro::Registry::Hive::CurrentUser)
    {
        m_old = m_store.GetValue(KEY, VALUE);
        const Varnis::LString text = FromUtf8(folder);
        std::u16string bytes = text.str();
        bytes.push_back(u'\0');
        std::string raw;
        for (char16_t c : bytes) {
            raw.push_back(static_cast<char>(c & 0xFF));
            raw.push_back(static_cast<char>(c >> 8));
        }
        m_set = m_store.SetValue(KEY, VALUE, Discaro::Registry::REG_SZ, raw.data(), raw.size());
    }
    ~FolderOverride()
    {
        if (!m_set) return;
        if (m_old)
            m_store.SetValue(KEY, VALUE, m_old->type, m_old->data.data(), m_old->data.size());
        else
            m_store.DeleteValue(KEY, VALUE);
    }
    bool Set() const { return m_set; }

private:
    Discaro::Registry::Store m_store;
    std::optional<Discaro::Registry::Value> m_old;
    bool m_set = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    std::string positional[3];
    int count = 0;
    long number = 0, quality = 1, ms = -1;
    bool pal = false, wide = false;
    std::optional<std::string> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--number" && hasValue) {
            if (!ParseInt(argv[++i], number)) return Usage();
        } else if (arg == "--ms" && hasValue) {
            if (!ParseInt(argv[++i], ms) || ms < 0) return Usage();
        } else if (arg == "--quality" && hasValue) {
            if (!ParseInt(argv[++i], quality)) return Usage();
        } else if (arg == "--folder" && hasValue) {
            folder = argv[++i];
        } else if (arg == "--pal") {
            pal = true;
        } else if (arg == "--wide") {
            wide = true;
        } else if (arg.rfind("--", 0) == 0 || count == 3) {
            return Usage();
        } else {
            positional[count++] = arg;
        }
    }
    if (count != 3) return Usage();

    try {
        std::optional<FolderOverride> override;
        if (folder) {
            override.emplace(*folder);
            if (!override->Set()) {
                std::fprintf(stderr, "discaro-transition: cannot set the transition folder\n");
                return 3;
            }
        }
        Discaro::Com::Ptr<ILFadelingManager> manager(Varnis::CreateFadelingManager());
        override.reset();
        if (!manager) {
            std::fprintf(stderr, "discaro-transition: out of memory\n");
            return 3;
        }
        ILSlideShowTransition* transition = manager->GetTransition(static_cast<int>(number));
        if (!transition) {
            std::fprintf(stderr, "discaro-transition: no transition %ld\n", number);
            return 1;
        }
        if (ms >= 0) transition->SetDuration(static_cast<double>(ms));
        // A file value makes its path exist: look before making one.
        for (int i = 0; i < 2; ++i) {
            struct stat st;
            if (::stat(positional[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                std::fprintf(stderr, "discaro-transition: cannot read %s\n", positional[i].c_str());
                return 1;
            }
        }
        const Varnis::LFile first(FromUtf8(positional[0]).GetString());
        const Varnis::LFile second(FromUtf8(positional[1]).GetString());
        Varnis::LFile* movie = manager->GenerateTransitionMovie(transition, first, second, FromUtf8(positional[2]), pal,
                                                                wide, pal, static_cast<int>(quality));
        manager.Reset();
        if (!movie) {
            std::fprintf(stderr, "discaro-transition: no movie\n");
            return 1;
        }
        // The movie is the program's result: it stays.
        movie->SetFileRemovedAfterDestroy(false);
        delete movie;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-transition: %s\n", e.what());
        return 3;
    }
}
