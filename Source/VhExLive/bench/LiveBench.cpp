// discaro-livebench DIR [BYTES] [PICTURE_SECONDS]: the live stream receiver
// against socat on loopback, then the picture at a broadcast rate.
//  1. discaro-fake-tv sends BYTES (2 GB, rounded down to whole copies of an
//     ffmpeg-made program stream) at full speed, once into the link's
//     receiver (file only, no picture) and once to
//     `socat -u TCP:127.0.0.1:PORT CREATE:FILE`; both wall times, their
//     ratio, and whether the files are equal (cmp). Goal: ratio <= 1.25.
//  2. 8 Mbit/s for PICTURE_SECONDS (120) with the picture in a monitor window
//     while a screen-sized window repaints every 15 ms; goal: every byte
//     sent is in the file.
// Files go into DIR (needs twice BYTES free) and are deleted at the end.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Registration.h"
#include "User/User.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VhExLive/VhExLive.h"
#include "VhExLive/VhExLiveInternal.h"
#include "VhExLive/testing/FakeTvProcess.h"
#include "Base/testing/BenchProgram.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Results : SKObserver {
    std::vector<std::pair<unsigned, int>> seen;
    std::string path;
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<LVhExLiveResult*>(argument);
        seen.emplace_back(r->GetCode(), r->GetValue());
        if (r->GetCode() == 16 && r->GetFilePath()) path = r->GetFilePath()->GetMBCSString();
    }
    bool Has(unsigned code) const
    {
        for (const auto& s : seen)
            if (s.first == code) return true;
        return false;
    }
};

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// The one ExLive file of the capture folder ("" while there is none).
std::string CaptureFile(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("ExLive", 0) == 0) return e.path().string();
    return {};
}

bool Run(const std::string& command)
{
    return TestSupport::RunCommand(command) == 0;
}

