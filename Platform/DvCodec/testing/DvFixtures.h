/*
 * Makes short DV clips with ffmpeg on first request and hands out their paths, and runs ffprobe to
 * read what a finished file says of itself. Media is one object shared by the whole process: it
 * keeps the clips in its own temporary folder and remembers which were made, so later tests reuse
 * them. ReadBytes then loads a clip into memory for tests that work on single frames.
 */
#pragma once
// DV test media made once per test program by ffmpeg, and the outside
// judges' answers (ffprobe).
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace DvTest {

using TestSupport::Run;

inline std::string Capture(const std::string& command)
{
    return TestSupport::Trim(TestSupport::Capture(command));
}

inline std::string Probe(const std::string& path, const std::string& stream, const std::string& entry)
{
    // nw=1 and nk=1 leave bare values, one a line, in ffprobe's own order and not the order asked
    // for. The path stands in single quotes and so must hold none.
    return Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                   " -of default=nw=1:nk=1 '" + path + "'");
}

inline std::string ProbeFormat(const std::string& path, const std::string& entry)
{
    return Capture("ffprobe -v error -show_entries format=" + entry + " -of default=nw=1:nk=1 '" + path + "'");
}

class Media {
public:
    static Media& Get()
    {
        static Media media;
        return media;
    }

    // ntsc.dv, pal.dv: one second with a tone; ntsc-silent.dv: no audio;
    // (other rates are made by re-encoding their audio).
    std::string Path(const std::string& name)
    {
        // Held while ffmpeg runs too, so a second thread asking for the same clip waits for the
        // finished file.
        std::lock_guard<std::mutex> guard(lock_);
        const std::string path = dir_ / name;
        if (made_.count(name)) return path;
        static const std::map<std::string, std::string> recipes = {
            {"ntsc.dv",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -target ntsc-dv"},
            {"pal.dv",
             "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
             "sine=frequency=1000:sample_rate=48000 -t 1 -ac 2 -target pal-dv"},
            {"ntsc-silent.dv", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 1 -an -target ntsc-dv"},
        };
        auto recipe = recipes.find(name);
        if (recipe == recipes.end()) std::abort();
        // A failed run is not recorded: the caller gets an empty path and the next call tries
        // again, -y overwriting any partial file.
        if (Run("ffmpeg -nostdin -y -hide_banner " + recipe->second + " '" + path + "'") != 0) return {};
        made_.insert({name, true});
        return path;
    }

    std::string Folder() const { return dir_.path(); }

private:
    TestSupport::TempDir dir_;
    std::mutex lock_;
    std::map<std::string, bool> made_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    const std::string s = TestSupport::ReadFile(path);
    return {s.begin(), s.end()};
}

} // namespace DvTest
