// discaro-gdi-ui-bench: the drawing layer's UI calls against bare pixman and
// cairo doing the same work, best of several runs each:
// - BitBlt of 1024 x 768 32-bit pixels against pixman_image_composite32 with
//   PIXMAN_OP_SRC (target: at most 1.2x);
// - 1,000 StretchBlt of a 4 x 4 piece into 300 x 20 against pixman scaling
//   with a nearest filter (target: at most 2x);
// - DrawTextW of 1,000 lines of 40 characters against cairo_show_text in the
//   same face and size (target: at most 2x).
#include <cairo-ft.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Fonts/FontMatch.h"
#include "Gdi/Gdi.h"
#include "Base/testing/BenchProgram.h"

namespace {

// Times one closure and keeps the fastest of its runs, which drops runs slowed by other work. main
// times a GDI call over one or two canvases, wraps the pixels of such canvases for pixman or
// cairo, times the bare library in the same way and prints the ratio. Wrappers borrow pixels that
// a canvas owns, so they are released before the canvas leaves its block. The closures do their
// whole workload per run, so a reported time covers 1,000 stretches or lines, not one. With runs
// at zero the result stays 1e9.
double BestSeconds(int runs, const std::function<void()>& body)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Owns a memory DC and the bitmap selected into it, and exposes the pixels so that another library
// can work on the same kind of store.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Points into the bitmap's own memory, so it is valid only until the bitmap is deleted.
    std::uint32_t* bits = nullptr;
    Canvas(int w, int h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        // GetObjectW fills the DIBSECTION, whose dsBm.bmBits is the pixel address. The code relies
        // on the bitmap having one, and on 32-bit rows without padding, as it indexes w * h pixels
        // in one run.
        DIBSECTION ds{};
        GetObjectW(bitmap, sizeof ds, &ds);
        bits = static_cast<std::uint32_t*>(ds.dsBm.bmBits);
        SelectObject(dc, bitmap);
        // Gives neighbouring pixels different colours and clears the top byte: pixel 0 is 0, pixel
        // 1 is 0x3779B1.
        for (long i = 0; i < static_cast<long>(w) * h; ++i) bits[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    ~Canvas()
    {
        // The DC goes first, so the bitmap is no longer selected when it is deleted.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// Takes seconds and prints milliseconds: 0.0012 against 0.001 gives 1.2 ms, 1 ms and ratio 1.2.
// The target is only printed; missing it does not change the exit status.
void Report(const char* what, double ours, const char* bare, double theirs, double target)
{
    std::printf("%s: %g ms, %s %g ms, ratio %g (target <= %g)\n", what, ours * 1e3, bare, theirs * 1e3, ours / theirs,
                target);
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-gdi-ui-bench\n";

int main(int argc, char** argv)
{
    // A status of zero or more ends the program with that status; a negative one lets the
    // benchmark go on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    if (argc != 1) {
        std::fprintf(stderr, "usage: discaro-gdi-ui-bench\n");
        return 1;
    }
    constexpr int kRuns = 15;

    // Block copy.
    {
        Canvas src(1024, 768), dst(1024, 768);
        const double ours = BestSeconds(kRuns, [&] { BitBlt(dst.dc, 0, 0, 1024, 768, src.dc, 0, 0, SRCCOPY); });
        // pixman uses the canvas's pixels in place and does not free them; the last argument is
        // the row length in bytes. The x8 format has no alpha, so SRC is a plain copy like
        // SRCCOPY.
        pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, src.bits, 1024 * 4);
        pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, dst.bits, 1024 * 4);
        const double bare =
            BestSeconds(kRuns, [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1024, 768); });
        pixman_image_unref(s);
        pixman_image_unref(d);
        Report("BitBlt 1024x768x32", ours, "pixman SRC", bare, 1.2);
    }

    // Stretching a small piece.
    {
        Canvas src(4, 4), dst(300, 20);
        // COLORONCOLOR picks source pixels without averaging, which is the counterpart of the
        // nearest filter below.
        SetStretchBltMode(dst.dc, COLORONCOLOR);
        const double ours = BestSeconds(kRuns, [&] {
            for (int i = 0; i < 1000; ++i) StretchBlt(dst.dc, 0, 0, 300, 20, src.dc, 0, 0, 4, 4, SRCCOPY);
        });
        pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 4, 4, src.bits, 4 * 4);
        pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 300, 20, dst.bits, 300 * 4);
        pixman_transform_t scale;
        // pixman's transform maps destination to source, so the factors are the inverse of the
        // enlargement: 4 / 300 across and 4 / 20 down. Column 75 has its centre at 75.5, which
        // lands at about 1.006 and so reads source column 1.
        pixman_transform_init_scale(&scale, pixman_double_to_fixed(4.0 / 300), pixman_double_to_fixed(4.0 / 20));
        pixman_image_set_transform(s, &scale);
        pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
        const double bare = BestSeconds(kRuns, [&] {
            for (int i = 0; i < 1000; ++i) pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 300, 20);
        });
        pixman_image_unref(s);
        pixman_image_unref(d);
        Report("StretchBlt 4x4 -> 300x20, 1000 times", ours, "pixman nearest", bare, 2.0);
    }

    // Text.
    {
        const std::u16string line = u"The quick brown fox jumps over a lazy do";
        // Narrowing character by character works because the line is plain ASCII, where UTF-8 has
        // the same values.
        const std::string narrow(line.begin(), line.end());
        Canvas ours(400, 100), theirs(400, 100);
        SetBkMode(ours.dc, TRANSPARENT);
        HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
        SelectObject(ours.dc, font);
        const double mine = BestSeconds(kRuns, [&] {
            for (int i = 0; i < 1000; ++i) {
                // Cycles through six rows 15 pixels apart, with tops from 0 to 75, so the lines
                // stay within the canvas's height of 100.
                RECT r{0, (i % 6) * 15, 400, 100};
                // A single line without prefix handling spares DrawTextW line breaking and
                // ampersand parsing, for which cairo_show_text has no counterpart.
                DrawTextW(ours.dc, line.c_str(), static_cast<int>(line.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
            }
        });
        Discaro::Fonts::MatchedFont match;
        // Without this face there is nothing to compare with, so the program ends with 1 after the
        // earlier results are printed.
        if (!Discaro::Fonts::MatchFont("Liberation Sans", false, false, match)) {
            std::fprintf(stderr, "no Liberation Sans\n");
            return 1;
        }
        FT_Library lib = nullptr;
        FT_Init_FreeType(&lib);
        FT_Face face = nullptr;
        FT_New_Face(lib, match.file.c_str(), match.index, &face);
        // cairo uses the FreeType face without owning it, so the face must outlive the cairo
        // objects; the teardown below follows that order.
        cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(face, 0);
        // RGB24 takes 32 bits a pixel with the top byte unused, which fits the canvas. The surface
        // borrows the pixels.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(theirs.bits), CAIRO_FORMAT_RGB24, 400, 100, 400 * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_set_font_face(cr, cface);
        cairo_set_font_size(cr, 12);
        cairo_set_source_rgb(cr, 0, 0, 0);
        const double bare = BestSeconds(kRuns, [&] {
            for (int i = 0; i < 1000; ++i) {
                // cairo places text by its baseline, DrawTextW by the rectangle's top, hence the
                // 11 added: row 2 has its top at 30 and its baseline at 41.
                cairo_move_to(cr, 0, (i % 6) * 15 + 11);
                cairo_show_text(cr, narrow.c_str());
            }
            // Flushing inside the timed body counts any drawing cairo has put off.
            cairo_surface_flush(surface);
        });
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        cairo_font_face_destroy(cface);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        Report("DrawTextW 1000 lines of 40", mine, "cairo_show_text", bare, 2.0);
    }
    return 0;
}