// Asks the fake for a stream on a connection of our own and returns the
// stream port (0 on failure); the connection stays open in `fd`.
int RequestStream(unsigned port, int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 0;
    const std::string commands = "Initialize P=0\nExLive H\n";
    if (::write(fd, commands.data(), commands.size()) != static_cast<ssize_t>(commands.size())) return 0;
    std::string text;
    char buffer[512];
    for (;;) {
        const auto at = text.find("ExLive:LIVE ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            int number = 0, stream = 0;
            return std::sscanf(text.c_str() + at, "ExLive:LIVE %d %d", &number, &stream) == 2 ? stream : 0;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return 0;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

class Bench {
public:
    explicit Bench(const std::string& dir) : m_dir(dir), m_capture(dir + "/capture")
    {
        fs::create_directories(m_capture);
        Varnis::LUnique::GetInstance()->SetCaptureFolder(
            Varnis::LFolder(Varnis::LString(Discaro::Text::Utf8ToUtf16(m_capture))));
    }
    ~Bench()
    {
        m_tv.Stop();
        std::error_code ec;
        fs::remove_all(m_capture, ec);
        fs::remove(m_dir + "/socat.mpg", ec);
        fs::remove(m_dir + "/source.mpg", ec);
    }

    bool MakeSource()
    {
        m_source = m_dir + "/source.mpg";
        return Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                   "sine=frequency=440:sample_rate=48000 -t 10 -c:v mpeg2video -b:v 7M -maxrate 7M -bufsize 1835k "
                   "-g 15 -c:a mp2 -b:a 192k -f vob '" + m_source + "'");
    }
    std::uint64_t SourceBytes() const { return SizeOf(m_source); }

    // Full speed into the link's receiver: seconds until the whole stream is
    // in the file, or a negative value.
    double IntoReceiver(std::uint64_t bytes, const std::string& other, bool& equal)
    {
        if (!StartTv({"--stream-bytes", std::to_string(bytes)})) return -1;
        Results results;
        VhExLiveManager link;
        link.AddObserver(&results);
        if (link.Connect() != 0 || !Pump([&] { return results.Has(1); }, 20)) return -1;
        const auto start = Clock::now();
        if (link.StartExLive(0, 120) != 0) return -1;
        std::string file;
        const bool whole = Pump([&] {
            if (file.empty()) file = CaptureFile(m_capture);
            return !file.empty() && SizeOf(file) >= bytes;
        }, 600);
        const double seconds = Since(start);
        // Compared as received: the end repair after the stop may cut an
        // unfinished last picture.
        equal = whole && Run("cmp -s '" + file + "' '" + other + "'");
        link.StopExLive();
        Pump([&] { return results.Has(16); }, 60);
        m_tv.Stop();
        for (const auto& e : fs::directory_iterator(m_capture)) fs::remove(e.path());
        return whole ? seconds : -1;
    }

    // The same stream to socat.
    double IntoSocat(std::uint64_t bytes, const std::string& out)
    {
        if (!StartTv({"--stream-bytes", std::to_string(bytes), "--any-pass"})) return -1;
        int fd = -1;
        const int stream = RequestStream(m_port, fd);
        if (stream <= 0) return -1;
        const auto start = Clock::now();
        const bool ok = Run("socat -u TCP:127.0.0.1:" + std::to_string(stream) + " CREATE:'" + out + "'");
        const double seconds = Since(start);
        ::close(fd);
        m_tv.Stop();
        return ok ? seconds : -1;
    }

    // 8 Mbit/s with the picture while a large window repaints.
    bool WithPicture(int seconds, std::uint64_t& sent, std::uint64_t& written, long long& pictures)
    {
        const std::uint64_t rate = 8000000;
        sent = rate / 8 * static_cast<std::uint64_t>(seconds);
        if (!StartTv({"--stream-bytes", std::to_string(sent), "--rate", std::to_string(rate)})) return false;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"LiveBenchWindow";
        RegisterClassExW(&wc);
        HWND screen = CreateWindowExW(0, u"LiveBenchWindow", u"screen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024,
                                      768, nullptr, nullptr, nullptr, nullptr);
        HWND monitor = CreateWindowExW(0, u"LiveBenchWindow", u"monitor", WS_CHILD | WS_VISIBLE, 40, 40, 640, 480,
                                       screen, nullptr, nullptr, nullptr);
        Results results;
        bool ok = false;
        {
            VhExLiveManager link;
            link.AddObserver(&results);
            link.SetMonitorWindow(monitor);
            if (link.Connect() == 0 && Pump([&] { return results.Has(1); }, 20) && link.StartExLive(0, 120) == 0) {
                std::string file;
                auto repainted = Clock::now();
                ok = Pump([&] {
                    if (Clock::now() - repainted >= std::chrono::milliseconds(15)) {
                        InvalidateRect(screen, nullptr, TRUE);
                        UpdateWindow(screen);
                        repainted = Clock::now();
                    }
                    pictures = VhExLiveTestingFunc(link).Picture().PicturesShown();
                    if (file.empty()) file = CaptureFile(m_capture);
                    return !file.empty() && SizeOf(file) >= sent;
                }, seconds + 60);
                // What the socket still holds is taken in before the check.
                Pump([] { return false; }, 1);
                written = SizeOf(file);
                link.StopExLive();
                Pump([&] { return results.Has(16); }, 30);
            }
        }
        for (const auto& code : results.seen)
            if (code.first == 14 && code.second == -10) std::printf("  the picture failed to start\n");
        DestroyWindow(screen);
        m_tv.Stop();
        for (const auto& e : fs::directory_iterator(m_capture)) fs::remove(e.path());
        return ok;
    }

private:
    bool StartTv(std::vector<std::string> options)
    {
        options.insert(options.end(), {"--recspec", "NTSC H:2:8000000:D1 S:2:4000000:D1 L:2:2000000:D1", "--stream",
                                       m_source});
        if (!m_tv.Start(DISCARO_FAKE_TV, m_dir, options)) return false;
        m_port = static_cast<unsigned>(std::stoi(VhExLiveTestSupport::Slurp(m_dir + "/tv.port")));
        return true;
    }
    static bool Pump(const std::function<bool()>& done, int seconds)
    {
        return VhExLiveTestSupport::PumpUntil(done, seconds);
    }

    std::string m_dir;
    std::string m_capture;
    std::string m_source;
    unsigned m_port = 0;
    VhExLiveTestSupport::FakeTv m_tv;
};

bool RegisterPictureModules()
{
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    for (const char* path : {DISCARO_RAMVIA_MODULE, DISCARO_NODRATN2_MODULE}) {
        void* module = dlopen(path, RTLD_NOW);
        auto call = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (!call || call() != S_OK) return false;
    }
    return true;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-live-bench DIR [BYTES] [PICTURE_SECONDS]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    if (argc < 2) {
        std::fprintf(stderr, "usage: discaro-livebench DIR [BYTES] [PICTURE_SECONDS]\n");
        return 2;
    }
    // The run's files (gigabytes) go with it, stopped or not.
    const TestSupport::BenchFolder run("discaro-live-bench", fs::absolute(argv[1]).string());
    const std::string& dir = run.path();
    if (dir.empty()) {
        std::fprintf(stderr, "discaro-live-bench: no folder for the run in %s\n", argv[1]);
        return 2;
    }
    std::uint64_t wanted = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2ull << 30;
    const int pictureSeconds = argc > 3 ? std::atoi(argv[3]) : 120;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    setenv("DISCARO_SOUND_BACKEND", "recorder", 0);
    struct statvfs space{};
    if (::statvfs(dir.c_str(), &space) != 0 ||
        std::uint64_t(space.f_bavail) * space.f_frsize < 2 * wanted + (1ull << 30)) {
        std::fprintf(stderr, "not enough room in %s for twice %llu bytes and a gigabyte more\n", dir.c_str(),
                     static_cast<unsigned long long>(wanted));
        return 2;
    }
    // The stores go inside the run's folder, so a stop removes them with it.
    setenv(SettingsTest::kRunTmpdirEnv, dir.c_str(), 1);
    SettingsTest::ScopedHives hives("livebench");
    int failures = 0;
    {
        Bench bench(dir);
        if (!bench.MakeSource() || bench.SourceBytes() == 0) {
            std::fprintf(stderr, "ffmpeg could not make the stream\n");
            return 2;
        }
        // Whole copies: the stream then ends on the program end code, which
        // the receiver's end repair leaves as it is.
        const std::uint64_t bytes = wanted / bench.SourceBytes() * bench.SourceBytes();
        const std::string socatFile = dir + "/socat.mpg";
        const double socat = bench.IntoSocat(bytes, socatFile);
        bool equal = false;
        const double receiver = socat > 0 ? bench.IntoReceiver(bytes, socatFile, equal) : -1;
        std::printf("stream of %llu bytes at full speed\n", static_cast<unsigned long long>(bytes));
        std::printf("  receiver  %8.3f s  %8.1f MB/s\n", receiver, receiver > 0 ? bytes / receiver / 1e6 : 0.0);
        std::printf("  socat     %8.3f s  %8.1f MB/s\n", socat, socat > 0 ? bytes / socat / 1e6 : 0.0);
        const double ratio = receiver > 0 && socat > 0 ? receiver / socat : 0;
        std::printf("  ratio     %8.3f (goal <= 1.25)   files %s\n", ratio, equal ? "equal" : "DIFFER");
        failures += !(ratio > 0 && ratio <= 1.25) + !equal;
        std::error_code ec;
        fs::remove(socatFile, ec);

        if (pictureSeconds > 0) {
            if (!RegisterPictureModules()) {
                std::fprintf(stderr, "the picture's modules could not be registered\n");
                return 2;
            }
            std::uint64_t sent = 0, written = 0;
            long long pictures = 0;
            const bool whole = bench.WithPicture(pictureSeconds, sent, written, pictures);
            std::printf("8 Mbit/s for %d s with the picture and a repainting screen\n", pictureSeconds);
            std::printf("  sent %llu bytes, in the file %llu, pictures shown %lld: %s\n",
                        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(written), pictures,
                        whole && written == sent ? "no byte lost" : "BYTES LOST");
            failures += !(whole && written == sent) + (pictures == 0);
        }
    }
    return failures == 0 ? 0 : 1;
}
