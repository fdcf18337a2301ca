#include "Hubward/testing/ThemesHub.h"

#include "Stylestead/ILDvdThemeManager.h"

namespace Varnis::Testing {

ThemesHub::ThemesHub(FakeHubward& fake) : m_fake(fake)
{
    m_themes = CreateDvdThemeManager(*fake.GetDvdStructManager());
}

ThemesHub::~ThemesHub()
{
    if (m_themes) m_themes->Release();
}

} // namespace Varnis::Testing
