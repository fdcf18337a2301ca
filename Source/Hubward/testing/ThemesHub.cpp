/*
 * Counts a movie's frames through ffprobe, and makes the theme manager that ThemesHub holds until
 * its destructor releases it.
 */
#include "Hubward/testing/ThemesHub.h"

#include <cstdio>

#include "Stylestead/ILDvdThemeManager.h"

namespace Varnis::Testing {

int CountVideoFrames(const std::string& movie)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + movie + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    int frames = -1;
    // Output that does not start with a number also gives -1.
    if (std::fscanf(pipe, "%d", &frames) != 1) frames = -1;
    pclose(pipe);
    return frames;
}

ThemesHub::ThemesHub(FakeHubward& fake) : m_fake(fake)
{
    // Built on the fake's structure manager, so the fake must outlive it.
    m_themes = CreateDvdThemeManager(*fake.GetDvdStructManager());
}

ThemesHub::~ThemesHub()
{
    if (m_themes) m_themes->Release();
}

} // namespace Varnis::Testing
