// The capture screen's pictures: the transport buttons, the stop buttons of
// the two captures, the connection, cassette and transport-state pictures,
// the capture captions, the control panel's frames and the view's separator
// under it.
#include <array>

#include "ArtColours.h"
#include "ArtShapes.h"
#include "KitArt.h"

namespace {

using namespace ArtColours;
using namespace ArtShapes;

constexpr COLORREF kPanelFace = 0xF5F4D8;
constexpr COLORREF kDeep = RGB(128, 130, 135);
constexpr COLORREF kLamp = RGB(64, 180, 96);
constexpr COLORREF kOff = RGB(150, 150, 156);
constexpr COLORREF kStateBack = RGB(40, 44, 52);
constexpr COLORREF kStateInk = RGB(120, 220, 140);

enum class Glyph { Play, Pause, Stop, FastForward, Rewind, StepForward, StepReverse };

void DrawGlyph(ArtCanvas& c, Glyph glyph, COLORREF ink, int cx, int cy)
{
    switch (glyph) {
    case Glyph::Play: Triangle(c, cx - 4, cy, 13, ink, true); break;
    case Glyph::Pause:
        c.FillRect(cx - 5, cy - 6, cx - 1, cy + 7, ink);
        c.FillRect(cx + 2, cy - 6, cx + 6, cy + 7, ink);
        break;
    case Glyph::Stop: c.FillRect(cx - 5, cy - 5, cx + 6, cy + 6, ink); break;
    case Glyph::FastForward:
        Triangle(c, cx - 8, cy, 11, ink, true);
        Triangle(c, cx, cy, 11, ink, true);
        break;
    case Glyph::Rewind:
        Triangle(c, cx, cy, 11, ink, false);
        Triangle(c, cx + 8, cy, 11, ink, false);
        break;
    case Glyph::StepForward:
        Triangle(c, cx - 4, cy, 11, ink, true);
        c.FillRect(cx + 3, cy - 5, cx + 5, cy + 6, ink);
        break;
    case Glyph::StepReverse:
        c.FillRect(cx - 5, cy - 5, cx - 3, cy + 6, ink);
        Triangle(c, cx + 4, cy, 11, ink, false);
        break;
    }
}

void IconSet(const std::array<unsigned, 4>& ids, int width, int height, Glyph glyph)
{
    for (int face = 0; face < 4; ++face)
        KitArtBitmap(ids[static_cast<std::size_t>(face)], width, height, [face, glyph](ArtCanvas& c) {
            ButtonFace(c, kFaces[face]);
            DrawGlyph(c, glyph, kFaces[face].ink, c.Width() / 2, c.Height() / 2);
        });
}

void Solid(unsigned id, int width, int height, COLORREF colour)
{
    KitArtBitmap(id, width, height, [colour](ArtCanvas& c) { c.Fill(colour); });
}

// A state picture: a dark strip with the state's glyph (or a dash).
void StatePicture(unsigned id, int glyph)
{
    KitArtBitmap(id, 105, 19, [glyph](ArtCanvas& c) {
        c.Fill(kStateBack);
        c.FrameRect(0, 0, 105, 19, kDeep);
        if (glyph < 0) {
            c.FillRect(44, 9, 62, 11, kStateInk);
            return;
        }
        DrawGlyph(c, static_cast<Glyph>(glyph), kStateInk, 52, 9);
    });
}

} // namespace

