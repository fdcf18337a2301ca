/*
 * Mirrors a folder of descriptor files as simulated decks plugged into this process's TapeBus.
 * StartSimBus checks the folder, sets an inotify watch, reads what is already there and then
 * leaves a detached thread to turn folder events into Bus::Read and Bus::Remove. Read parses a
 * descriptor into a SimBusDevice and builds a deck from it, or updates the one it already has
 * under that file name. WriteSimBusDevice is the producing side, and its text is what ParseSimBus
 * takes back.
 */
#include "SimBus.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "SimTape.h"
#include "TapeBus.h"

namespace Discaro::TapeDriver {

namespace {

const char* DeviceKindName(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Camera: return "camera";
    case DeviceKind::Deck: return "deck";
    case DeviceKind::Unit3838: return "unit3838";
    }
    return "camera";
}

constexpr off_t kMaxDescriptorBytes = 64 * 1024;

bool OwnPrivateFolder(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused too. Mode 0700
    // passes, 0750 does not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0;
}

// The devices of the folder in this process, by descriptor name.
struct Bus {
    std::mutex mutex;
    std::string folder;
    std::map<std::string, std::shared_ptr<SimTapeDeck>> decks;

    void Read(const std::string& name)
    {
        if (name.empty() || name[0] == '.') return;
        // A descriptor is a few lines: anything else in the folder is no device.
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDescriptorBytes) return;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        SimBusDevice d;
        if (!in || !ParseSimBus(text.str(), d)) return;
        std::shared_ptr<SimTapeDeck> plug;
        {
            std::lock_guard hold(mutex);
            auto it = decks.find(name);
            if (it != decks.end()) {
                // A rewrite changes what the camera says.
                it->second->SetCameraStatus(d.cameraStatus);
                return;
            }
            SimTapeTiming timing;
            timing.avcAnswerMs = d.avcAnswerMs;
            plug = std::make_shared<SimTapeDeck>(d.identity, timing);
            if (!d.tape.empty()) {
                std::string error;
                // A tape that fails to load leaves the deck empty, but it is plugged all the same.
                if (auto tape = LoadTape(d.tape, &error)) plug->Insert(tape);
            }
            plug->SetCameraStatus(d.cameraStatus);
            if (!d.avcLog.empty()) plug->SetAvcLog(d.avcLog);
            decks[name] = plug;
        }
        // Called after the lock is released, so the bus never runs under this mutex.
        TapeBus::Instance().Plug(plug);
    }

    void Remove(const std::string& name)
    {
        std::shared_ptr<SimTapeDeck> gone;
        {
            std::lock_guard hold(mutex);
            auto it = decks.find(name);
            if (it == decks.end()) return;
            gone = it->second;
            decks.erase(it);
        }
        // The deck is marked absent first, so holders of a pointer to it get a device-gone answer
        // even before the bus drops it.
        gone->Unplug();
        TapeBus::Instance().Unplug(gone);
    }
};

} // namespace

std::string SimBusText(const SimBusDevice& d)
{
    std::ostringstream out;
    char eui[32];
    std::snprintf(eui, sizeof eui, "%016llx", static_cast<unsigned long long>(d.identity.eui64));
    out << "simbus 1\nkind " << DeviceKindName(d.identity.kind) << "\nmodel " << d.identity.model << "\neui64 " << eui
        << "\nsystem " << KindName(d.identity.system) << "\ncamera-status " << d.cameraStatus << "\n";
    if (!d.tape.empty()) out << "tape " << d.tape.string() << "\n";
    if (!d.avcLog.empty()) out << "avc-log " << d.avcLog.string() << "\n";
    if (d.avcAnswerMs) out << "avc-answer-ms " << d.avcAnswerMs << "\n";
    return out.str();
}

bool ParseSimBus(const std::string& text, SimBusDevice& d)
{
    // Starts from defaults, so nothing of an earlier device survives. After a false return d may
    // be partly filled.
    d = SimBusDevice{};
    std::istringstream in(text);
    bool header = false, haveEui = false;
    for (std::string line; std::getline(in, line);) {
        // The cut applies to every item, so a model name or path cannot contain '#'.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (!header) {
            if (key != "simbus" || rest != "1") return false;
            header = true;
        } else if (key == "kind") {
            if (rest == "camera")
                d.identity.kind = DeviceKind::Camera;
            else if (rest == "deck")
                d.identity.kind = DeviceKind::Deck;
            else if (rest == "unit3838")
                d.identity.kind = DeviceKind::Unit3838;
            else
                return false;
        } else if (key == "model") {
            d.identity.model = rest;
        } else if (key == "eui64") {
            char* end = nullptr;
            d.identity.eui64 = std::strtoull(rest.c_str(), &end, 16);
            // The whole value must be hexadecimal: trailing text or an empty value leaves the
            // descriptor without an identity, and the final check then refuses it.
            haveEui = end && *end == '\0' && !rest.empty();
        } else if (key == "system") {
            if (!ParseKindName(rest, d.identity.system)) return false;
        } else if (key == "tape") {
            d.tape = rest;
        } else if (key == "camera-status") {
            d.cameraStatus = std::atoi(rest.c_str());
            if (d.cameraStatus < -1 || d.cameraStatus > 255) return false;
        } else if (key == "avc-log") {
            d.avcLog = rest;
        } else if (key == "avc-answer-ms") {
            d.avcAnswerMs = static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10));
            if (d.avcAnswerMs > 10000) return false;
        }
    }
    return header && haveEui;
}

bool WriteSimBusDevice(const std::filesystem::path& folder, const std::string& name, const SimBusDevice& device)
{
    // The leading dot makes Bus::Read skip the temporary while it is being written; the rename
    // then shows up as one event under the real name.
    const auto temporary = folder / ("." + name + ".new");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << SimBusText(device);
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, folder / name, error);
    return !error;
}

bool StartSimBus()
{
    static std::once_flag once;
    static bool running = false;
    std::call_once(once, [] {
        const char* folder = std::getenv(kSimBusEnv);
        if (!folder || !*folder || !OwnPrivateFolder(folder)) return;
        const int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0) return;
        // The watch is set before the folder is scanned, so a descriptor arriving in between is
        // not lost. If both see it, the second Read finds the name known and only sets the camera
        // status.
        if (inotify_add_watch(fd, folder, IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
            ::close(fd);
            return;
        }
        // Never destroyed: the bus lives as long as the process.
        auto* bus = new Bus;
        bus->folder = folder;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            bus->Read(entry.path().filename().string());
        std::thread([bus, fd] {
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) return;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    const std::string name = event->len ? event->name : "";
                    if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                        bus->Remove(name);
                    else
                        bus->Read(name);
                    // Events vary in length: the fixed header is followed by len bytes of padded
                    // name.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }).detach();
        running = true;
    });
    // Later callers skip the lambda and get the outcome of the first call.
    return running;
}

} // namespace Discaro::TapeDriver
