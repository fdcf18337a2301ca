#include "KitResourceIds.h"

#include <string>

namespace {

using IdFn = std::function<void(KitIdKind, UINT, const char*)>;

void Visit(const IdFn& fn, KitIdKind kind, const char* name, UINT id) { fn(kind, id, name); }

template <std::size_t N>
void Visit(const IdFn& fn, KitIdKind kind, const char* name, const std::array<UINT, N>& ids)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::string item = std::string(name) + "[" + std::to_string(i) + "]";
        fn(kind, ids[i], item.c_str());
    }
}

#define KIT_ID(kind, field) Visit(fn, KitIdKind::kind, #field, field)

KitResourceIds& Installed()
{
    static KitResourceIds ids = EditingKitResourceIds();
    return ids;
}

KitResourceIds MakeEditingIds()
{
    KitResourceIds ids;
    // Painters and the skinned standard controls.
    ids.arrowNormal = {373, 372, 366, 370, 369, 371, 367, 374, 368};
    ids.arrowPressed = {325, 324, 326, 322, 320, 323, 321, 328, 327};
    ids.arrowHot = {364, 363, 357, 361, 360, 362, 358, 365, 359};
    ids.arrowDisabled = ids.arrowNormal;
    ids.glyphLeft = 308;
    ids.glyphRight = 313;
    ids.glyphUp = 319;
    ids.glyphDown = 316;
    ids.frame = {234, 233, 235, 231, 146, 232, 229, 228, 230};
    ids.thumbNormal = {355, 354, 348, 352, 351, 353, 349, 356, 350};
    ids.thumbPressed = {337, 336, 330, 334, 333, 335, 331, 338, 332};
    ids.thumbHot = {346, 345, 339, 343, 342, 344, 340, 347, 341};
    ids.thumbDisabled = ids.thumbNormal;
    ids.track = 329;
    return ids;
}

} // namespace

void KitResourceIds::ForEachId(const IdFn& fn) const
{
    // Painters and the skinned standard controls.
    KIT_ID(Bitmap, arrowNormal);
    KIT_ID(Bitmap, arrowPressed);
    KIT_ID(Bitmap, arrowHot);
    KIT_ID(Bitmap, arrowDisabled);
    KIT_ID(Bitmap, glyphLeft);
    KIT_ID(Bitmap, glyphRight);
    KIT_ID(Bitmap, glyphUp);
    KIT_ID(Bitmap, glyphDown);
    KIT_ID(Bitmap, frame);
    KIT_ID(Bitmap, thumbNormal);
    KIT_ID(Bitmap, thumbPressed);
    KIT_ID(Bitmap, thumbHot);
    KIT_ID(Bitmap, thumbDisabled);
    KIT_ID(Bitmap, track);
}

const KitResourceIds& KitIds() { return Installed(); }

void InstallKitResourceIds(const KitResourceIds& ids) { Installed() = ids; }

const KitResourceIds& EditingKitResourceIds()
{
    static const KitResourceIds ids = MakeEditingIds();
    return ids;
}
