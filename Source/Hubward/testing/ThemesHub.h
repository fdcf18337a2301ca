#pragma once
// The fake hub with the real theme manager in its theme slot: screens that
// show themes are tested over the build's themes (the theme folder and
// list are read from the settings store when the manager is made).
#include <string>

#include "Hubward/testing/FakeHubward.h"

namespace Varnis::Testing {

// The pictures of a movie's first video stream as ffprobe counts them by
// decoding (a theme's sample movie); -1 when it cannot tell.
int CountVideoFrames(const std::string& movie);

class ThemesHub final : public ILHubward {
public:
    explicit ThemesHub(FakeHubward& fake);
    ~ThemesHub() override;
    ILDvdThemeManager* GetThemeManager() override { return m_themes; }
    ILAuthorly* GetAuthorly() override { return m_fake.GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return m_fake.GetPhotarch(); }
    ILCutlane* GetCutlane() override { return m_fake.GetCutlane(); }
    ILWorkara* GetWorkara() override { return m_fake.GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return m_fake.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return m_fake.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return m_fake.GetTapeforge(); }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override
    {
        return m_fake.GetQuickoraAndConversionManager();
    }
    ILOrvelleManager* GetOrvelleManager() override { return m_fake.GetOrvelleManager(); }
    void Release() override { m_fake.Release(); }

private:
    FakeHubward& m_fake;
    ILDvdThemeManager* m_themes = nullptr;
};

} // namespace Varnis::Testing
