// Still pictures become one-picture MPEG-2 clips. The image toolkit's
// loaders read the picture (BMP, JPEG, PNG, TIFF, told apart by their first
// bytes); it is fitted on black into the frame at the clip's display aspect,
// square pixels assumed; Encovia encodes it as one closed GOP ending in a
// sequence end code. No lock is taken and nothing is reported: a caller
// prepacks the clip afterwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Registration.h"
#include "Encovia/Encovia.h"
#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TImage.h"
#include "IndexFileNames.h"
#include "PrePackObject.h"

namespace MirelStager {

namespace {

// Near the highest DVD video rate: the one picture gets the bits of a
// picture period at it.
constexpr std::int32_t kStillBitRate = 8000000;
// A DVD's MPEG-1 video is at most 1.856 Mbit/s.
constexpr std::int32_t kStillBitRateMpeg1 = 1856000;

bool ReadHead(const std::string& path, unsigned char* head, std::size_t size, std::size_t& got)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, head + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

// A sequence header whose marker bit after bit_rate_value is set.
bool IsMpegVideoFile(const std::string& path)
{
    unsigned char head[16];
    std::size_t got = 0;
    if (!ReadHead(path, head, sizeof head, got) || got < sizeof head) return false;
    return head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xB3 && (head[10] & 0x20) != 0;
}

// The picture's format when the toolkit reads it and can tell its size.
int ConvertibleFormat(const std::string& path)
{
    if (IsMpegVideoFile(path)) return TImage::kFormatNone;
    unsigned char head[64];
    std::size_t got = 0;
    if (!ReadHead(path, head, sizeof head, got)) return TImage::kFormatNone;
    // By the first bytes, else (BMP headers of the later versions) by the
    // extension; either way the format's reader must make sense of it.
    int format = TImage::GetFormatFromSignature(head, static_cast<DWORD>(got));
    if (format == TImage::kFormatNone) format = TImage::GetFormatFromExtension(path.c_str());
    if (format != TImage::kFormatBmp && format != TImage::kFormatJpeg && format != TImage::kFormatPng &&
        format != TImage::kFormatTiff)
        return TImage::kFormatNone;
    std::unique_ptr<TImage> reader(TImage::CreateByFormat(format));
    int width = 0, height = 0;
    if (!reader || FAILED(reader->Open(path.c_str(), TImage::kSourceFile, static_cast<DWORD>(-1), 0)) ||
        FAILED(reader->GetImageSize(&width, &height)) || width <= 0 || height == 0)
        return TImage::kFormatNone;
    return format;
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

struct StillFrame {
    bool mpeg1 = false;
    bool pal = false;
    bool wide = false; // 16:9
    std::int32_t width = 720;
    std::int32_t height = 480;
};

// The picture in the frame, bottom row first, rows of width x 3 bytes.
bool RenderFrame(const std::string& path, int format, const StillFrame& frame, std::vector<unsigned char>& pixels)
{
    // The reader of the format found, whatever the extension says.
    std::unique_ptr<TImage> picture(TImage::CreateByFormat(format));
    if (!picture || FAILED(picture->Open(path.c_str(), TImage::kSourceFile, static_cast<DWORD>(-1), 0)) ||
        FAILED(picture->Read(0)))
        return false;
    const int width = picture->GetWidth();
    const int height = std::abs(picture->GetHeight());
    if (width <= 0 || height <= 0) return false;

    // Every depth and row order the loaders keep, drawn into one bottom-up
    // 24-bit picture.
    TImage source;
    if (!source.Create(width, height, 24)) return false;
    HDC dc = source.GetDC();
    const BOOL drawn = picture->Draw(dc, 0, 0, SRCCOPY);
    source.ReleaseDC();
    if (!drawn) return false;
    picture.reset();

    // The picture's proportions kept on the screen: the frame's pixels are
    // as wide as the display aspect makes them.
    const double display = frame.wide ? 16.0 / 9.0 : 4.0 / 3.0;
    const double aspect = static_cast<double>(width) / height;
    int fitWidth = frame.width;
    int fitHeight = frame.height;
    if (aspect > display)
        fitHeight = static_cast<int>(std::lround(frame.height * display / aspect));
    else
        fitWidth = static_cast<int>(std::lround(frame.width * aspect / display));
    fitWidth = std::max(1, std::min(fitWidth, frame.width));
    fitHeight = std::max(1, std::min(fitHeight, frame.height));

    TImage fitted;
    if (!fitted.Create(fitWidth, fitHeight, 24) || FAILED(ResampleImage(fitted, source))) return false;
    TImage whole;
    if (!whole.Create(frame.width, frame.height, 24)) return false;
    std::memset(whole.GetBits(), 0, static_cast<std::size_t>(whole.GetStride()) * frame.height);
    dc = whole.GetDC();
    const BOOL placed = fitted.Draw(dc, (frame.width - fitWidth) / 2, (frame.height - fitHeight) / 2, SRCCOPY);
    whole.ReleaseDC();
    if (!placed) return false;

    const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
    pixels.resize(row * frame.height);
    const BYTE* bits = whole.GetBits();
    for (int y = 0; y < frame.height; ++y) {
        // Storage row y is display row y from the bottom unless the picture
        // is stored top-down.
        const int stored = whole.GetHeight() < 0 ? frame.height - 1 - y : y;
        std::memcpy(pixels.data() + row * y, bits + static_cast<std::size_t>(whole.GetStride()) * stored, row);
    }
    return true;
}

// The encoder's thread asks for the one picture, then ends the run.
struct EncodeRun {
    const std::vector<unsigned char>* pixels = nullptr;
    std::mutex mutex;
    std::condition_variable ended;
    int end = -1;

    static int Callback(int event, void* context, unsigned char* frame, unsigned char*, unsigned char* lastFlag)
    {
        auto* run = static_cast<EncodeRun*>(context);
        if (event == ENCOVIA_EVENT_FRAME) {
            std::memcpy(frame, run->pixels->data(), run->pixels->size());
            *lastFlag = 1;
            return 0;
        }
        std::lock_guard<std::mutex> hold(run->mutex);
        run->end = event;
        run->ended.notify_all();
        return 0;
    }
};

// The encoder, and the media libraries under it, load with the first still:
// a derivation or build of movies alone never pays for them. It lies beside
// this module; the path is given whole, since a bare name is looked up along
// the run path of whoever calls dlopen, which an interposed dlopen (a
// sanitizer's) changes.
CEncovia* CreateEncoder()
{
    using Create = CEncovia* (*)();
    static const Create create = [] {
        std::string path = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&CreateEncoder));
        const std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libPlatformEncovia.so";
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<Create>(::dlsym(module, "MpegVideoEncoderCreate")) : nullptr;
    }();
    return create ? create() : nullptr;
}

bool EncodeStill(const std::vector<unsigned char>& pixels, const StillFrame& frame, const std::string& output)
{
    CEncovia* encoder = CreateEncoder();
    if (!encoder) return false;
    const EncoviaParameters parameters{frame.mpeg1 ? ENCOVIA_KIND_MPEG1 : ENCOVIA_KIND_MPEG2,
                                       frame.mpeg1 ? kStillBitRateMpeg1 : kStillBitRate,
                                       frame.width,
                                       frame.height,
                                       frame.pal ? ENCOVIA_SYSTEM_PAL : ENCOVIA_SYSTEM_NTSC,
                                       frame.wide ? ENCOVIA_ASPECT_16X9 : ENCOVIA_ASPECT_4X3};
    EncodeRun run;
    run.pixels = &pixels;
    bool done = false;
    if (encoder->Setup(&parameters, output.c_str(), &EncodeRun::Callback, &run, ENCOVIA_LAYOUT_BGR24_BOTTOM_UP) == 0 &&
        encoder->Start() == 0) {
        std::unique_lock<std::mutex> hold(run.mutex);
        run.ended.wait(hold, [&] { return run.end != -1; });
        done = run.end == ENCOVIA_EVENT_DONE;
    }
    encoder->Destroy(1);
    return done;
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
    const int format = ConvertibleFormat(input);
    if (format == TImage::kFormatNone) {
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

    std::vector<unsigned char> pixels;
    if (!RenderFrame(input, format, frame, pixels)) return E_FAIL;
    return EncodeStill(pixels, frame, output) ? S_OK : E_FAIL;
}

} // namespace MirelStager
