// discaro-picture <in> [<out.bmp|png|tif|jpg>]
// Reads a picture through the format factory and prints
// "width height bits format" and the camera facts found; with a second
// argument writes the picture in the format that extension names.
#include <cstdio>
#include <memory>

#include "ImageToolkit/TImage.h"
#include "Base/ProgramUsage.h"

// The exit status tells where a run stopped: 0 done, 1 unreadable input, 2 a wrong command line or
// an extension without a picture format, 3 a failed write.
int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-picture <in> [<out.bmp|png|tif|jpg>]\n";
    // Help is tested first because the option check below, given no known options, would count
    // --help and -h as unknown.
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 2 || argc > 3 || Discaro::ProgramUsage::HasUnknownOption(argc, argv))
        return Discaro::ProgramUsage::Wrong(kUsage);
    TImage* loaded = nullptr;
    if (FAILED(TImage::LoadFromFile(argv[1], &loaded))) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    // From here picture owns the loaded object, so the later returns free it.
    std::unique_ptr<TImage> picture(loaded);
    // The sign of a DIB's height gives the row order, not the size: -480 is printed as 480.
    const int height = picture->GetHeight() < 0 ? -picture->GetHeight() : picture->GetHeight();
    std::printf("%d %d %d %d\n", picture->GetWidth(), height, picture->GetBitCount(), picture->GetFormat());
    static const char* const texts[] = {"maker",   "model", "date_time",    "description",
                                        "fnumber", "iso",   "shutter_speed"};
    static const char* const numbers[] = {"orientation", "real_width", "real_height"};
    // The type is asked before the value, so an attribute that is not stored as an int prints no
    // line.
    for (const char* name : numbers)
        if (picture->GetAttributeType(name) == TObject::kInt) std::printf("%s=%d\n", name, picture->GetInt(name));
    for (const char* name : texts)
        if (picture->GetAttributeType(name) == TObject::kString) std::printf("%s=%s\n", name, picture->GetString(name));
    if (argc == 3) {
        // The facts are already on standard output here, whatever becomes of the write.
        std::unique_ptr<TImage> writer(TImage::CreateByFormat(TImage::GetFormatFromExtension(argv[2])));
        if (!writer) {
            std::fprintf(stderr, "%s: no picture format has this extension\n", argv[2]);
            return 2;
        }
        if (FAILED(writer->Save(*picture, argv[2]))) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            return 3;
        }
    }
    return 0;
}
