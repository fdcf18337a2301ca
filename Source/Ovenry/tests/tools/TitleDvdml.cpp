// discaro-title-dvdml: the DVDML that the generator writes of a model with
// movies of these streams (the model's test doubles), for the tests that
// take a generated document through discaro-ifoml and the build.
//
//   discaro-title-dvdml --title VIDEO AUDIO OUT.dvdml
//       one movie in three chapters of a second each, started by the story
//       board;
//   discaro-title-dvdml --menuless N VIDEO AUDIO OUT.dvdml
//       N movies of a second each and no start glyph, as a project without
//       menus.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Tagwright/testing/ModelDoubles.h"

using namespace Varnis;

namespace {

LString Wide(const std::string& text)
{
    return LString(Discaro::Text::Utf8ToUtf16(text));
}

// Movies of a second each over the same streams on the story board, one
// chapter each. started: the disc starts with the story board; otherwise it
// has no start glyph, as a project without menus.
bool GenerateTitle(const std::string& video, const std::string& audio, const std::string& path, std::uint32_t movies,
                   bool started)
{
    TagwrightFakes::DiscFixture model;
    for (std::uint32_t chapter = 0; chapter < movies; ++chapter) {
        TagwrightFakes::FakeCut& cut = model.AddCut(1);
        TagwrightFakes::FakeImageSource& movie = *cut.movies[0];
        movie.video = LFile(Wide(video));
        movie.audio = LFile(Wide(audio));
        movie.frame.SetBeginFrame(chapter * 30);
        movie.frame.SetEndFrame(chapter * 30 + 29);
    }
    model.disc.jumpRoot = LFile(Wide(video));
    if (started) model.disc.startGlyph = &model.storyBoard;
    ILTagwright* generator = CreateTagwright(model.manager);
    if (generator == nullptr) return false;
    const bool written = generator->GenerateDvdml(Wide(path));
    generator->Release();
    return written;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: discaro-title-dvdml --title VIDEO AUDIO OUT.dvdml\n"
                 "       discaro-title-dvdml --menuless N VIDEO AUDIO OUT.dvdml\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool title = !args.empty() && args.front() == "--title";
    const bool menuless = !title && !args.empty() && args.front() == "--menuless";
    if (!title && !menuless) return Usage();
    args.erase(args.begin());
    std::uint32_t movies = 3;
    if (menuless) {
        if (args.empty()) return Usage();
        char* end = nullptr;
        const unsigned long n = std::strtoul(args.front().c_str(), &end, 10);
        if (end == args.front().c_str() || *end != '\0' || n < 1 || n > 99) return Usage();
        movies = static_cast<std::uint32_t>(n);
        args.erase(args.begin());
    }
    if (args.size() != 3) return Usage();
    // The suite's file values hold absolute paths.
    for (std::string& arg : args) arg = std::filesystem::absolute(arg).lexically_normal().string();
    if (!GenerateTitle(args[0], args[1], args[2], movies, title)) {
        std::fprintf(stderr, "discaro-title-dvdml: the generator wrote no DVDML\n");
        return 1;
    }
    return 0;
}
