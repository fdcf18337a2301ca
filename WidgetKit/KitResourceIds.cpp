/*
 * Builds one id table per program and holds the installed table and profile that the kit draws
 * with. The editing table is written out in full; the automatic table starts as a copy of it and
 * overwrites what differs, so a change to an editing value reaches the automatic table too
 * wherever it isn't overwritten. Both tables and both profiles are built on first use and then
 * stay constant, while the installed pair are separate copies that installing overwrites.
 * Installing has to come before kit objects are created, since those take their ids when made.
 */
#include "KitResourceIds.h"

#include <string>

namespace {

using IdFn = std::function<void(KitIdKind, UINT, const char*)>;

// Chosen for a plain UINT field; the name goes through without an index.
void Visit(const IdFn& fn, KitIdKind kind, const char* name, UINT id) { fn(kind, id, name); }

// Chosen for a std::array field of any length; the name gets a zero-based index, so the third
// sheetTab id arrives as sheetTab[2].
template <std::size_t N>
void Visit(const IdFn& fn, KitIdKind kind, const char* name, const std::array<UINT, N>& ids)
{
    for (std::size_t i = 0; i < N; ++i) {
        // The text lives only for this one call, so a callback that keeps the name must copy the
        // characters, not the pointer.
        const std::string item = std::string(name) + "[" + std::to_string(i) + "]";
        fn(kind, ids[i], item.c_str());
    }
}

// Needs a callback called fn in scope. The field's spelling becomes the reported name, so renaming
// a field changes what callbacks see, and the field's type picks the Visit overload.
#define KIT_ID(kind, field) Visit(fn, KitIdKind::kind, #field, field)

// A static inside a function is built at the first call, so the table is ready even for code that
// runs during static initialisation in another source file. It is a copy: installing never touches
// the constant editing table.
KitResourceIds& Installed()
{
    static KitResourceIds ids = EditingKitResourceIds();
    return ids;
}

// Numbers may repeat between kinds: 10004 and 10005 are bitmaps in rectButton and also the strings
// of the working captions, and 834 is both a bitmap and a dialog. An id therefore means something
// only together with the kind given in ForEachId. A field left out here stays zero.
KitResourceIds MakeEditingIds()
{
    KitResourceIds ids;
    // Painters and the skinned standard controls.
    ids.arrowNormal = {373, 372, 366, 370, 369, 371, 367, 374, 368};
    ids.arrowPressed = {325, 324, 326, 322, 320, 323, 321, 328, 327};
    ids.arrowHot = {364, 363, 357, 361, 360, 362, 358, 365, 359};
    // Copies the values as they are now, so it must come after arrowNormal is filled, and a later
    // change to one set doesn't reach the other. The same holds for thumbDisabled, spinDisabled
    // and editFrame.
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
    // The disabled states 4 and 5 reuse the marks of states 0 and 2, here 726 and 727.
    ids.checkBoxAlternate = {726, 725, 727, 728, 726, 727};
    ids.radioButton = {917, 916, 918, 915, 920, 919};
    ids.radioButtonAlternate = {252, 251, 253, 254, 796, 795};
    ids.spinNormal = {867, 866, 860, 864, 863, 865, 861, 868, 862};
    ids.spinPressed = {849, 848, 842, 846, 845, 847, 843, 850, 844};
    ids.spinHot = {858, 857, 851, 855, 854, 856, 852, 859, 853};
    ids.spinDisabled = ids.spinNormal;
    // The fourth glyph, for disabled, is the normal one again; spinDownGlyph does the same.
    ids.spinUpGlyph = {869, 871, 870, 869};
    ids.spinDownGlyph = {872, 874, 873, 872};
    ids.editFrame = ids.frame;
    // Hover, recessed, colour and step buttons, captions, header, list, tree.
    ids.rectButton = {307, 278, 255, 173, 172, 174, 276, 269, 277, 259, 258, 260,   10002, 171, 175,   256, 275, 257,
                      265, 264, 266, 167, 10003, 10004, 262, 261, 263, 273, 272, 274, 170, 10005, 164, 270, 267, 271};
    // Nine ids per state: normal starts at index 0 (419), disabled at 9 (392), pressed at 18 (401)
    // and hover at 27 (410). The button classes reach the sets by these offsets, so the order is
    // fixed.
    ids.roundButton = {419, 418, 411, 416, 415, 417, 413, 412, 414, 392, 391, 384, 389, 388, 390, 386, 385, 387,
                       401, 400, 393, 398, 397, 399, 395, 394, 396, 410, 409, 402, 407, 406, 408, 404, 403, 405};
    ids.defaultButton = {10030, 10029, 10031, 186, 185, 187, 10027, 10026, 10028, 10012, 10011, 10013,
                         177,   176,   178,   10009, 10008, 10010, 10018, 10017, 10019, 180, 179, 181,
                         10015, 10014, 10016, 10024, 10023, 10025, 183, 182, 184, 10021, 10020, 10022};
    // Top and top-right share one bitmap, as do centre and right, and bottom and bottom-right.
    ids.kubomiRecessedStyle = {242, 241, 241, 239, 248, 248, 469, 468, 468};
    // Differs from the style set only in its top row.
    ids.kubomiRecessedPlain = {472, 471, 471, 239, 248, 248, 469, 468, 468};
    ids.kubomiGlyphs = {881, 884, 882, 883, 880};
    ids.kubomiFontRecessed = {779, 778, 770, 774, 780, 776, 774, 780, 776};
    ids.naviHighlight = {548, 547, 549};
    ids.naviUpper = {555, 551, 556, 553, 552, 554, 561, 557, 550, 559, 558, 560};
    ids.naviLower = {566, 562, 567, 564, 563, 565, 572, 568, 573, 570, 569, 571};
    // The ids run without a gap in the order of the three indexes, so a position is button times
    // 8, plus 4 if inactive, plus the state. Minimize, inactive, hover is 16 + 4 + 2 = 22, which
    // gives 1354.
    for (UINT i = 0; i < 32; ++i) ids.captionButtons[i] = 1332 + i;
    ids.captionActive = 10001;
    ids.captionInactive = 10000;
    ids.listPictures = {10073, 130, 10075, 10077, 10076, 953, 954, 955};
    ids.treePictures = {135, 134, 133, 136, 137, 131, 10074};
    ids.treeFontFace = 9002;
    ids.treeFontSize = 9003;
    ids.listFontFace = 9004;
    ids.listFirstFontSize = 9005;
    ids.listColumnTitles = {9006, 9007, 9008, 9009};
    ids.listColumnWidths = {9010, 9011, 9012, 9013};
    ids.listHeaderFontFace = 9015;
    ids.listHeaderPaintSize = 9016;
    ids.listHeaderWindowSize = 9017;
    ids.listDurationPattern = 9018;
    ids.listSizeFormat = 9019;
    ids.listOtherFontSize = 9024;
    // Dialogs.
    ids.okBoxTemplate = 792;
    ids.okCancelBoxTemplate = 822;
    ids.yesNoBoxTemplate = 730;
    ids.yesNoCancelBoxTemplate = 878;
    ids.cancelBoxTemplate = 931;
    ids.checkBoxTemplate = 729;
    ids.okCheckBoxTemplate = 834;
    ids.importDuplicateTemplate = 914;
    ids.textInputTemplate = 781;
    ids.workFinishTemplate = 798;
    ids.okCancelOkCaption = 10011;
    // Task-list panels, step-guide bar, indicators, colour palette.
    ids.taskExecutableButton = {834, 835, 837, 836};
    ids.taskHelpButton = {838, 839, 841, 840};
    ids.taskFrameStyle1 = {747, 740, 741, 745, 746, 742, 748, 744, 743};
    ids.taskFrameStyle2 = {738, 731, 732, 736, 737, 733, 739, 735, 734};
    ids.taskFrameStyle3 = {215, 208, 209, 213, 214, 214, 216, 212, 211};
    ids.taskTemplateDialog = 142;
    ids.stepGuideTemplate = 103;
    ids.stepSeparator = 574;
    ids.stepMenuIcon = {582, 579, 580, 581};
    ids.stepHelpIcon = {578, 575, 576, 577};
    for (UINT i = 0; i < 11; ++i) ids.hddIndicator[i] = 431 + i;
    // Two runs joined: indexes 0 to 10 give 420 to 430, and 11 to 20 give 921 to 930. The first
    // run can't simply go on, because 431 begins hddIndicator.
    for (UINT i = 0; i < 21; ++i) ids.dvdIndicator[i] = i <= 10 ? 420 + i : 910 + i;
    ids.viewTitleIcon = 466;
    ids.workingAnimation = {804, 800, 801, 802, 803, 799};
    ids.workingLeftCaption = 10004;
    ids.workingRightCaption = 10005;
    // 50005 is skipped, so a counting loop can't fill this set.
    ids.paletteNames = {50000, 50001, 50002, 50003, 50004, 50006, 50007};
    // The yes/no box with "do not show again".
    ids.yesNoCheckBoxTemplate = 835;
    // The settings sheet.
    ids.sheetTemplate = 932;
    ids.sheetTab = {942, 943, 941};
    return ids;
}

// The painters' ids renumbered: 146 -> 1009, 228-235 -> +863, 308-374 -> +858.
UINT AutomaticPainterId(UINT id)
{
    // This id, the centre piece of the frame, lies outside both ranges and has a target of its
    // own.
    if (id == 146) return 1009;
    if (id >= 228 && id <= 235) return id + 863;
    if (id >= 308 && id <= 374) return id + 858;
    // An id outside the ranges passes unchanged. No result falls back inside them (235 becomes
    // 1098, 308 becomes 1166), so renumbering twice gives the same ids.
    return id;
}

template <std::size_t N>
void Renumber(std::array<UINT, N>& ids)
{
    for (UINT& id : ids) id = AutomaticPainterId(id);
}

KitResourceIds MakeAutomaticIds()
{
    // Whatever isn't assigned below, such as the spin button sets and the dialog templates, keeps
    // its editing id. A newly added field therefore gets the editing value here without further
    // work.
    KitResourceIds ids = EditingKitResourceIds();
    // Painters, edit frame, scroll bars.
    for (auto* set : {&ids.arrowNormal, &ids.arrowPressed, &ids.arrowHot, &ids.arrowDisabled, &ids.frame,
                      &ids.thumbNormal, &ids.thumbPressed, &ids.thumbHot, &ids.thumbDisabled, &ids.editFrame})
        Renumber(*set);
    // Pointers let the loop change the fields in place. The disabled sets and editFrame had to be
    // listed above in their own right, since they hold copies rather than links to the sets they
    // came from.
    for (UINT* id : {&ids.glyphLeft, &ids.glyphRight, &ids.glyphUp, &ids.glyphDown, &ids.track})
        *id = AutomaticPainterId(*id);
    // Progress bar.
    ids.progressLeftCap = 1245;
    ids.progressRightCap = 1246;
    ids.progressEmpty = 1244;
    ids.progressRunning = 1243;
    ids.progressStopped = 1248;
    ids.progressCompleted = 1247;
    // Check boxes (normal, large) and radio buttons (flag off, on).
    ids.checkBox = {1052, 1054, 1053, 1051, 1249, 1250};
    // States 4 and 5 again repeat the marks of states 0 and 2.
    ids.checkBoxAlternate = {1295, 1294, 1296, 1297, 1295, 1296};
    ids.radioButton = {1366, 1365, 1367, 1364, 1369, 1368};
    ids.radioButtonAlternate = {1115, 1114, 1116, 1117, 1252, 1251};
    // Button faces: normal, disabled, pressed, hover.
    ids.defaultButton = {1163, 1162, 1164, 1049, 1048, 1050, 1160, 1159, 1161, 1145, 1144, 1146,
                         1040, 1039, 1041, 1142, 1141, 1143, 1151, 1150, 1152, 1043, 1042, 1044,
                         1148, 1147, 1149, 1157, 1156, 1158, 1046, 1045, 1047, 1154, 1153, 1155};
    ids.rectButton = {1165, 1140, 1118, 1036, 1035, 1037, 1138, 1131, 1139, 1122, 1121, 1123,
                      1028, 1034, 10038, 1119, 1137, 1120, 1128, 1127, 1129, 1030, 1029, 1031,
                      1125, 1124, 1126, 1135, 1134, 1136, 1033, 1032, 1027, 1132, 1130, 1133};
    ids.roundButton = {1288, 1287, 1281, 1285, 1284, 1286, 1282, 1289, 1283, 1260, 1259, 1253,
                       1257, 1256, 1258, 1254, 1261, 1255, 1280, 1268, 1262, 1266, 1265, 1267,
                       1263, 1270, 1264, 1278, 1277, 1271, 1275, 1274, 1276, 1272, 1279, 1273};
    // Caption tiles and the OK/Cancel box's OK caption.
    ids.captionActive = 1002;
    ids.captionInactive = 1001;
    ids.okCancelOkCaption = 40000;
    // Task-list frames: style 1, styles 0 and 2, style 3 (its right piece is
    // its centre).
    ids.taskFrameStyle1 = {1314, 1307, 1308, 1312, 1313, 1309, 1315, 1311, 1310};
    ids.taskFrameStyle2 = {1305, 1298, 1299, 1303, 1304, 1300, 1306, 1302, 1301};
    ids.taskFrameStyle3 = {1089, 1071, 1072, 1076, 1077, 1077, 1090, 1075, 1074};
    ids.viewTitleIcon = 1293;
    ids.sheetTab = {1374, 1375, 1373};
    return ids;
}

KitProfile& InstalledProfile()
{
    // Also a copy, made at first use, so both flags are false until another profile is installed.
    static KitProfile profile = EditingKitProfile();
    return profile;
}

} // namespace

