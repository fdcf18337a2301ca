#pragma once
// Test media and outside judges for the writer's tests: a DVD folder that
// dvdauthor makes from ffmpeg streams (once per test run, shared by the test
// processes through a lock in the run's temporary folder), and running the
// outside readers.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/testing/Commands.h"

namespace BurnellTest {

// Runs a shell command line made by the test itself (fixed tool names and
// test folders); answers its standard output, and its exit code in status.
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    int rc = -1;
    std::string out = TestSupport::Output(command + " 2>/dev/null", &rc);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

inline std::string RunFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/burnell-media-" + std::to_string(::getuid());
}

// A DVD folder (VIDEO_TS with a menu on the manager, two title sets, the
// first with a menu; AUDIO_TS) made by dvdauthor from a 2-second NTSC
// stream. Empty when the tools failed.
inline std::string DvdauthorFolder()
{
    const std::string base = RunFolder();
    const std::string dvd = base + "/dvd";
    ::mkdir(base.c_str(), 0755);
    const int lock = ::open((base + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ::flock(lock, LOCK_EX);
    if (!std::filesystem::exists(base + "/.done")) {
        std::filesystem::remove_all(dvd);
        const std::string mpg = base + "/a.mpg";
        Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
              "sine=frequency=440:sample_rate=48000 -t 2 -target ntsc-dvd -b:v 1500k " +
              Quote(mpg));
        std::ofstream(base + "/dvd.xml") << "<dvdauthor dest=\"" << dvd << "\">\n"
                                         << "<vmgm><menus><pgc><vob file=\"" << mpg
                                         << "\"/><post>jump title 1;</post></pgc></menus></vmgm>\n"
                                         << "<titleset><menus><pgc><vob file=\"" << mpg << "\"/></pgc></menus>\n"
                                         << "<titles><pgc><vob file=\"" << mpg << "\"/></pgc></titles></titleset>\n"
                                         << "<titleset><titles><pgc><vob file=\"" << mpg << "\"/><vob file=\"" << mpg
                                         << "\"/></pgc></titles></titleset>\n"
                                         << "</dvdauthor>\n";
        int status = -1;
        Shell("VIDEO_FORMAT=NTSC dvdauthor -x " + Quote(base + "/dvd.xml") + " >/dev/null", &status);
        if (status == 0 && std::filesystem::exists(dvd + "/VIDEO_TS/VTS_02_1.VOB"))
            std::ofstream(base + "/.done") << "1";
    }
    const bool done = std::filesystem::exists(base + "/.done");
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return done ? dvd : std::string();
}

inline void CopyTree(const std::string& from, const std::string& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

} // namespace BurnellTest
