/*
 * Makes small test media on demand by running ffmpeg and reads facts about media back through
 * ffprobe. A test asks the shared fixture for a recipe by name; the first request runs the command
 * into a temporary folder, and later ones get the same path back without running it. The folder
 * and the record of finished files are shared by the callers in one process, so one mutex covers
 * both the lookup and the ffmpeg run. When ffmpeg fails the path comes back empty, so a test
 * should check it before use.
 */
#pragma once
// Test media made once per test program by the outside tools (ffmpeg from
// lavfi sources), and the outside judges' answers (ffprobe, ffmpeg decodes).
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace MediaTest {

using TestSupport::Capture;
using TestSupport::Run;
using TestSupport::Trim;

// Named recipes; each file is made on first use and kept for the program's run.
class Media {
public:
    static Media& Get()
    {
        // Built on the first call, and one object for the whole program even when several test
        // files include this header.
        static Media media;
        return media;
    }

    std::string Path(const std::string& name)
    {
        // Held while ffmpeg runs, so a second thread asking for the same name waits and then finds
        // it made, instead of writing the same file at the same time.
        std::lock_guard<std::mutex> guard(lock_);
        const std::string path = dir_ / name;
        if (made_.count(name)) return path;
        auto recipe = Recipes().find(name);
        // An unknown name is a mistake in the test itself, so the program stops; the empty path is
        // kept for a failed ffmpeg run.
        if (recipe == Recipes().end()) std::abort();
        const std::string command = "ffmpeg -nostdin -y -hide_banner " + recipe->second + " '" + path + "'";
        if (Run(command) != 0) return {};
        // Recorded only after success, so a failed recipe is tried again on the next request,
        // where -y overwrites what was left.
        made_.insert({name, true});
        return path;
    }

    std::string Folder() const { return dir_.path(); }

private:
    static const std::map<std::string, std::string>& Recipes()
    {
        // The -f option fixes the container, not the extension: the .mpg names cover both the vob
        // and the mpeg muxer. The lavfi sources have no end of their own, so -t bounds each file.
        static const std::map<std::string, std::string> recipes = {
            {"ntsc.dv",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v dvvideo -pix_fmt yuv411p "
             "-c:a pcm_s16le -f dv"},
            {"pal.dv",
             "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
             "sine=frequency=1000:sample_rate=48000 -t 1 -ac 2 -c:v dvvideo -pix_fmt yuv420p "
             "-c:a pcm_s16le -f dv"},
            {"type2.avi",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v dvvideo -pix_fmt yuv411p "
             "-c:a pcm_s16le -f avi"},
            {"program.mpg",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 2M -c:a mp2 "
             "-b:a 192k -f vob"},
            {"ac3.mpg",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 2M -c:a ac3 "
             "-b:a 192k -f vob"},
            // Nine seconds: libavformat learns its streams from the first five.
            {"long.mpg",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 9 -ac 2 -c:v mpeg2video -b:v 1M -c:a ac3 "
             "-b:a 192k -f vob"},
            {"long.ts",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 9 -ac 2 -c:v mpeg2video -b:v 1M -c:a ac3 "
             "-b:a 192k -f mpegts"},
            {"lpcm.mpg",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 2M -c:a pcm_s16be "
             "-f vob"},
            {"system.mpg",
             "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:v mpeg1video -b:v 1M -c:a mp2 "
             "-b:a 128k -f mpeg"},
            {"tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a pcm_s16le -f wav"},
            {"tone.mp3",
             "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a libmp3lame -b:a 128k "
             "-f mp3"},
        };
        return recipes;
    }

    TestSupport::TempDir dir_;
    std::mutex lock_;
    std::map<std::string, bool> made_;
};

// One value of ffprobe for a stream, e.g. ProbeStream(path, "v:0", "field_order").
inline std::string ProbeStream(const std::string& path, const std::string& stream, const std::string& entry)
{
    // nw=1 and nk=1 drop the section wrapper and the key, leaving the bare value for Trim.
    return Trim(Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                        " -of default=nw=1:nk=1 '" + path + "'"));
}

inline std::string ReadAll(const std::string& path)
{
    return TestSupport::ReadFile(path);
}

} // namespace MediaTest
