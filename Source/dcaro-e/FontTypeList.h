#pragma once
// The font faces the menu-text dialog offers: the Japanese faces of one
// row and the general faces of the other, both TrueType only and sorted by
// their UTF-16 code units.
#include <string>
#include <vector>

#include "Mfc/Afx.h"
#include "Mfc/AfxCtrl.h"

namespace Varnis {

class FontTypeList {
public:
    // A Japanese face offered, with the second name the list keeps for it
    // (empty) and whether it is a vertical-writing twin.
    struct JapaneseFace {
        std::u16string face;
        std::u16string other;
        bool vertical = false;
    };

    virtual ~FontTypeList() = default;

    // The Japanese faces (character set 128) into the combo box.
    void FillJapaneseFonts(CComboBox& combo);
    // The general faces: no vertical twins, no symbol or simplified-Chinese sets.
    void EnumerateFonts();
    // "Same as the Japanese face" first when the Japanese row is shown, then
    // every general face that is not also a Japanese face (any case).
    void FillFontCombo(CComboBox& combo);

    const std::vector<std::u16string>& GetFaceList() const { return m_faces; }
    const std::vector<JapaneseFace>& GetJapaneseFaces() const { return m_japanese; }
    const std::vector<std::u16string>& GetComboFaces() const { return m_comboFaces; }

    // The remembered last-taken face (shared by both enumerations, kept
    // between calls) is forgotten; for tests that enumerate afresh.
    static void ForgetLastTaken();

    // Acceptance of one reported family by each enumeration.
    static bool TakesJapaneseFace(const std::u16string& face, DWORD fontType, int charSet);
    static bool TakesGeneralFace(const std::u16string& face, DWORD fontType, int charSet);

private:
    std::vector<std::u16string> m_faces;
    std::vector<JapaneseFace> m_japanese;
    std::vector<std::u16string> m_comboFaces;
};

} // namespace Varnis
