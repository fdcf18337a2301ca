// discaro-kit-art: draws the kit's pictures into a bundle fragment, or the
// probe bundle of the tests.
//   discaro-kit-art --art DIR                 DIR/kit-art.txt and DIR/art-ID.bmp, and
//                                             DIR/kit-art-automatic.txt: the same
//                                             pictures under the automatic-mode
//                                             program's ids
//   discaro-kit-art --probe DIR [FRAGMENT...] DIR/kit-probe.txt (module kit-probe:
//                                             a probe bitmap for every bitmap id of
//                                             both programs' kit tables, and
//                                             an include line per fragment) and
//                                             DIR/probe-ID.bmp
#include "KitArt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Base/ProgramUsage.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

struct ArtEntry {
    int width, height;
    std::function<void(ArtCanvas&)> draw;
    std::string area;
};

struct Registry {
    std::vector<std::pair<const char*, void (*)()>> areas;
    std::map<unsigned, ArtEntry> art;
    std::map<unsigned, SIZE> probeSizes;
    std::string currentArea;
    std::vector<std::string> faults;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

COLORREF Channel(COLORREF c, int shift) { return (c >> shift) & 0xFF; }

} // namespace

ArtCanvas::ArtCanvas(int width, int height, COLORREF fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, fill)
{
}

void ArtCanvas::Set(int x, int y, COLORREF colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

COLORREF ArtCanvas::Get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void ArtCanvas::FillRect(int left, int top, int right, int bottom, COLORREF colour)
{
    for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width_); ++x)
            pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

void ArtCanvas::FrameRect(int left, int top, int right, int bottom, COLORREF colour)
{
    if (right <= left || bottom <= top) return;
    HLine(left, right, top, colour);
    HLine(left, right, bottom - 1, colour);
    VLine(left, top, bottom, colour);
    VLine(right - 1, top, bottom, colour);
}

COLORREF ArtCanvas::Mix(COLORREF a, COLORREF b, int amount)
{
    auto mix = [&](int shift) {
        return static_cast<COLORREF>((Channel(a, shift) * (255 - amount) + Channel(b, shift) * amount + 127) / 255);
    };
    return mix(0) | mix(8) << 8 | mix(16) << 16;
}

void ArtCanvas::VerticalGradient(int left, int top, int right, int bottom, COLORREF from, COLORREF to)
{
    const int span = std::max(bottom - top - 1, 1);
    for (int y = top; y < bottom; ++y) HLine(left, right, y, Mix(from, to, (y - top) * 255 / span));
}

void ArtCanvas::HorizontalGradient(int left, int top, int right, int bottom, COLORREF from, COLORREF to)
{
    const int span = std::max(right - left - 1, 1);
    for (int x = left; x < right; ++x) VLine(x, top, bottom, Mix(from, to, (x - left) * 255 / span));
}

namespace {

// Whether the pixel's centre lies inside the ellipse of the rectangle.
bool InEllipse(int x, int y, int left, int top, int right, int bottom)
{
    const double a = (right - left) / 2.0, b = (bottom - top) / 2.0;
    if (a <= 0 || b <= 0) return false;
    const double dx = (x + 0.5 - left - a) / a, dy = (y + 0.5 - top - b) / b;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

void ArtCanvas::FillEllipse(int left, int top, int right, int bottom, COLORREF colour)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (InEllipse(x, y, left, top, right, bottom)) Set(x, y, colour);
}

void ArtCanvas::FrameEllipse(int left, int top, int right, int bottom, COLORREF colour)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (!InEllipse(x, y, left, top, right, bottom)) continue;
            if (!InEllipse(x - 1, y, left, top, right, bottom) || !InEllipse(x + 1, y, left, top, right, bottom) ||
                !InEllipse(x, y - 1, left, top, right, bottom) || !InEllipse(x, y + 1, left, top, right, bottom))
                Set(x, y, colour);
        }
}

void ArtCanvas::Pattern(int left, int top, const std::vector<std::string>& rows,
                        const std::function<COLORREF(char)>& palette)
{
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] != ' ') Set(left + static_cast<int>(c), top + static_cast<int>(r), palette(rows[r][c]));
}

ArtCanvas ArtCanvas::Cut(int left, int top, int right, int bottom) const
{
    ArtCanvas part(right - left, bottom - top);
    for (int y = 0; y < part.height_; ++y)
        for (int x = 0; x < part.width_; ++x) part.Set(x, y, Get(left + x, top + y));
    return part;
}