// Ties each field to its kind, which the struct itself doesn't record. Nothing is filtered: an id
// shared by several fields is reported once for each place, and a zero id is reported too. An
// empty fn throws std::bad_function_call at the first field.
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
    // Hover, recessed, colour and step buttons, captions, header, list, tree.
    KIT_ID(Bitmap, rectButton);
    KIT_ID(Bitmap, roundButton);
    KIT_ID(Bitmap, defaultButton);
    KIT_ID(Bitmap, kubomiRecessedStyle);
    KIT_ID(Bitmap, kubomiRecessedPlain);
    KIT_ID(Bitmap, kubomiGlyphs);
    KIT_ID(Bitmap, kubomiFontRecessed);
    KIT_ID(Bitmap, naviHighlight);
    KIT_ID(Bitmap, naviUpper);
    KIT_ID(Bitmap, naviLower);
    KIT_ID(Bitmap, captionButtons);
    KIT_ID(Bitmap, captionActive);
    KIT_ID(Bitmap, captionInactive);
    KIT_ID(Bitmap, listPictures);
    KIT_ID(Bitmap, treePictures);
    KIT_ID(String, treeFontFace);
    KIT_ID(String, treeFontSize);
    KIT_ID(String, listFontFace);
    KIT_ID(String, listFirstFontSize);
    KIT_ID(String, listColumnTitles);
    KIT_ID(String, listColumnWidths);
    KIT_ID(String, listHeaderFontFace);
    KIT_ID(String, listHeaderPaintSize);
    KIT_ID(String, listHeaderWindowSize);
    KIT_ID(String, listDurationPattern);
    KIT_ID(String, listSizeFormat);
    KIT_ID(String, listOtherFontSize);
    // Dialogs.
    KIT_ID(Dialog, okBoxTemplate);
    KIT_ID(Dialog, okCancelBoxTemplate);
    KIT_ID(Dialog, yesNoBoxTemplate);
    KIT_ID(Dialog, yesNoCancelBoxTemplate);
    KIT_ID(Dialog, cancelBoxTemplate);
    KIT_ID(Dialog, checkBoxTemplate);
    KIT_ID(Dialog, okCheckBoxTemplate);
    KIT_ID(Dialog, importDuplicateTemplate);
    KIT_ID(Dialog, textInputTemplate);
    KIT_ID(Dialog, workFinishTemplate);
    // A string among dialog templates: the kind follows the field, not the block it stands in.
    KIT_ID(String, okCancelOkCaption);
    // Task-list panels, step-guide bar, indicators, colour palette.
    KIT_ID(Bitmap, taskExecutableButton);
    KIT_ID(Bitmap, taskHelpButton);
    KIT_ID(Bitmap, taskFrameStyle1);
    KIT_ID(Bitmap, taskFrameStyle2);
    KIT_ID(Bitmap, taskFrameStyle3);
    KIT_ID(Dialog, taskTemplateDialog);
    KIT_ID(Dialog, stepGuideTemplate);
    KIT_ID(Bitmap, stepSeparator);
    KIT_ID(Bitmap, stepMenuIcon);
    KIT_ID(Bitmap, stepHelpIcon);
    KIT_ID(Bitmap, hddIndicator);
    KIT_ID(Bitmap, dvdIndicator);
    KIT_ID(Bitmap, viewTitleIcon);
    KIT_ID(Bitmap, workingAnimation);
    KIT_ID(String, workingLeftCaption);
    KIT_ID(String, workingRightCaption);
    KIT_ID(String, paletteNames);
    // The yes/no box with "do not show again".
    KIT_ID(Dialog, yesNoCheckBoxTemplate);
    // The settings sheet.
    KIT_ID(Dialog, sheetTemplate);
    KIT_ID(Bitmap, sheetTab);
}

