#pragma once
// Small fixtures for the theme package's tests: inline documents written to a
// fresh folder, link files, and a theme whose theme file is any file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/testing/TempDir.h"
#include "Stylestead/DomDocument.h"
#include "Stylestead/ILDvdTheme.h"

namespace StylesteadTest {

inline std::string Utf16Le(const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

// FF FE, then the text: a link file as the themes write them.
inline std::string LinkBytes(const std::u16string& text)
{
    return std::string("\xFF\xFE", 2) + Utf16Le(text);
}

inline Varnis::LString L(const std::string& utf8)
{
    Varnis::LString s;
    s.SetMBCSString(utf8.c_str());
    return s;
}

// An inline document parsed from a file of its own.
class Document {
public:
    explicit Document(const std::string& xml, const std::string& name = "doc.xml")
    {
        path = TestSupport::WriteFile(dir / name, xml);
        loaded = Varnis::LoadDomDocument(handle, L(path));
    }
    Varnis::DomNode Root() const { return handle.GetDocumentNode(); }
    // The first element named name.
    Varnis::DomNode Node(const char16_t* name) const { return Varnis::SelectNode(Root(), name); }

    TestSupport::TempDir dir;
    std::string path;
    Varnis::DomDocumentHandle handle;
    HRESULT loaded = E_FAIL;
};

class FakeTheme : public Varnis::ILDvdTheme {
public:
    void SelectNtsc() override { }
    void SelectPal() override { }
    const Varnis::LFile& GetThemeSamplePicture() const override { return file; }
    bool HasThemeSampleMovie() const override { return false; }
    const Varnis::LFile& GetThemeSampleMovie() const override { return file; }
    bool HasThemeSampleBgm() const override { return false; }
    const Varnis::LFile& GetThemeSampleBgm() const override { return file; }
    const Varnis::LString& GetName() const override { return name; }
    const Varnis::LFile& GetThemeXmlFile() const override { return file; }
    bool UsesMotionMenu() const override { return false; }
    int GetStillMenuButtonMax() const override { return stillMax; }
    int GetChapterMenuButtonMax() const override { return chapterMax; }

    Varnis::LFile file;
    Varnis::LString name;
    int stillMax = 0;
    int chapterMax = 0;
};

} // namespace StylesteadTest