std::string ArtCanvas::ToBmp() const
{
    const std::size_t stride = (static_cast<std::size_t>(width_) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::size_t imageSize = stride * height_;
    std::string out(54 + imageSize, '\0');
    auto put16 = [&](std::size_t at, unsigned v) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::size_t at, unsigned v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<unsigned>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<unsigned>(width_));
    put32(22, static_cast<unsigned>(height_));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<unsigned>(imageSize));
    for (int y = 0; y < height_; ++y) {
        const std::size_t row = 54 + stride * static_cast<std::size_t>(height_ - 1 - y);
        for (int x = 0; x < width_; ++x) {
            const COLORREF c = Get(x, y);
            out[row + x * 3] = static_cast<char>(Channel(c, 16));
            out[row + x * 3 + 1] = static_cast<char>(Channel(c, 8));
            out[row + x * 3 + 2] = static_cast<char>(Channel(c, 0));
        }
    }
    return out;
}

void KitArtBitmap(unsigned id, int width, int height, std::function<void(ArtCanvas&)> draw)
{
    Registry& r = TheRegistry();
    const auto known = r.art.find(id);
    if (known != r.art.end()) {
        r.faults.push_back("bitmap " + std::to_string(id) + " drawn by " + known->second.area + " and " +
                           r.currentArea);
        return;
    }
    if (width <= 0 || height <= 0) {
        r.faults.push_back("bitmap " + std::to_string(id) + " of " + r.currentArea + " has no pixels");
        return;
    }
    r.art.emplace(id, ArtEntry{width, height, std::move(draw), r.currentArea});
}

void KitArtSlices(const std::array<UINT, 9>& ids, int width, int height, int cornerWidth, int cornerHeight,
                  std::function<void(ArtCanvas&)> draw)
{
    // A set repeating one already drawn (a disabled set with the normal
    // ids) is that set.
    if (TheRegistry().art.count(ids[0])) {
        bool same = true;
        for (UINT id : ids) same = same && TheRegistry().art.count(id);
        if (same) return;
    }
    auto picture = std::make_shared<ArtCanvas>(width, height);
    draw(*picture);
    const int xs[4] = {0, cornerWidth, width - cornerWidth, width};
    const int ys[4] = {0, cornerHeight, height - cornerHeight, height};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int l = xs[column], t = ys[row], r = xs[column + 1], b = ys[row + 1];
            KitArtBitmap(ids[row * 3 + column], r - l, b - t,
                         [picture, l, t, r, b](ArtCanvas& c) { c = picture->Cut(l, t, r, b); });
        }
}

void KitProbeSize(unsigned id, int width, int height) { TheRegistry().probeSizes[id] = SIZE{width, height}; }

KitArtArea::KitArtArea(const char* name, void (*add)()) { TheRegistry().areas.emplace_back(name, add); }