// The reference stays valid for the whole run, but installing rewrites the same object in place,
// so ids read through it afterwards are the new table's.
const KitResourceIds& KitIds() { return Installed(); }

// Replaces every field, so a table with unset fields leaves zeros there rather than the former
// ids.
void InstallKitResourceIds(const KitResourceIds& ids) { Installed() = ids; }

const KitResourceIds& EditingKitResourceIds()
{
    static const KitResourceIds ids = MakeEditingIds();
    return ids;
}

const KitResourceIds& AutomaticKitResourceIds()
{
    static const KitResourceIds ids = MakeAutomaticIds();
    return ids;
}

const KitProfile& CurrentKitProfile() { return InstalledProfile(); }

void InstallKitProfile(const KitProfile& profile) { InstalledProfile() = profile; }

const KitProfile& EditingKitProfile()
{
    // A const object without an initialiser compiles only because every KitProfile field has a
    // default value; a new field without one breaks this line.
    static const KitProfile profile;
    return profile;
}

const KitProfile& AutomaticKitProfile()
{
    // Designated initialisers must stand in the order in which KitProfile declares its fields.
    static const KitProfile profile{.emptyFramesBeyondStyle3 = true, .plainThumbnails = true};
    return profile;
}

bool InstallKitProgram(const char* name)
{
    // Null is replaced before the std::string is built, since constructing one from a null pointer
    // is undefined behaviour.
    const std::string program = name ? name : "";
    // The whole name must match, case included. Neither the table nor the profile is touched until
    // it does, and the two are then replaced together, so a table never stays paired with the
    // other program's profile.
    if (program == "editing") {
        InstallKitResourceIds(EditingKitResourceIds());
        InstallKitProfile(EditingKitProfile());
        return true;
    }
    if (program == "automatic") {
        InstallKitResourceIds(AutomaticKitResourceIds());
        InstallKitProfile(AutomaticKitProfile());
        return true;
    }
    return false;
}
