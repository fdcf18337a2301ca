// Decoding speed of the picture formats through the toolkit against a bare
// loop over the same library doing the same work (file read, decode into a
// new buffer of bottom-up BGR rows, as every load makes a new picture), and
// thumbnail making against libjpeg-turbo at 1/8 with libswscale's area
// scaling. One thread, warm cache; the pictures are
// made once at start by ImageMagick in a temporary folder.
//   discaro-picture-bench [--emit DIR] [benchmark options]
// --emit DIR keeps the pictures measured in DIR.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#include <tiffio.h>

#include "Base/testing/InterruptCleanup.h"
#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageJpeg.h"
#include "Base/testing/BenchProgram.h"

namespace {

// Set once in main before any benchmark runs, without a trailing slash, since picture() adds one.
std::string g_folder;

std::string picture(const char* name)
{
    return g_folder + "/" + name;
}

// Owns the descriptor and the mapping together. The bytes are readable only while the object
// lives, so a decoder reading from them has to finish before it goes out of scope.
struct Mapped {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    int fd = -1;
    explicit Mapped(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        ::fstat(fd, &st);
        size = static_cast<std::size_t>(st.st_size);
        data = static_cast<const unsigned char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    }
    ~Mapped()
    {
        ::munmap(const_cast<unsigned char*>(data), size);
        ::close(fd);
    }
};

std::size_t strideOf(int width, int bytes)
{
    // Rounds a row up to a multiple of four bytes. A row of 2310 pixels at 3 bytes is 6930 bytes;
    // adding 3 gives 6933, and clearing the low two bits leaves 6932.
    return (static_cast<std::size_t>(width) * bytes + 3) & ~std::size_t(3);
}

// The path is built before the loop, so the time covers the load and the delete of the picture but
// not the string work.
void Toolkit(benchmark::State& state, const char* name)
{
    const std::string path = picture(name);
    for (auto _ : state) {
        TImage* p = nullptr;
        if (FAILED(TImage::LoadFromFile(path.c_str(), &p))) {
            state.SkipWithError("cannot read");
            break;
        }
        // Makes the pixel pointer count as used, so the compiler cannot drop work whose result
        // nobody reads.
        benchmark::DoNotOptimize(p->GetBits());
        delete p;
    }
}

// pub has to stay the first member: libjpeg hands back only a pointer to it, and jpegFatal casts
// that pointer to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in bareJpeg,
// which then sees 1 and takes its failure branch.
extern "C" void jpegFatal(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// libjpeg-turbo alone: the mapped file, BGR rows, bottom-up.
bool bareJpeg(const std::string& path, std::vector<unsigned char>& pixels, int scale, bool fast, int& w, int& h)
{
    Mapped file(path);
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.pub);
    // Has to follow jpeg_std_error, which fills in the default handlers and would overwrite this
    // one.
    err.pub.error_exit = jpegFatal;
    // Armed before the decoder is created, so a fatal error in any later library call lands here.
    // The mapping was made earlier and is released by the normal return.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data, static_cast<unsigned long>(file.size));
    jpeg_read_header(&info, TRUE);
    // Output settings belong between jpeg_read_header, which resets them to defaults, and
    // jpeg_start_decompress, which acts on them. JCS_EXT_BGR makes the library write blue first,
    // so no swapping pass is needed.
    info.out_color_space = JCS_EXT_BGR;
    info.scale_num = 1;
    // A scale of 8 turns the 4000x3000 picture into 500x375 during decoding; 1 keeps the full
    // size.
    info.scale_denom = static_cast<unsigned>(scale);
    if (fast) {
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(&info);
    // The output size includes the scaling, so it is taken after the start call and not from the
    // header's image size.
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    const std::size_t stride = strideOf(w, 3);
    pixels.resize(stride * h);
    while (info.output_scanline < info.output_height) {
        // Stores the rows bottom-up: with h = 375, scanline 0 goes to row 374 and scanline 374 to
        // row 0. The pointer is worked out anew each time because jpeg_read_scanlines advances
        // output_scanline.
        JSAMPROW row = pixels.data() + (h - 1 - info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BareJpeg(benchmark::State& state)
{
    int w, h;
    for (auto _ : state) {
        std::vector<unsigned char> pixels;
        bareJpeg(picture("12mp.jpg"), pixels, 1, false, w, h);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BarePng(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<unsigned char> pixels;
        std::FILE* f = std::fopen(picture("4mp.png").c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handlers given, libpng reports a fatal error by jumping here.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("png");
            break;
        }
        png_init_io(png, f);
        png_read_info(png, info);
        // Transformations are requested after the header is read and before png_read_update_info,
        // which applies them to the row layout.
        png_set_bgr(png);
        png_read_update_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // Three bytes per pixel holds because makePictures writes this file as 8-bit RGB without
        // alpha or palette.
        const std::size_t stride = strideOf(static_cast<int>(w), 3);
        pixels.resize(stride * h);
        std::vector<png_bytep> rows(h);
        // The row table is reversed, so libpng's first row lands in the last row of the buffer and
        // the picture comes out bottom-up without a copy.
        for (png_uint_32 i = 0; i < h; ++i) rows[i] = pixels.data() + (h - 1 - i) * stride;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BareTiff(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<unsigned char> pixels;
        std::vector<uint32_t> raster;
        TIFF* tif = TIFFOpen(picture("4mp.tif").c_str(), "r");
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        raster.resize(static_cast<std::size_t>(w) * h);
        TIFFReadRGBAImage(tif, w, h, raster.data(), 0);
        TIFFClose(tif);
        const std::size_t stride = strideOf(static_cast<int>(w), 3);
        pixels.resize(stride * h);
        // No flip here: TIFFReadRGBAImage already puts the bottom row first in its raster. Only
        // the packed 32-bit pixels have to be cut down to three bytes in BGR order.
        for (uint32_t r = 0; r < h; ++r) {
            unsigned char* out = pixels.data() + r * stride;
            const uint32_t* in = raster.data() + static_cast<std::size_t>(r) * w;
            for (uint32_t x = 0; x < w; ++x, out += 3) {
                out[0] = static_cast<unsigned char>(TIFFGetB(in[x]));
                out[1] = static_cast<unsigned char>(TIFFGetG(in[x]));
                out[2] = static_cast<unsigned char>(TIFFGetR(in[x]));
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

void Thumbnail(benchmark::State& state)
{
    const std::string path = picture("12mp.jpg");
    for (auto _ : state) {
        TImageJpeg jpeg;
        jpeg.Open(path.c_str(), TImage::kSourceFile, 0, 0);
        TImage box;
        box.Create(80, 60, 24);
        // ReadScaled has to run first, since it supplies the pixels that FitImageToBox then brings
        // into the box.
        if (FAILED(jpeg.ReadScaled(80, 60)) || FAILED(FitImageToBox(box, jpeg))) {
            state.SkipWithError("thumbnail");
            break;
        }
        benchmark::DoNotOptimize(box.GetBits());
    }
}

void BareThumbnail(benchmark::State& state)
{
    int w, h;
    for (auto _ : state) {
        std::vector<unsigned char> pixels, thumb(strideOf(80, 3) * 60);
        bareJpeg(picture("12mp.jpg"), pixels, 8, true, w, h);
        // The context is made and freed inside the loop, so its setup is part of the time. The
        // 500x375 picture and the 80x60 target are both 4:3, so stretching to the full target does
        // not distort.
        SwsContext* sws =
            sws_getContext(w, h, AV_PIX_FMT_BGR24, 80, 60, AV_PIX_FMT_BGR24, SWS_AREA, nullptr, nullptr, nullptr);
        const uint8_t* src[1] = {pixels.data()};
        const int srcStride[1] = {static_cast<int>(strideOf(w, 3))};
        uint8_t* dst[1] = {thumb.data()};
        const int dstStride[1] = {static_cast<int>(strideOf(80, 3))};
        // Source and target are both bottom-up, so plain positive strides keep the orientation.
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        sws_freeContext(sws);
        benchmark::DoNotOptimize(thumb.data());
    }
}

bool makePictures()
{
    // Opens a single quote that each file name in the commands closes again, so a folder with
    // spaces stays one shell word.
    const std::string q = "'" + g_folder + "/";
    // The order matters, because the TIFF is converted from the PNG made just before it. The
    // exclamation mark forces the exact size, and color-type=2 gives the RGB layout that BarePng
    // relies on.
    const std::string commands[] = {
        "convert -size 1000x750 plasma:fractal -seed 12 -resize 4000x3000! -quality 90 " + q + "12mp.jpg'",
        "convert -size 1000x750 plasma:fractal -seed 4 -resize 2310x1732! -depth 8 -define png:color-type=2 " + q +
            "4mp.png'",
        "convert " + q + "4mp.png' -compress lzw " + q + "4mp.tif'",
    };
    for (const std::string& c : commands)
        if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
}

} // namespace

// Each toolkit run is registered right before its bare counterpart, so the two times print next to
// each other.
BENCHMARK_CAPTURE(Toolkit, Jpeg12MP, "12mp.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK(BareJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Toolkit, Png4MP, "4mp.png")->Unit(benchmark::kMillisecond);
BENCHMARK(BarePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Toolkit, TiffLzw4MP, "4mp.tif")->Unit(benchmark::kMillisecond);
BENCHMARK(BareTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BareThumbnail)->Unit(benchmark::kMillisecond);

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-picture-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of zero or more ends the program with that code; a negative one means carry on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    // Collects everything except --emit and its folder, for the benchmark library to parse. The
    // program name stays in front as it expects.
    std::vector<char*> args;
    std::string emit;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc)
            emit = argv[++i];
        else
            args.push_back(argv[i]);
    }
    char pattern[] = "/tmp/discaro-picture-bench-XXXXXX";
    if (!emit.empty()) {
        ::mkdir(emit.c_str(), 0755);
        g_folder = emit;
    } else if (::mkdtemp(pattern)) {
        // mkdtemp has replaced the X's in pattern in place, so this is the real folder name.
        g_folder = pattern;
        TestSupport::RemoveOnInterrupt(g_folder);
    }
    // An empty name means that no temporary folder could be made.
    if (g_folder.empty() || !makePictures()) {
        std::fprintf(stderr, "cannot make the pictures (ImageMagick)\n");
        return 1;
    }
    // Passed by pointer because Initialize removes the options it recognises and lowers the count.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (emit.empty()) std::system(("rm -rf '" + g_folder + "'").c_str());
    return 0;
}
