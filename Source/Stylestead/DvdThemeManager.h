#pragma once
// The theme manager behind ILDvdThemeManager: the facade owns the
// controller (catalogue, active category, the categories' observer) and
// the menu generator.
#include "DvdThemeFileManager.h"
#include "DvdThemeGenerator.h"
#include "ILDvdThemeManager.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

// Pushes the button maxima of whichever category's active theme was set
// last to the still list and the story board.
class DvdThemeController : public SKSafeObserver {
public:
    // InstantiationException "DvdThemeController" when the catalogue does
    // not load.
    explicit DvdThemeController(ILDvdStructManager& manager);
    ~DvdThemeController() override;

    const LStringArray& GetThemeCategoryNameList() const;
    ILThemeCategory* GetThemeCategory(unsigned index);
    ILThemeCategory* GetThemeCategory(unsigned index) const;
    bool SetActiveThemeCategoryIndex(unsigned index);
    unsigned GetActiveThemeCategoryIndex() const { return m_activeIndex; }
    bool IsModified() const;
    void ClearModified();
    void update(SKObservable* source, void* argument) override;

private:
    ILDvdStructManager& m_manager;
    DvdThemeFileManager m_files;
    unsigned m_activeIndex = 0;
};

class DvdThemeFacade : public ILDvdThemeManager {
public:
    explicit DvdThemeFacade(ILDvdStructManager& manager);
    ~DvdThemeFacade() override;

    void Clear() override;
    void Release() override;
    const LStringArray& GetThemeCategoryNameList() const override;
    ILThemeCategory* GetThemeCategory(unsigned index) override;
    ILThemeCategory* GetThemeCategory(unsigned index) const override;
    bool SetActiveThemeCategoryIndex(unsigned index) override;
    unsigned GetActiveThemeCategoryIndex() const override;
    bool GenerateMenu(const LString& contentTitle) override;
    void SetContentTitle(const LString& title) override;
    const LString& GetContentTitle() const override;
    bool IsModified() const override;
    void ClearModified() override;

private:
    DvdThemeController m_controller;
    DvdThemeGenerator m_generator;
    LString m_contentTitle;
    bool m_modified = false;
};

} // namespace Varnis