namespace {

// Writes the file when its bytes differ (so the BMPs that stayed the same
// keep their times); the fragment itself is always written.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes, bool always)
{
    if (!always) {
        std::ifstream old(path, std::ios::binary);
        std::ostringstream text;
        if (old) {
            text << old.rdbuf();
            if (text.str() == bytes) return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) std::fprintf(stderr, "discaro-kit-art: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// The automatic-mode program's library holds the kit's pictures under its
// own ids: each id of its table that differs from the editing program's
// names the editing id's picture. Its caption tiles and settings-sheet tabs
// are its own art, not the kit's; an editing picture whose id the automatic table takes for
// another piece gives way.
int DrawAutomaticFragment(const std::filesystem::path& dir)
{
    const Registry& r = TheRegistry();
    std::vector<UINT> editing;
    EditingKitResourceIds().ForEachId([&](KitIdKind, UINT id, const char*) { editing.push_back(id & 0xFFFF); });
    std::map<unsigned, unsigned> aliases; // automatic id -> editing id
    std::size_t at = 0;
    bool failed = false;
    AutomaticKitResourceIds().ForEachId([&](KitIdKind kind, UINT id, const char* name) {
        const UINT from = editing[at++];
        const std::string field = name;
        if (kind != KitIdKind::Bitmap || id == from || field.rfind("caption", 0) == 0 ||
            field.rfind("sheetTab", 0) == 0)
            return;
        if (!r.art.count(from)) {
            std::fprintf(stderr, "discaro-kit-art: %s (%u) has no picture %u to take\n", name, id, from);
            failed = true;
            return;
        }
        const auto [known, added] = aliases.emplace(id & 0xFFFF, from);
        if (!added && known->second != from) {
            std::fprintf(stderr, "discaro-kit-art: %u names both %u and %u\n", id, known->second, from);
            failed = true;
        }
    });
    if (failed) return 1;
    std::ostringstream fragment;
    fragment << "# The widget kit's pictures under the automatic-mode program's ids, "
                "drawn by discaro-kit-art; do not edit.\n";
    for (const auto& entry : r.art)
        if (!aliases.count(entry.first)) fragment << "bitmap " << entry.first << " art-" << entry.first << ".bmp\n";
    for (const auto& [id, from] : aliases) fragment << "bitmap " << id << " art-" << from << ".bmp\n";
    return WriteFile(dir / "kit-art-automatic.txt", fragment.str(), true) ? 0 : 1;
}

int DrawArt(const std::filesystem::path& dir)
{
    Registry& r = TheRegistry();
    std::ostringstream fragment;
    fragment << "# The widget kit's pictures, drawn by discaro-kit-art; do not edit.\n";
    for (const auto& [id, entry] : r.art) {
        ArtCanvas canvas(entry.width, entry.height);
        entry.draw(canvas);
        if (canvas.Width() <= 0 || canvas.Height() <= 0) {
            std::fprintf(stderr, "discaro-kit-art: bitmap %u of %s has no pixels\n", id, entry.area.c_str());
            return 1;
        }
        const std::string name = "art-" + std::to_string(id) + ".bmp";
        if (!WriteFile(dir / name, canvas.ToBmp(), false)) return 1;
        fragment << "bitmap " << id << " " << name << "\n";
    }
    if (!WriteFile(dir / "kit-art.txt", fragment.str(), true)) return 1;
    return DrawAutomaticFragment(dir);
}

int DrawProbe(const std::filesystem::path& dir, const std::vector<std::string>& fragments)
{
    Registry& r = TheRegistry();
    std::set<unsigned> ids;
    for (const KitResourceIds* table : {&EditingKitResourceIds(), &AutomaticKitResourceIds()})
        table->ForEachId([&](KitIdKind kind, UINT id, const char*) {
            if (kind == KitIdKind::Bitmap && id != 0) ids.insert(id & 0xFFFF);
        });
    std::ostringstream bundle;
    bundle << "# The tests' probe bundle, drawn by discaro-kit-art; do not edit.\nmodule kit-probe\n";
    for (unsigned id : ids) {
        const auto sized = r.probeSizes.find(id);
        const SIZE size = sized == r.probeSizes.end() ? SIZE{4, 4} : sized->second;
        const ArtCanvas canvas(size.cx, size.cy, KitProbeColour(id));
        const std::string name = "probe-" + std::to_string(id) + ".bmp";
        if (!WriteFile(dir / name, canvas.ToBmp(), false)) return 1;
        bundle << "bitmap " << id << " " << name << "\n";
    }
    for (const std::string& fragment : fragments)
        bundle << "include " << std::filesystem::path(fragment).filename().string() << "\n";
    return WriteFile(dir / "kit-probe.txt", bundle.str(), true) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-kit-art (--art DIR | --probe DIR [FRAGMENT...])\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3 || Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--art", "--probe"}) ||
        (std::strcmp(argv[1], "--art") != 0 && std::strcmp(argv[1], "--probe") != 0) ||
        (std::strcmp(argv[1], "--art") == 0 && argc != 3))
        return Discaro::ProgramUsage::Wrong(kUsage);
    Registry& r = TheRegistry();
    std::sort(r.areas.begin(), r.areas.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    for (const auto& [name, add] : r.areas) {
        r.currentArea = name;
        add();
    }
    for (const std::string& fault : r.faults) std::fprintf(stderr, "discaro-kit-art: %s\n", fault.c_str());
    if (!r.faults.empty()) return 1;
    const std::filesystem::path dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (std::strcmp(argv[1], "--art") == 0) return DrawArt(dir);
    return DrawProbe(dir, std::vector<std::string>(argv + 3, argv + argc));
}
