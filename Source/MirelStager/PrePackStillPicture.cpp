// The still clips' names, reuse and removal. The picture is read, drawn
// and encoded by the still-picture module (StillPicture.h), loaded with the
// first still so that a process that only indexes video never maps the
// image toolkit, the drawing layer and the encoder. No lock is taken and
// nothing is reported: a caller prepacks the clip afterwards.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Utf8.h"
#include "Com/Registration.h"
#include "IndexFileNames.h"
#include "PrePackObject.h"
#include "StillPicture.h"

namespace MirelStager {

namespace {

struct StillModule {
    StillFormatFunction format = nullptr;
    MakeStillFunction make = nullptr;
};

// Kept for the life of the process once loaded; null when it cannot be. It
// lies beside this module; the path is given whole, since a bare name is
// looked up along the run path of whoever calls dlopen, which an interposed
// dlopen (a sanitizer's) changes.
const StillModule* Stills()
{
    static const StillModule module = [] {
        StillModule found;
        std::string path = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&Stills));
        const std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kStillModuleFile;
        if (void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            found.format = reinterpret_cast<StillFormatFunction>(::dlsym(loaded, kStillFormatName));
            found.make = reinterpret_cast<MakeStillFunction>(::dlsym(loaded, kMakeStillName));
        }
        return found;
    }();
    return module.format && module.make ? &module : nullptr;
}

// -1 when the first file is older than the second, 0 equal, 1 newer.
int CompareFileTimes(const std::string& first, const std::string& second)
{
    struct stat a {
    }, b{};
    ::stat(first.c_str(), &a);
    ::stat(second.c_str(), &b);
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec ? -1 : 1;
    if (a.st_mtim.tv_nsec != b.st_mtim.tv_nsec) return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec ? -1 : 1;
    return 0;
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

void Answer(BSTR* out, const std::string& path)
{
    if (!out) return;
    *out = Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(path));
}

} // namespace

HRESULT CPrePack::CreateVideoM2V(BSTR I_pbzFilename, E_PrepackTVSystem eTVSystem,
                                 E_PrepackAspectRatio ePrepackAspectRatio, E_PrepackPanScanMode ePrepackPanScanMode,
                                 E_PrepackLine21Mode ePrepackLine21Mode, BSTR* O_ppbzFilename)
{
    return CreateStill(I_pbzFilename, eTVSystem, ePrepackAspectRatio, ePrepackPanScanMode, ePrepackLine21Mode, 0, false,
                       O_ppbzFilename);
}

HRESULT CPrePack::CreateStill(BSTR I_pbzFilename, E_PrepackTVSystem eTVSystem, E_PrepackAspectRatio ePrepackAspectRatio,
                              E_PrepackPanScanMode ePrepackPanScanMode, E_PrepackLine21Mode ePrepackLine21Mode,
                              unsigned pictureSize, bool mpeg1, BSTR* O_ppbzFilename)
{
    if (!I_pbzFilename) return E_POINTER;
    if (Busy()) return E_UNEXPECTED;
    const std::string input = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(I_pbzFilename), 0xFFFD);
    const StillModule* stills = Stills();
    if (!stills) return E_FAIL;
    const int format = stills->format(input.c_str());
    if (format == 0) {
        Answer(O_ppbzFilename, input);
        return S_FALSE;
    }

    StillFrame frame;
    frame.pal = eTVSystem == E_TV_SYSTEM_625_PAL;
    frame.height = frame.pal ? 576 : 480;
    frame.wide = ePrepackAspectRatio == E_ASPECT_RATIO_16_9;
    // A pan-scan clip keeps the full 720 columns: a DVD picture is 720,
    // 704 or 352 wide, and a player shows a 4:3 set the middle 540 of them.
    const bool panScan = frame.wide && ePrepackPanScanMode == E_PAN_SCAN_AVAILABLE;

    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string output = hasExtension ? input.substr(0, dot) + input.substr(dot + 1) : input;
    switch (ePrepackLine21Mode) {
    case E_LINE_21_TOP_FIELD: output += "C_"; break;
    case E_LINE_21_BOTTOM_FIELD: output += "_C"; break;
    case E_LINE_21_BOTH_FIELD: output += "CC"; break;
    default: break;
    }
    if (frame.wide) output += panScan ? "PS" : "LB";
    // The smaller DVD frames (704 columns, half-D1, SIF) and MPEG-1 keep a
    // clip of their own beside the full frame's.
    if (pictureSize == 1) frame.width = 704;
    if (pictureSize >= 2) frame.width = 352;
    if (pictureSize == 3) frame.height /= 2;
    frame.mpeg1 = mpeg1;
    if (pictureSize != 0 || mpeg1)
        output += "_" + std::to_string(frame.width) + "x" + std::to_string(frame.height) + (mpeg1 ? "-mpeg1_" : "_");
    output += frame.pal ? "6L.m2v" : "5L.m2v";
    Answer(O_ppbzFilename, output);

    if (Exists(output)) {
        const int age = CompareFileTimes(input, output);
        if (age <= 0) {
            const std::u16string name = Discaro::Text::Utf8ToUtf16(output);
            Discaro::Com::Bstr clip(name);
            if (static_cast<IMirelStager*>(this)->IsPrePacked(clip.Get()) == S_OK) return S_OK;
        } else {
            ::unlink(output.c_str());
            ::unlink(IndexFilePath(output, IndexFileKind::Index).c_str());
            ::unlink(IndexFilePath(output, IndexFileKind::PackPlan).c_str());
        }
    }

    return stills->make(input.c_str(), format, &frame, output.c_str()) ? S_OK : E_FAIL;
}

} // namespace MirelStager
