/*
 * Runs TImage through its two pixel stores, a DIB section and its own memory, and checks that
 * pixels, colour tables and source records come out alike where they should. The usual path is to
 * choose the store with UseMemoryDib, call Create, write pixels directly or through GetDC, call
 * ReleaseDC, and then draw onto a second picture whose pixels are read back. The order matters:
 * the store can be chosen only before pixels exist, and own memory sees what was drawn on a DC
 * only after ReleaseDC. Test hooks take raster capabilities away to force each stretching path,
 * and count live drawing objects to show that destruction gives them back, on one thread or
 * several.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Gdi/GdiTesting.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/testing/TestPictures.h"

namespace {

// A 24-bit drawing surface independent of the picture under test.
struct Canvas {
    TImage image;
    // Taken once in the constructor and held for as long as the canvas lives; it belongs to image,
    // so nothing here deletes it.
    HDC dc;
    Canvas(int w, int h, Bgr fill = Grey(0))
    {
        image.Create(w, h, 24);
        Fill(image, fill);
        dc = image.GetDC();
    }
    Bgr at(int x, int y) { return Get(image, x, y); }
};

TEST(TImage, CreateBuildsColourTablesAndStrides)
{
    TImage mono, four, eight, one;
    ASSERT_TRUE(mono.Create(3, 2, 1));
    ASSERT_TRUE(four.Create(3, 2, 4));
    ASSERT_TRUE(eight.Create(3, 2, 8));
    ASSERT_TRUE(one.Create(1, 1, 24));
    const RGBQUAD* m = mono.GetColorTable();
    // In a 1-bit picture index 0 is white and index 1 black, so pixels left at zero show as white.
    EXPECT_EQ(m[0].rgbRed, 255);
    EXPECT_EQ(m[0].rgbBlue, 255);
    EXPECT_EQ(m[1].rgbRed, 0);
    EXPECT_EQ(mono.GetDIBSection()->dsBmih.biClrUsed, 2u);
    EXPECT_EQ(four.GetDIBSection()->dsBmih.biClrUsed, 16u);
    EXPECT_EQ(four.GetColorTable()[15].rgbGreen, 15); // not spread over 0..255
    EXPECT_EQ(eight.GetColorTable()[200].rgbBlue, 200);
    // One 24-bit pixel takes 3 bytes, and rows are rounded up to a multiple of 4.
    EXPECT_EQ(one.GetStride(), 4);
    EXPECT_EQ(one.GetColorTable(), nullptr);
    TImage bad;
    EXPECT_FALSE(bad.Create(0, 5, 24));
    EXPECT_FALSE(bad.Create(5, 5, 12));
    bad.UseMemoryDib();
    // 0x40000001 pixels of 4 bytes make 0x100000004 bytes, of which 32 bits would keep only 4.
    EXPECT_FALSE(bad.Create(0x40000001, 1, 32)); // the stride would wrap in 32 bits
    EXPECT_FALSE(bad.IsValid());
    // A failed creation keeps the previous picture.
    EXPECT_FALSE(one.Create(-1, 1, 24));
    EXPECT_TRUE(one.IsValid());
}

TEST(TImage, StoresBehaveTheSameWhereTheyShouldInBothModes)
{
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own memory" : "DIB section");
        TImage p;
        if (own) {
            ASSERT_EQ(p.UseMemoryDib(), S_OK);
        }
        ASSERT_TRUE(p.Create(5, 3, 24));
        EXPECT_EQ(p.GetWidth(), 5);
        EXPECT_EQ(p.GetHeight(), 3);
        // 5 pixels of 3 bytes are 15, rounded up to 16.
        EXPECT_EQ(p.GetStride(), 16);
        EXPECT_EQ(p.IsMemoryDib(), own);
        if (own) {
            // Own memory starts on a 32-byte boundary, and the DIBSECTION record must point at the
            // same bytes as GetBits.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.GetBits()) % 32, 0u);
            EXPECT_EQ(p.GetDIBSection()->dsBm.bmBits, p.GetBits());
        }
        EXPECT_EQ(p.UseMemoryDib(), E_FAIL); // pixels exist already
        // Bgr lists blue first while RGB lists red first, so this pixel reads back through the DC
        // as RGB(3, 2, 1).
        Put(p, 4, 0, Bgr{1, 2, 3});
        HDC dc = p.GetDC();
        EXPECT_EQ(GetPixel(dc, 4, 0), RGB(3, 2, 1));
        SetPixel(dc, 0, 2, RGB(9, 8, 7));
        // Must come before the Get calls below: with own memory the pixel set on the DC reaches
        // the picture's bytes only here.
        p.ReleaseDC();
        EXPECT_EQ(Get(p, 0, 2), (Bgr{7, 8, 9}));
        EXPECT_EQ(Get(p, 4, 0), (Bgr{1, 2, 3}));
        p.FreePixels();
        EXPECT_FALSE(p.IsValid());
        EXPECT_EQ(p.GetWidth(), 0);
        EXPECT_EQ(p.GetHeight(), 0);
        EXPECT_EQ(p.GetBits(), nullptr);
        Canvas c(2, 2);
        // A picture without pixels draws nothing and answers 0 instead of failing harder, here
        // after FreePixels has reset its size too.
        EXPECT_EQ(p.Draw(c.dc, 0, 0, SRCCOPY), 0);
    }
}

TEST(TImage, OwnStoreCopiesBorrowedPixelsBackOnlyWhenTouched)
{
    TImage p;
    p.UseMemoryDib();
    p.Create(2, 1, 24);
    // Pixels written through the pointer while a DC is out come back.
    HDC dc = p.GetDC();
    // While a DC is out, GetBits gives the pixels that the DC draws on, which is why GetPixel sees
    // the next write at once. The first byte of a pixel is its blue part, hence RGB(0, 0, 77).
    BYTE* borrowed = p.GetBits();
    borrowed[0] = 77;
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 77));
    p.ReleaseDC();
    // The pointer is asked for afresh, since borrowed belonged to the time when the DC was out.
    EXPECT_EQ(p.GetBits()[0], 77);
    // Drawing through the bare bitmap handle does not set the flag, so it
    // is not copied back.
    HBITMAP bm = p.GetBitmap();
    ASSERT_NE(bm, nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(other, bm);
    SetPixel(other, 1, 0, RGB(5, 5, 5));
    // The bitmap is taken out of the DC before the DC is deleted, so that it is free again for the
    // picture that owns it.
    SelectObject(other, old);
    DeleteDC(other);
    p.ReleaseDC();
    // The pixel drawn as grey 5 is lost: the own memory still holds the zero that Create left
    // there.
    EXPECT_EQ(Get(p, 1, 0), Grey(0));
    // GetDC calls do not nest: one ReleaseDC ends them all.
    HDC first = p.GetDC();
    EXPECT_EQ(p.GetDC(), first);
    p.ReleaseDC();
    // After that one release the handle gives no pixel any more, though GetDC was called twice.
    EXPECT_EQ(GetPixel(first, 0, 0), CLR_INVALID);
}

TEST(TImage, DrawUsesOwnPixelsDirectlyAndBlitsOtherwise)
{
    for (int bpp : {8, 24, 32}) {
        for (bool own : {false, true}) {
            SCOPED_TRACE(testing::Message() << bpp << (own ? " own" : " section"));
            TImage p;
            if (own) p.UseMemoryDib();
            ASSERT_TRUE(p.Create(2, 2, bpp));
            HDC dc = p.GetDC();
            // With 8 bits the default colour table is a grey ramp, so greys 10 and 200 are matched
            // exactly and one set of expected values serves all three depths.
            SetPixel(dc, 0, 0, RGB(10, 10, 10));
            SetPixel(dc, 1, 1, RGB(200, 200, 200));
            p.ReleaseDC();
            Canvas c(4, 4, Grey(50));
            // The picture lands with its corner at (1, 2): its pixel (0, 0) shows at (1, 2), its
            // (1, 1) at (2, 3), and its untouched (1, 0) at (2, 2) as grey 0. Outside that square
            // the fill of 50 must stay.
            EXPECT_NE(p.Draw(c.dc, 1, 2, SRCCOPY), 0);
            EXPECT_EQ(c.at(1, 2), Grey(10));
            EXPECT_EQ(c.at(2, 3), Grey(200));
            EXPECT_EQ(c.at(2, 2), Grey(0));
            EXPECT_EQ(c.at(0, 0), Grey(50));
        }
    }
}

TEST(TImage, SetColorTableReachesOwnHeaderToo)
{
    TImage p;
    p.UseMemoryDib();
    p.Create(1, 1, 8);
    p.GetBits()[0] = 3;
    std::vector<RGBQUAD> table(256, RGBQUAD{0, 0, 0, 0});
    // RGBQUAD runs blue, green, red, so entry 3 has red 10. The one pixel holds index 3 and must
    // be drawn as Bgr 30, 20, 10, which fails if only the GDI side has the new table.
    table[3] = RGBQUAD{30, 20, 10, 0};
    p.SetColorTable(table.data());
    p.ReleaseDC();
    EXPECT_EQ(p.GetColorTable()[3].rgbRed, 10);
    Canvas c(1, 1);
    p.Draw(c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.at(0, 0), (Bgr{30, 20, 10}));
}

TEST(TImage, CopyFromTakesPixelsAttributesAndColoursButNotTheSource)
{
    TImage a;
    a.Create(3, 2, 4);
    // SetColorTable is handed 256 entries whatever the depth; a 4-bit picture uses the first 16.
    std::vector<RGBQUAD> table(256, RGBQUAD{0, 0, 0, 0});
    table[1] = RGBQUAD{0, 0, 255, 0};
    a.SetColorTable(table.data());
    a.ReleaseDC();
    // Two pixels share a byte, the left one in the high half, so 0x10 sets index 1 and then index
    // 0. Rows are stored bottom first, which puts this byte at the left of row 1, where the red
    // pixel is looked for below.
    a.GetBits()[0] = 0x10;
    a.SetInt("orientation", 6);
    a.Open("/pictures/a.png", TImage::kSourceFile, 0, 0);
    TImage b;
    // Chosen before the copy, because CopyFrom gives b its pixels and the store can't be changed
    // after that. The copy thus goes from a DIB section to own memory.
    b.UseMemoryDib();
    ASSERT_TRUE(b.CopyFrom(a));
    b.ReleaseDC();
    EXPECT_EQ(b.GetBitCount(), 4);
    EXPECT_EQ(b.GetBits()[0], 0x10);
    EXPECT_EQ(b.GetColorTable()[1].rgbRed, 255);
    EXPECT_EQ(b.GetInt("orientation"), 6);
    // The name that Open gave to a stays behind, while the attribute and the pixels came along.
    EXPECT_STREQ(b.GetName(), "");
    Canvas c(3, 2);
    b.Draw(c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.at(0, 1), (Bgr{0, 0, 255}));
    // Assignment to itself must not free the pixels before they are copied.
    b = b;
    EXPECT_EQ(b.GetBits()[0], 0x10);
}

TEST(TImage, OpenRecordsTheSource)
{
    TImage p;
    EXPECT_EQ(p.Open("/pics/a.jpg", TImage::kSourceFile, 0, 0), S_OK);
    EXPECT_STREQ(p.GetName(), "/pics/a.jpg");
    // A file name may carry ",offset,length" at its end; both numbers are split off and the name
    // keeps only what stands before them.
    EXPECT_EQ(p.Open("/pics/movie.bin,1024,5000", TImage::kSourceFile, 0, 0), S_OK);
    EXPECT_STREQ(p.GetName(), "/pics/movie.bin");
    EXPECT_EQ(p.GetSourceOffset(), 1024u);
    EXPECT_EQ(p.GetSourceLength(), 5000u);
    // One number alone is not a valid ending. The refusal also clears the length of 5000 left by
    // the call before.
    EXPECT_EQ(p.Open("/pics/a.jpg,5000", TImage::kSourceFile, 0, 0), E_FAIL);
    EXPECT_EQ(p.GetSourceLength(), 0u);
    // A small integer in place of the pointer is taken as a resource number, here and for
    // kSourceFile below, while a real text is refused for kSourceResource.
    EXPECT_EQ(p.Open(reinterpret_cast<const char*>(101), TImage::kSourceResource, 0, 0), S_OK);
    EXPECT_EQ(p.GetResourceId(), 101);
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_EQ(p.Open(reinterpret_cast<const char*>(7), TImage::kSourceFile, 0, 0), S_OK);
    EXPECT_EQ(p.GetResourceId(), 7);
    EXPECT_EQ(p.Open("/a.png", TImage::kSourceResource, 0, 0), E_FAIL);
    EXPECT_EQ(p.Open("/a.png", 3, 0, 0), E_FAIL);
    static const BYTE bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(p.Open(bytes, TImage::kSourceMemory, 4, 0), S_OK);
    // The picture keeps the caller's pointer rather than a copy, so the bytes must outlive its use
    // of them.
    EXPECT_EQ(p.GetSourcePointer(), bytes);
    EXPECT_EQ(p.GetSourceLength(), 4u);
    // For a file part the third argument is the length and the fourth the offset.
    EXPECT_EQ(p.Open("/x/y.bin", TImage::kSourceFilePart, 10, 20), S_OK);
    EXPECT_EQ(p.GetSourceOffset(), 20u);
    EXPECT_EQ(p.GetSourceLength(), 10u);
    EXPECT_EQ(p.Open(nullptr, TImage::kSourceFilePart, 0, 0), E_FAIL);
    // The ending is well formed, so it is the name of 600 characters that gets this refused rather
    // than cut.
    EXPECT_EQ(p.Open((std::string(600, 'a') + ",1,2").c_str(), TImage::kSourceFile, 0, 0), E_FAIL);
    // The unimplemented slots answer E_FAIL; GetImageSize still reports the size.
    p.Create(7, 5, 24);
    int w = 0, h = 0;
    EXPECT_EQ(p.GetImageSize(&w, &h), E_FAIL);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(p.GetFormat(), 0);
    EXPECT_EQ(p.Read(0), E_FAIL);
    EXPECT_EQ(p.ReadScaled(1, 1), E_FAIL);
    EXPECT_EQ(p.EndRead(), E_FAIL);
    EXPECT_EQ(p.Reserved(), E_FAIL);
    EXPECT_EQ(p.SaveTo(nullptr, "/tmp/x", true), E_FAIL);
    EXPECT_EQ(p.SaveTo(new TImage, "/tmp/x", true), E_FAIL);
    // Close drops both the pixels and the record of the source.
    EXPECT_EQ(p.Close(), 0);
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.GetSourceLength(), 0u);
}

TEST(TImage, StretchDrawTakesEachDevicePath)
{
    // A 2 x 1 source of grey 0 and 100, stretched to 4 x 2.
    struct Case {
        const char* name;
        // Raster capabilities hidden from StretchDraw on the target DC. Hiding RC_STRETCHDIB rules
        // out the first path, and hiding RC_STRETCHBLT as well leaves the picture's own resampler.
        int removedCaps;
        int bpp;
        BYTE expected[4];
    } cases[] = {
        // Halftone averages: both target columns over a source pixel take it.
        {"StretchDIBits", 0, 24, {0, 0, 100, 100}},
        {"StretchBlt", RC_STRETCHDIB, 8, {0, 0, 100, 100}},
        {"own resampler", RC_STRETCHDIB | RC_STRETCHBLT, 24, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImage p;
        p.Create(2, 1, c.bpp);
        HDC pdc = p.GetDC();
        SetPixel(pdc, 1, 0, RGB(100, 100, 100));
        p.ReleaseDC();
        // The target covers columns 1 to 4 and rows 1 to 2 of the 5 x 3 canvas, so column 0 and
        // row 0 must keep grey 7.
        Canvas canvas(5, 3, Grey(7));
        GdiTestSetRemovedRasterCaps(canvas.dc, c.removedCaps);
        // Set to something other than halftone, so that a mode changed by StretchDraw and not put
        // back would show.
        SetStretchBltMode(canvas.dc, COLORONCOLOR);
        EXPECT_NE(p.StretchDraw(canvas.dc, 1, 1, 4, 2, SRCCOPY), 0);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(canvas.at(1 + x, 1), Grey(c.expected[x])) << x;
            EXPECT_EQ(canvas.at(1 + x, 2), Grey(c.expected[x])) << x;
        }
        EXPECT_EQ(canvas.at(0, 0), Grey(7));
        EXPECT_EQ(GetStretchBltMode(canvas.dc), COLORONCOLOR); // restored
        EXPECT_EQ(p.StretchDraw(canvas.dc, 0, 0, 0, 2, SRCCOPY), 0);
    }
    // The own resampler steps in 16.16: 3 source columns to 2 take 0 and 1.
    TImage p;
    p.Create(3, 1, 24);
    Put(p, 0, 0, Grey(10));
    Put(p, 1, 0, Grey(20));
    Put(p, 2, 0, Grey(30));
    Canvas canvas(2, 1);
    GdiTestSetRemovedRasterCaps(canvas.dc, RC_STRETCHDIB | RC_STRETCHBLT);
    // The step is 3 * 65536 / 2 = 98304, that is 1.5 columns. Target column 1 therefore reads
    // source position 1.5, cut to 1, which holds grey 20 and not an average.
    EXPECT_EQ(p.StretchDraw(canvas.dc, 0, 0, 2, 1, SRCCOPY), 1);
    EXPECT_EQ(canvas.at(0, 0), Grey(10));
    EXPECT_EQ(canvas.at(1, 0), Grey(20));
}

TEST(TImage, StretchDrawFallsBackToTwoStepsWhenTheDeviceRefuses)
{
    // Both device calls must cope with a refusal: StretchDIBits in the first round and StretchBlt
    // in the second.
    for (int removed : {0, RC_STRETCHDIB}) {
        TImage p;
        p.Create(1, 1, 24);
        Put(p, 0, 0, Bgr{10, 20, 30});
        Canvas canvas(64, 64);
        GdiTestSetRemovedRasterCaps(canvas.dc, removed);
        // Two smaller steps get under the limit: by way of 8 x 8, for example, each step enlarges
        // the area 64 times.
        GdiTestSetStretchAreaLimit(canvas.dc, 256); // 1 x 1 to 64 x 64 is 4096 times
        EXPECT_NE(p.StretchDraw(canvas.dc, 0, 0, 64, 64, SRCCOPY), 0);
        EXPECT_EQ(canvas.at(0, 0), (Bgr{10, 20, 30}));
        EXPECT_EQ(canvas.at(63, 63), (Bgr{10, 20, 30}));
        GdiTestSetStretchAreaLimit(canvas.dc, 0);
    }
}

TEST(TImage, MapFileReadsAPackedDibInsideAFile)
{
    // Eight bytes of something else, then header, 256 colours, 2 x 1 pixels.
    std::vector<BYTE> file(8, 0xEE);
    // The colour count is left at 0, which for 8 bits means the full 256 entries, so the pixels
    // follow 1024 bytes after the header.
    BITMAPINFOHEADER h{40, 2, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    const BYTE* hp = reinterpret_cast<const BYTE*>(&h);
    file.insert(file.end(), hp, hp + 40);
    for (int i = 0; i < 256; ++i) file.insert(file.end(), {BYTE(i), BYTE(255 - i), 0, 0});
    // Two pixels of index 4 and 5, then two bytes that pad the row to 4.
    file.insert(file.end(), {4, 5, 0, 0});
    std::string made = (std::filesystem::temp_directory_path() / "timage-map-XXXXXX").string();
    // mkstemp writes the final name into made itself; path points into that string, which must
    // stay unchanged until the unlink.
    int fd = mkstemp(made.data());
    const char* path = made.c_str();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    HANDLE section = CreateFileSection(fd, PAGE_READONLY);
    // The section stays usable without the descriptor, as the mappings below show.
    close(fd);
    for (bool own : {false, true}) {
        TImage p;
        if (own) p.UseMemoryDib();
        EXPECT_EQ(p.MapFile(nullptr, 8), nullptr);
        ASSERT_NE(p.MapFile(section, 8), nullptr);
        EXPECT_EQ(p.GetWidth(), 2);
        EXPECT_EQ(p.GetBits()[1], 5);
        EXPECT_EQ(p.GetColorTable()[5].rgbGreen, 250);
        Canvas c(2, 1);
        p.Draw(c.dc, 0, 0, SRCCOPY);
        // Index 5 means blue 5 and green 255 - 5 = 250.
        EXPECT_EQ(c.at(1, 0), (Bgr{5, 250, 0}));
        p.GetBits()[0] = 9; // a private view: the file is not written
    }
    TImage p;
    // Only 8 bytes are left from there, fewer than the 40 of the header.
    EXPECT_EQ(p.MapFile(section, static_cast<DWORD>(file.size()) - 8), nullptr); // runs past the end
    CloseSection(section);
    std::vector<BYTE> back(file.size());
    fd = open(path, O_RDONLY);
    ASSERT_EQ(read(fd, back.data(), back.size()), ssize_t(back.size()));
    close(fd);
    unlink(path);
    // Compared whole, so the 9 written through either view would be noticed here.
    EXPECT_EQ(back, file);
}

TEST(TImage, NoDrawingObjectOutlivesItsPictures)
{
    long before = GdiTestLiveObjectCount();
    {
        // Both pictures live in this inner block so that their destructors have run before the
        // objects are counted again.
        TImage a, b;
        b.UseMemoryDib();
        a.Create(4, 4, 24);
        b.Create(4, 4, 8);
        // The DCs and the bitmap are deliberately not released; the destructors have to do it.
        a.GetDC();
        b.GetBitmap();
        b.GetDC();
        a.StretchDraw(b.GetDC(), 0, 0, 2, 2, SRCCOPY);
    }
    // The shared DC goes with the last picture.
    EXPECT_EQ(GdiTestLiveObjectCount(), before);
}

} // namespace

#include <thread>

namespace {

// Pictures are made, drawn and destroyed on several threads at once; the
// shared DC and the instance count stay consistent.
TEST(TImage, PicturesOnSeveralThreads)
{
    long before = GdiTestLiveObjectCount();
    std::vector<std::thread> threads;
    // One slot a thread, so the threads never write the same element and no lock is needed. The
    // slots are read only after the joins.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 50; ++i) {
                TImage a, b;
                // Odd rounds use own memory and even rounds a DIB section, so both stores are at
                // work at the same time.
                if (i % 2) a.UseMemoryDib();
                a.Create(8, 8, 24);
                b.Create(4, 4, 24);
                Fill(a, Grey(BYTE(t * 10 + 1)));
                HDC dc = b.GetDC();
                a.StretchDraw(dc, 0, 0, 4, 4, SRCCOPY);
                // Adds 1 for a right pixel. The threads use greys 1, 11, 21 and 31, so a pixel
                // drawn by another thread would not count, and 50 rounds must give 50.
                ok[t] += GetPixel(dc, 3, 3) == RGB(t * 10 + 1, t * 10 + 1, t * 10 + 1);
                b.ReleaseDC();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(GdiTestLiveObjectCount(), before);
}

} // namespace
