// discaro-menu-render <out.bmp> [--frames N]: draws the fixed test menu on a
// 720 x 480 24-bit canvas at scale 1 and saves it as a BMP file, or, with
// --frames, draws N motion-menu frames (invalidate, snapshot by frame, copy
// out) and saves the last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageToolkit/TImage.h"
#include "Com/Object.h"
#include "Pictorin/ILCanvas.h"
#include "Pictorin/testing/MenuGlyphs.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "Base/ProgramUsage.h"

// Sanitizer builds: fontconfig's configuration parser keeps one block
// unreachable from its first use on; that leak is the library's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-menu-render <out.bmp> [--frames N]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--frames"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    std::string out = argv[1];
    int frames = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    std::string folder = out;
    auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    auto root = Varnis::Testing::MakeDriverMenu(folder);
    const Discaro::Com::Ptr<Varnis::ILCanvas> canvas(Varnis::CreateCanvas());
    if (!canvas || !canvas->Create(720, 480, 1.0f, 1.0f, -1, -1, 24)) {
        std::fprintf(stderr, "cannot make the canvas\n");
        return 1;
    }
    canvas->SetRootGlyph(root.get());
    if (frames <= 0) {
        canvas->DrawSnapShot(0);
    } else {
        TImage* image = canvas->GetImage();
        std::vector<unsigned char> pixels(static_cast<std::size_t>(image->GetStride()) * 480);
        for (int n = 0; n < frames; ++n) {
            canvas->Invalidate(nullptr);
            canvas->DrawSnapShotByFrame(n);
            canvas->CopyBits(pixels.data());
        }
    }
    Varnis::LFile* file = canvas->SaveImage(Varnis::LString(Varnis::Utf8ToUtf16(out)));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    delete file;
    return 0;
}
