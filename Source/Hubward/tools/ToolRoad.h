#pragma once
// What the road programs of the managers share: the printer of the results
// a manager reports, the scratch work folder and the settings of a run in
// it.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assemblo/DVDBuildRemote.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Brevant/QuickoraResults.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LRegistry.h"
#include "Utility/LString.h"

namespace ToolRoad {

inline Varnis::LString L(const std::string& text)
{
    return Varnis::LString(Varnis::Utf8ToUtf16(text));
}

struct Releaser {
    template <class T>
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};

// Prints each result as "result CODE ERROR VALUE INDEX/COUNT" and keeps the
// codes; `after` runs under the printer's lock once a code's line is out.
class Printer : public SKObserver {
public:
    explicit Printer(std::function<void(int)> after = {}) : m_after(std::move(after)) { }

    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LQuickoraCommandResult*>(static_cast<Varnis::LCommandResult*>(argument));
        if (r == nullptr) return;
        std::lock_guard<std::mutex> hold(m_lock);
        std::printf("result %d %d %d %u/%u\n", r->code, r->errorCode, r->value, r->taskIndex, r->taskCount);
        if (m_after) m_after(r->code);
        std::fflush(stdout);
        m_codes.push_back(r->code);
        m_changed.notify_all();
    }
    // The first of the codes that arrives at or after index from; 0 when
    // none came in time, the time running anew with every result when
    // `quiet` is set.
    int Wait(std::size_t from, std::initializer_list<int> ends, int seconds, bool quiet = false)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        int found = 0;
        const auto check = [&] {
            for (std::size_t i = from; i < m_codes.size() && found == 0; ++i)
                for (const int end : ends)
                    if (m_codes[i] == end) found = end;
            return found != 0;
        };
        for (std::size_t seen = m_codes.size();;) {
            if (m_changed.wait_for(hold, std::chrono::seconds(seconds), check)) return found;
            if (!quiet || m_codes.size() == seen) return 0;
            seen = m_codes.size();
        }
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_codes.size();
    }

private:
    std::function<void(int)> m_after;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_codes;
};

// A fresh folder in the temporary folder, kept after the run.
inline std::string Scratch(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    return pattern;
}

// The run's work folder and its DVD image folder inside `work`, as
// installed, unit Z mapped to `drive` unless empty, and the build server's
// remote class declared. False (with the reason on standard error) when the
// drive cannot be mapped.
inline bool SetUp(const std::string& work, const std::string& drive)
{
    std::filesystem::create_directories(work + "/work/DVDImage");
    Varnis::LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", L(work + "/work/DVDImage"));
    Road::Steps::Settings(work);
    if (!drive.empty() && !Varnis::LRegistry(u"Tervane\\Discaro\\1.3\\Burnell").Save(u"DriveZ", L(drive))) {
        std::fprintf(stderr, "cannot map unit Z to %s\n", drive.c_str());
        return false;
    }
    DeclareDVDBuildRemote();
    return true;
}

// The "Img" folder of the run's DVD image folder that holds a VIDEO_TS,
// the newest when there are several; empty when none does.
inline std::string ImageFolder(const std::string& work)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string found;
    fs::file_time_type newest{};
    for (fs::directory_iterator it(fs::path(work) / "work" / "DVDImage", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.filename().string().rfind("Img", 0) != 0 || !fs::exists(path / "VIDEO_TS", ec)) continue;
        const fs::file_time_type when = fs::last_write_time(path, ec);
        if (found.empty() || when > newest) {
            found = path.string();
            newest = when;
        }
    }
    return found;
}

} // namespace ToolRoad
