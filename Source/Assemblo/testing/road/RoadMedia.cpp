#include "RoadMedia.h"

#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <sstream>

#include "Base/testing/RunFixture.h"

namespace Road {

std::string Shell(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool MakeTwoRecordingDvTape(const std::string& dir, int seconds, const std::string& simtape)
{
    const auto quote = [](const std::string& s) { return "'" + s + "'"; };
    const std::string ff = "ffmpeg -v error -nostdin -y -f lavfi -i ";
    const std::string length = " -t " + std::to_string(seconds) + " -target ntsc-dv -aspect 4:3 ";
    const std::vector<std::string> commands = {
        ff + "testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000" + length +
            quote(dir + "/first.dv"),
        ff + "smptebars=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=660:sample_rate=48000" + length +
            quote(dir + "/second.dv"),
        "cat " + quote(dir + "/first.dv") + " " + quote(dir + "/second.dv") + " > " + quote(dir + "/both.dv"),
        quote(simtape) + " make " + quote(dir + "/tape") + " " + quote(dir + "/both.dv") +
            " --recordings 2 --blank-end 2",
    };
    for (const std::string& command : commands) {
        int status = 0;
        const std::string out = Shell(command, &status);
        if (status != 0) {
            std::fprintf(stderr, "%s\n%s\n", command.c_str(), out.c_str());
            return false;
        }
    }
    return true;
}

std::vector<std::string> Lines(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, start.size(), start) == 0) lines.push_back(line);
    return lines;
}

Varnis::LString L(const std::string& utf8)
{
    Varnis::LString s;
    s.SetMBCSString(utf8.c_str());
    return s;
}

const std::vector<Input>& Inputs()
{
    static const std::vector<Input> inputs = {
        {"ntsc43-ac3.mpg", "mpeg2video", "ac3", "720x480", "4:3", 6.0},
        {"ntsc43-mp2.mpg", "mpeg2video", "mp2", "720x480", "4:3", 5.0},
        {"ntsc43-lpcm.mpg", "mpeg2video", "pcm_dvd", "720x480", "4:3", 5.0},
        {"pal169-ac3.mpg", "mpeg2video", "ac3", "720x576", "16:9", 5.0},
        {"ntsc-dvd-square.mpg", "mpeg2video", "ac3", "720x480", "3:2", 3.0},
        {"ntsc-dvd-vf5.mpg", "mpeg2video", "ac3", "720x480", "4:3", 3.0},
        {"camera.dv", "dvvideo", "pcm_s16le", "720x480", "4:3", 5.0},
        {"music.wav", "", "pcm_s16le", "", "", 8.0},
        {"photo1.jpg", "mjpeg", "", "800x600", "", 0},
        {"photo2.jpg", "mjpeg", "", "640x480", "", 0},
        {"photo3.jpg", "mjpeg", "", "600x800", "", 0},
    };
    return inputs;
}

namespace {

bool Make(const std::string& dir)
{
    const std::string ff = "ffmpeg -v error -nostdin -y ";
    // GOPs of 15 (NTSC) and 12 (PAL) pictures: chapter points fall on GOP
    // starts; moving pictures and noise keep the encoders honest.
    const std::string ntsc = "-f lavfi -i testsrc=size=720x480:rate=30000/1001 ";
    const std::string pal = "-f lavfi -i testsrc2=size=720x576:rate=25 ";
    const std::string video = "-c:v mpeg2video -b:v 5M -maxrate 8M -bufsize 1835k -pix_fmt yuv420p ";
    // Shot turned: the second photo stands upright only when its
    // orientation is applied. The Exif segment comes first, as a camera
    // writes it (no JFIF segment before it), so the stills take their dates
    // from it: dates from the files' times would make every run's slide
    // show and menus differ.
    const std::string exif = "exiftool -q -overwrite_original -JFIF:all= ";
    // Each list runs in order, the lists side by side: every road test of
    // the run that starts meanwhile waits for the media.
    const std::vector<std::vector<std::string>> lists = {
        {ff + ntsc + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 " + video +
         "-g 15 -aspect 4:3 -c:a ac3 -b:a 192k -ac 2 -f dvd '" + dir + "/ntsc43-ac3.mpg'"},
        {ff + ntsc + "-f lavfi -i sine=frequency=660:sample_rate=48000 -t 5 " + video +
         "-g 15 -aspect 4:3 -c:a mp2 -b:a 224k -ac 2 -f dvd '" + dir + "/ntsc43-mp2.mpg'"},
        {ff + ntsc + "-f lavfi -i sine=frequency=880:sample_rate=48000 -t 5 " + video +
         "-g 15 -aspect 4:3 -c:a pcm_dvd -ac 2 -f dvd '" + dir + "/ntsc43-lpcm.mpg'"},
        {ff + pal + "-f lavfi -i sine=frequency=550:sample_rate=48000 -t 5 " + video +
         "-g 12 -aspect 16:9 -c:a ac3 -b:a 192k -ac 2 -f dvd '" + dir + "/pal169-ac3.mpg'"},
        // What ffmpeg's NTSC DVD target writes: square pixels, and a sequence
        // display extension of video format 5 ("unspecified"). Neither goes
        // on a disc as it is. At 160 kbit/s an AC-3 frame begins in the last
        // bytes of a PES packet within the first 3 s, where libavformat's
        // reader stamps it with the next frame's time.
        {ff + ntsc + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -target ntsc-dvd -b:a 160k '" + dir +
         "/ntsc-dvd-square.mpg'"},
        {ff + "-f lavfi -i smptebars=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=660:sample_rate=48000 " +
         "-t 3 -target ntsc-dvd -b:a 160k -aspect 4:3 -color_primaries smpte170m '" + dir + "/ntsc-dvd-vf5.mpg'"},
        {ff + ntsc + "-f lavfi -i sine=frequency=330:sample_rate=48000 -t 5 -target ntsc-dv '" + dir + "/camera.dv'"},
        {ff + "-f lavfi -i sine=frequency=520:sample_rate=48000 -t 8 -ac 2 -c:a pcm_s16le '" + dir + "/music.wav'"},
        {ff + "-f lavfi -i testsrc2=size=800x600 -frames:v 1 -q:v 3 '" + dir + "/photo1.jpg'",
         exif + "-DateTimeOriginal='2026:05:01 09:00:00' '" + dir + "/photo1.jpg'"},
        {ff + "-f lavfi -i mandelbrot=size=640x480 -frames:v 1 -q:v 3 '" + dir + "/photo2.jpg'",
         exif + "-n -Orientation=6 -DateTimeOriginal='2026:05:01 10:00:00' '" + dir + "/photo2.jpg'"},
        {ff + "-f lavfi -i smptebars=size=600x800 -frames:v 1 -q:v 3 '" + dir + "/photo3.jpg'",
         exif + "-DateTimeOriginal='2026:05:01 11:00:00' '" + dir + "/photo3.jpg'"},
    };
    std::vector<std::future<std::string>> runs;
    for (const std::vector<std::string>& list : lists)
        runs.push_back(std::async(std::launch::async, [&list] {
            for (const std::string& command : list) {
                int status = 0;
                const std::string out = Shell(command, &status);
                if (status != 0) return command + "\n" + out;
            }
            return std::string();
        }));
    bool made = true;
    for (std::future<std::string>& run : runs) {
        const std::string failure = run.get();
        if (failure.empty()) continue;
        std::fprintf(stderr, "%s\n", failure.c_str());
        made = false;
    }
    return made;
}

} // namespace

std::string Media()
{
    return TestSupport::RunFixture("road-media-3", Make);
}

} // namespace Road
