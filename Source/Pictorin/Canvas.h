#pragma once
// The canvas behind ILCanvas: its scaling base, its dirty rectangle and its
// observer. Private to the library.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "ILCanvas.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class ILGlyphEffectText;
class ILGlyphPicture;
class ILGlyphStillList;
class ILGlyphVideo;

class BaseCanvas {
public:
    virtual ~BaseCanvas() = default;
    // x' = MulDiv(x, pixel width, DVD width), likewise y.
    virtual void DvdToPixel(POINT* points, int count);
    virtual void PixelToDvd(POINT* points, int count);
    int DvdWidthToPixel(int width) const;
    int DvdHeightToPixel(int height) const;
    int GetDvdWidth() const { return m_dvdWidth; }
    int GetDvdHeight() const { return m_dvdHeight; }

protected:
    int m_dvdWidth = 1;
    int m_dvdHeight = 1;
    int m_pixelWidth = 1;
    int m_pixelHeight = 1;
};

class Canvas;

class CanvasObserver : public SKObserver {
public:
    explicit CanvasObserver(Canvas& canvas) : m_canvas(canvas) { }
    void update(SKObservable* source, void* argument) override;

private:
    Canvas& m_canvas;
};

class Canvas : public ILCanvas, public BaseCanvas {
public:
    static constexpr COLORREF kBackground = 13156028;
    Canvas();
    ~Canvas() override;

    bool Create(int dvdWidth, int dvdHeight, float scaleX, float scaleY, int pixelWidth, int pixelHeight,
                int bitsPerPixel) override;
    SKObserver* GetObserver() override { return m_observer; }
    void Release() override;
    TImage* GetImage() override { return m_image; }
    void Invalidate(const RECT* rect) override;
    void Paint(HDC dc) override;
    void SetRootGlyph(ILGlyphComposite* root) override;
    ILGlyph* GetRootGlyph() override;
    int Draw() override;
    bool GetNextDirtyRect(RECT* rect) override;
    int DrawSnapShot(int time) override;
    int DrawSnapShotByFrame(int frame) override;
    void CopyBits(void* destination) override;
    LFile* SaveImage(const LString& path) override;

    COLORREF SetBackgroundColor(COLORREF colour);
    // Places the stills of a list in rows of cells over the DVD page.
    void LayoutStillList(ILGlyphStillList* list);

    // A picture as the frames of one root show it, stretched to its box once:
    // a moving menu's pictures are the same in every one of its frames.
    struct KeptPicture {
        ILGlyphPicture* glyph = nullptr;
        int width = 0, height = 0;
        std::unique_ptr<TImage> drawn;
    };
    // The kept picture of the glyph at that size (one without a picture yet
    // when it is the first frame's), or nullptr outside the frame passes. A
    // new root, or another pass, lets the kept pictures go.
    KeptPicture* KeptPictureOf(ILGlyphPicture* glyph, int width, int height);

    // A frame of a video as the frames of one root show it: a moving menu's
    // buttons loop their clips, so each clip frame comes again in later menu
    // frames, and decoding it again would make the same picture. Kept only in
    // the frame passes, up to kKeptSnapshotBytes of pictures (those past it
    // are made afresh each time); a new root, or another pass, lets them go.
    static constexpr std::size_t kKeptSnapshotBytes = 64u << 20;
    // The kept snapshot of the video's frame at that size, or nullptr.
    TImage* KeptSnapshotOf(ILGlyphVideo* video, long long frame, int width, int height) const;
    // Keeps a snapshot just made for the frames after this one; false (the
    // snapshot stays the caller's) outside the frame passes or once the
    // kept pictures reach their bound.
    bool KeepSnapshot(ILGlyphVideo* video, long long frame, int width, int height, std::unique_ptr<TImage>& snapshot);

    // A text as the first of the frames of one root painted it: the back's
    // pixels that painting read and wrote (touched), before and after. A
    // later frame whose pixels there are those of before takes the after
    // pixels, which painting again would make the same (a moving menu's
    // captions mostly lie over pictures that stay). Bytes rows from the top.
    struct KeptText {
        ILGlyphEffectText* glyph = nullptr;
        RECT dirty{}, reach{};
        bool taken = false, painted = false;
        RECT touched{};
        std::vector<BYTE> before, after;
    };
    // The kept text of the glyph for that dirty rectangle and reach (one
    // without pixels yet when none is kept), or nullptr outside the frame
    // passes and once the kept texts reach kKeptTextBytes.
    static constexpr std::size_t kKeptTextBytes = 16u << 20;
    KeptText* KeptTextOf(ILGlyphEffectText* glyph, const RECT& dirty, const RECT& reach);

private:
    enum class Pass { Editor, Time, Frame };
    bool Resize(int width, int height, int bits);
    int DrawLoop(Pass pass, int value);

    TImage* m_image = nullptr;
    HBRUSH m_background = nullptr;
    COLORREF m_backgroundColour = 0;
    std::deque<RECT> m_dirty;
    CanvasObserver* m_observer = nullptr;
    ILGlyphComposite* m_root = nullptr;
    bool m_framePass = false;
    std::vector<KeptPicture> m_kept;
    using SnapshotKey = std::tuple<ILGlyphVideo*, long long, int, int>;
    std::map<SnapshotKey, std::unique_ptr<TImage>> m_keptSnapshots;
    std::size_t m_keptSnapshotBytes = 0;
    std::vector<KeptText> m_keptTexts;
    std::size_t m_keptTextBytes = 0;
    void forgetKept();
};

} // namespace Varnis
