#pragma once
// Every rectangle of the automatic screen, for its normal layout and for
// the compact one of small screens (the "c1" switch). The screen chooses a
// builder once; the visitors place the parts by it and the screen and its
// control panel paint by it.
#include "Base/WinTypes.h"

namespace Varnis {

// The screen's parts, in its client coordinates.
struct QuickoraViewRects {
    RECT title1;
    RECT title2;
    RECT controlPanel;
    RECT discErrorHost;
    RECT camcorderErrorHost;
};

// The control panel's controls, in its client coordinates, in the order
// of these ids.
inline constexpr UINT kQuickoraPanelRectIds[12] = {10008, 10000, 10009, 10032, 10033, 10001,
                                                   10002, 10003, 10004, 10005, 10006, 10007};
inline constexpr UINT kQuickoraSourceRectIds[13] = {10054, 10055, 10052, 10051, 10053, 10056, 10050,
                                                    10049, 10058, 10057, 10059, 10060, 10061};

// What the control panel paints itself.
struct QuickoraPanelPaintRects {
    RECT previewFrame;
    RECT titleBand;
    RECT separator;
    RECT bottomBar;
};

class AbstractQuickoraRectBuilder {
public:
    virtual ~AbstractQuickoraRectBuilder() = default;
    virtual void GetViewRects(QuickoraViewRects& rects) const = 0;
    virtual void GetPanelRects(RECT (&rects)[12]) const = 0;
    virtual void GetSourceRects(RECT (&rects)[13]) const = 0;
    // Between the control panel and the error panels.
    virtual void GetDividerRect(RECT& rect) const = 0;
    virtual void GetPanelPaintRects(QuickoraPanelPaintRects& rects) const = 0;
};

class QuickoraNormalRectBuilder final : public AbstractQuickoraRectBuilder {
public:
    void GetViewRects(QuickoraViewRects& rects) const override;
    void GetPanelRects(RECT (&rects)[12]) const override;
    void GetSourceRects(RECT (&rects)[13]) const override;
    void GetDividerRect(RECT& rect) const override;
    void GetPanelPaintRects(QuickoraPanelPaintRects& rects) const override;
};

class QuickoraC1RectBuilder final : public AbstractQuickoraRectBuilder {
public:
    void GetViewRects(QuickoraViewRects& rects) const override;
    void GetPanelRects(RECT (&rects)[12]) const override;
    void GetSourceRects(RECT (&rects)[13]) const override;
    void GetDividerRect(RECT& rect) const override;
    void GetPanelPaintRects(QuickoraPanelPaintRects& rects) const override;
};

} // namespace Varnis
