// The painter's arrow buttons: every kind (4 draws nothing) in every state.
#include "KitGallery.h"
#include "WidgetKit/WidgetPainter.h"

KIT_GALLERY_AREA(Painters)
{
    const char* states[] = {"normal", "pressed", "hot"};
    for (int kind = 0; kind <= 4; ++kind)
        for (int state = 0; state < 3; ++state) {
            // One entry is enough for the kind without a drawing: 4 kinds x 3 states + 1 = 13
            // entries.
            if (kind == 4 && state > 0) continue;
            KitGalleryPainter("arrow-" + std::to_string(kind) + "-" + states[state], 24, 24, "painters",
                              [kind, state](CDC& dc, const CRect& rect) {
                                  // Kind and state are captured by value, since the loops have
                                  // ended long before the first paint.
                                  VarnisWidgetPainter painter;
                                  painter.DrawArrowButton(&dc, rect, kind, false, state == 1, state == 2);
                              });
        }
}
