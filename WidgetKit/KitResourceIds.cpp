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
    ids.progressLeftCap = 807;
    ids.progressRightCap = 808;
    ids.progressEmpty = 806;
    ids.progressRunning = 805;
    ids.progressStopped = 810;
    ids.progressCompleted = 809;
    ids.checkBox = {189, 191, 190, 188, 794, 793};
    ids.checkBoxAlternate = {726, 725, 727, 728, 726, 727};
    ids.radioButton = {917, 916, 918, 915, 920, 919};
    ids.radioButtonAlternate = {252, 251, 253, 254, 796, 795};
    ids.spinNormal = {867, 866, 860, 864, 863, 865, 861, 868, 862};
    ids.spinPressed = {849, 848, 842, 846, 845, 847, 843, 850, 844};
    ids.spinHot = {858, 857, 851, 855, 854, 856, 852, 859, 853};
    ids.spinDisabled = ids.spinNormal;
    ids.spinUpGlyph = {869, 871, 870, 869};
    ids.spinDownGlyph = {872, 874, 873, 872};
    ids.editFrame = ids.frame;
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
    KIT_ID(Bitmap, progressLeftCap);
    KIT_ID(Bitmap, progressRightCap);
    KIT_ID(Bitmap, progressEmpty);
    KIT_ID(Bitmap, progressRunning);
    KIT_ID(Bitmap, progressStopped);
    KIT_ID(Bitmap, progressCompleted);
    KIT_ID(Bitmap, checkBox);
    KIT_ID(Bitmap, checkBoxAlternate);
    KIT_ID(Bitmap, radioButton);
    KIT_ID(Bitmap, radioButtonAlternate);
    KIT_ID(Bitmap, spinNormal);
    KIT_ID(Bitmap, spinPressed);
    KIT_ID(Bitmap, spinHot);
    KIT_ID(Bitmap, spinDisabled);
    KIT_ID(Bitmap, spinUpGlyph);
    KIT_ID(Bitmap, spinDownGlyph);
    KIT_ID(Bitmap, editFrame);
}

const KitResourceIds& KitIds() { return Installed(); }

void InstallKitResourceIds(const KitResourceIds& ids) { Installed() = ids; }

const KitResourceIds& EditingKitResourceIds()
{
    static const KitResourceIds ids = MakeEditingIds();
    return ids;
}
