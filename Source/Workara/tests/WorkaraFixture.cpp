/*
 * Sets up a whole package for a test in its own folder and turns a request into one outcome. The
 * constructor prepares the work folder and the theme settings, then builds the model, the themes
 * and the package over them; the destructor starts with the package. A request's thread reports to
 * the log, which Wait reads after joining that thread. The helpers that add cuts and stills first
 * make a file the fake materials know, then hand its path to the model.
 */
#include "WorkaraFixture.h"

#include <filesystem>
#include <memory>

#include "Keelform/ILGlyphCutList.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/MpegEncoder.h"
#include "Keelform/StillPictureCache.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "Workara/WorkaraSeams.h"

namespace WorkaraTest {

namespace {

// No test waits out the pause before a load.
const int g_noPause = SetWorkaraLoadPause(0);
const SettingsTest::ScopedHives g_root("workara-tests");

} // namespace

LString L(const std::string& utf8)
{
    LString s;
    s.SetMBCSString(utf8.c_str());
    return s;
}

std::string U(const LString& text)
{
    return Utf16ToUtf8(text.str());
}

void ResultLog::update(SKObservable* source, void* argument)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // One result from another source clears the flag for good.
    if (!dynamic_cast<ILWorkaraObservable*>(source)) fromPackage = false;
    m_results.push_back(*static_cast<LWorkaraCommandResult*>(argument));
}

std::vector<LWorkaraCommandResult> ResultLog::Results()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_results;
}

Fixture::Fixture()
{
    std::filesystem::create_directories(scope.folder + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(L(scope.folder + "/work/")));
    // Saved before the theme manager is made, so that it finds the suite's themes.
    LRegistry theme(L("Tervane\\Discaro\\1.3\\DvdTheme"));
    theme.Save(L("ThemeFolder"), L(DISCARO_THEME_FOLDER));
    theme.Save(L("ThemeListXmlFileName"), L("ThemeList.xml"));
    taskry.reset(CreateTaskryManager());
    manager = CreateDvdStructManager();
    themes = CreateDvdThemeManager(*manager);
    workara.reset(CreateWorkara(*taskry, *manager, *themes, tapeforge));
    workara->AddObserver(&log);
}

Fixture::~Fixture()
{
    // The package goes first, since it was built over the manager and the themes released below.
    workara.reset();
    themes->Release();
    manager->Release();
}

// Joining first makes the count final. With 3 results before the request, 4 after it give the last
// one's outcome, 3 give -1 and 5 give -2.
Outcome Fixture::Wait(std::size_t before, void* thread)
{
    if (thread) static_cast<SKThread*>(thread)->join();
    const auto results = log.Results();
    // Not exactly one result: no outcome (-1, or -2 for several).
    if (results.size() != before + 1) return Outcome{results.size() == before ? -1 : -2, -1};
    return Outcome{results.back().GetResult(), results.back().GetStep()};
}

std::string Fixture::Movie(const std::string& name, std::uint32_t ms)
{
    const LFile file = scope.MovieFile(name, KeelformFakes::Clip(ms), KeelformFakes::Sound(ms));
    return U(file.GetPathName());
}

ILGlyphCut* Fixture::AddCut(const std::string& name, std::uint32_t ms)
{
    // The errors are dropped; a caller sees only what CreateCut answers.
    LErrorFileList errors;
    return manager->CreateCut(LVideoSource(LFile(L(Movie(name, ms))), false), errors);
}

ILGlyphStill* Fixture::AddStill(const std::string& name)
{
    const LFile copy = scope.Picture(name);
    return manager->GetGlyphStillList()->AddStill(L(scope.folder + "/original-" + name), 0, 1234, 0,
                                                  copy.GetPathName());
}

ILGlyphStill* Fixture::AddRealStill(const std::string& name, unsigned char grey, int width, int height)
{
    // Made known before AddStill, as a conversion may write into the work folder from then on.
    scope.cache.AddPictureFolder(scope.folder + "/work", KeelformFakes::PictureSpec{720, 480});
    const std::string copy = scope.folder + "/" + name;
    std::unique_ptr<TImage> picture(KeelformFakes::MakePicture(width, height, grey));
    // SaveImageAsBmp answers an object that is the caller's to delete; nothing in it is needed
    // here.
    delete SaveImageAsBmp(*picture, L(copy));
    scope.cache.AddPicture(LFile(L(copy)), KeelformFakes::PictureSpec{width, height});
    return manager->GetGlyphStillList()->AddStill(L(scope.folder + "/original-" + name), 0, 1234, 0, L(copy));
}

std::uint64_t Fixture::StillsConverted()
{
    return StillPictureCache::StoreCount();
}

std::uint64_t Fixture::StillsTakenBack()
{
    return StillPictureCache::FetchCount();
}

void Fixture::MakeMenus(const std::string& title)
{
    themes->SetContentTitle(L(title));
    themes->GenerateMenu(L(title));
}

} // namespace WorkaraTest
