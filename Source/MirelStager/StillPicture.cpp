// Still pictures become one-picture MPEG-2 clips. The image toolkit's
// loaders read the picture (BMP, JPEG, PNG, TIFF, told apart by their first
// bytes); it is fitted on black into the frame at the clip's display aspect,
// square pixels assumed; Encovia encodes it as one closed GOP ending in a
// sequence end code. A module of its own, loaded by the prepacker with the
// first still (StillPicture.h).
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
#include <type_traits>
#include <vector>

#include "Com/Registration.h"
#include "Encovia/Encovia.h"
#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TImage.h"
#include "StillPicture.h"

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

} // namespace

} // namespace MirelStager

#define MIREL_STILL_EXPORT extern "C" __attribute__((visibility("default")))

MIREL_STILL_EXPORT int MirelStillFormat(const char* picture)
{
    return picture ? MirelStager::ConvertibleFormat(picture) : TImage::kFormatNone;
}

MIREL_STILL_EXPORT int MirelMakeStill(const char* picture, int format, const MirelStager::StillFrame* frame,
                                      const char* clip)
{
    if (!picture || !frame || !clip) return 0;
    std::vector<unsigned char> pixels;
    return MirelStager::RenderFrame(picture, format, *frame, pixels) && MirelStager::EncodeStill(pixels, *frame, clip);
}

static_assert(std::is_same_v<decltype(&MirelStillFormat), MirelStager::StillFormatFunction>);
static_assert(std::is_same_v<decltype(&MirelMakeStill), MirelStager::MakeStillFunction>);