KIT_ART_AREA(Capture)
{
    // The panel's frame (top corners, bottom row; the edit panel's top
    // row), the side picture under the capture buttons and the view's
    // separator under the panel.
    for (unsigned id : {286u, 287u, 289u, 288u, 290u}) Solid(id, 6, 6, kPanel);
    for (unsigned id : {284u, 283u, 285u}) Solid(id, 6, 6, kFrameLine);
    KitArtBitmap(383, 137, 83, [](ArtCanvas& c) {
        c.VerticalGradient(0, 0, 137, 83, kPanelFace, kWhite);
        c.FrameRect(0, 0, 137, 83, kFrameLine);
    });
    for (unsigned id : {300u, 301u, 299u}) Solid(id, 4, 3, kDeep);
    Solid(814, 15, 4, kDeep);

    // The seven transport buttons.
    IconSet({475, 476, 478, 477}, 54, 26, Glyph::Play);
    IconSet({479, 480, 482, 481}, 37, 26, Glyph::Pause);
    IconSet({483, 484, 486, 485}, 36, 26, Glyph::Stop);
    IconSet({487, 488, 490, 489}, 64, 25, Glyph::FastForward);
    IconSet({491, 492, 494, 493}, 64, 25, Glyph::Rewind);
    IconSet({495, 496, 498, 497}, 64, 25, Glyph::StepForward);
    IconSet({499, 500, 502, 501}, 64, 25, Glyph::StepReverse);

    // The stop buttons of the captures: a nine-part face with a red rim.
    const std::array<std::array<UINT, 9>, 4> stop = {{{10067, 10066, 10068, 10069, 10071, 10070, 10064, 10063, 10065},
                                                      {10036, 10038, 10037, 10042, 10044, 10043, 10040, 10041, 10039},
                                                      {10049, 10048, 10050, 10051, 10053, 10052, 10046, 10045, 10047},
                                                      {10058, 10057, 10059, 10060, 10062, 10061, 10055, 10054, 10056}}};
    for (int face = 0; face < 4; ++face)
        KitArtSlices(stop[static_cast<std::size_t>(face)], 16, 16, 6, 6, [face](ArtCanvas& c) {
            ButtonFace(c, kFaces[face]);
            c.FrameRect(1, 1, 15, 15, face == 1 ? kGrey : RGB(200, 48, 48));
        });

    // Connection and cassette lamps.
    KitArtBitmap(531, 12, 8, [](ArtCanvas& c) { c.FillEllipse(2, 0, 10, 8, kLamp); });
    KitArtBitmap(532, 12, 8, [](ArtCanvas& c) { c.FillEllipse(2, 0, 10, 8, kOff); });
    KitArtBitmap(533, 12, 8, [](ArtCanvas& c) {
        c.FrameRect(0, 0, 12, 8, kLamp);
        c.FillRect(3, 3, 9, 5, kLamp);
    });
    KitArtBitmap(534, 12, 8, [](ArtCanvas& c) { c.FrameRect(0, 0, 12, 8, kOff); });

    // Transport states: play, pause, record, record-pause, rewind, fast
    // forward, the four fast and slow runs, and none.
    StatePicture(535, static_cast<int>(Glyph::Play));
    StatePicture(536, static_cast<int>(Glyph::Pause));
    KitArtBitmap(538, 105, 19, [](ArtCanvas& c) {
        c.Fill(kStateBack);
        c.FillEllipse(46, 4, 58, 16, RGB(220, 60, 60));
    });
    KitArtBitmap(539, 105, 19, [](ArtCanvas& c) {
        c.Fill(kStateBack);
        c.FillEllipse(38, 4, 50, 16, RGB(220, 60, 60));
        c.FillRect(56, 4, 59, 16, kStateInk);
        c.FillRect(62, 4, 65, 16, kStateInk);
    });
    StatePicture(540, static_cast<int>(Glyph::Rewind));
    StatePicture(541, static_cast<int>(Glyph::FastForward));
    StatePicture(542, static_cast<int>(Glyph::FastForward));
    StatePicture(543, static_cast<int>(Glyph::StepForward));
    StatePicture(544, static_cast<int>(Glyph::Rewind));
    StatePicture(545, static_cast<int>(Glyph::StepReverse));
    StatePicture(546, -1);

    // Under the capture captions: the camcorder's with a recording lamp in
    // its left margin, the analog input's plain.
    KitArtBitmap(830, 105, 19, [](ArtCanvas& c) {
        c.Fill(kPanelFace);
        c.FrameRect(0, 0, 105, 19, kFrameLine);
        c.FillEllipse(4, 5, 13, 14, RGB(220, 60, 60));
    });
    KitArtBitmap(831, 105, 19, [](ArtCanvas& c) {
        c.Fill(kPanelFace);
        c.FrameRect(0, 0, 105, 19, kFrameLine);
    });
}
