// The Tapex device's preview over a simulated deck: the capture graph shows
// the tape's pictures in a child of the owner's window while the stream
// runs, and plays its sound.
#include "MediaRender/AudioRenderer.h"
#include "OwnerWindow.h"
#include "Sound/Sound.h"
#include "TessaroGraphFixture.h"

using namespace TessaroGraphTesting;

namespace {

// With an owner, a place and a preview that follows the stream, the capture
// graph shows the tape's pictures in a child of the owner while the stream
// runs and plays its sound; the decoder answers for the decode property.
TEST_F(TessaroGraphTest, APreviewFollowsTheStreamInTheOwnersWindow)
{
    Discaro::Media::RegisterVideoRenderer();
    Discaro::Media::RegisterAudioRenderer();
    const std::uint64_t soundBefore = Discaro::Sound::RecordedSampleCount();
    ASSERT_NO_FATAL_FAILURE(PlugDeck({Recording(10), Recording(25)}, 4.0));
    Bound bound;
    ASSERT_NO_FATAL_FAILURE(Open(bound));
    auto& [device, control, window, cookie] = bound;
    Ptr<IBasicPreview> preview;
    Ptr<IM2TSPluginOriginal> original;
    Ptr<IBasicReceive> receive;
    ASSERT_EQ(device->QueryInterface(IID_IBasicPreview, preview.OutVoid()), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IM2TSPluginOriginal, original.OutVoid()), S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IBasicReceive, receive.OutVoid()), S_OK);
    EXPECT_EQ(preview->SetRect(nullptr), E_POINTER);
    const HWND owner = window.Window();
    RECT where{10, 20, 330, 260};
    ASSERT_EQ(preview->SetOwner(owner), S_OK);
    ASSERT_EQ(preview->SetRect(&where), S_OK);
    ASSERT_EQ(preview->SetVisible(2), S_OK);
    ASSERT_EQ(preview->SetVolume(50), S_OK);
    ASSERT_EQ(receive->Create(), S_OK);
    HWND picture = nullptr;
    for (int i = 0; i < 3000 && !(picture = FirstChild(owner)); ++i) Sleep(10);
    ASSERT_NE(picture, nullptr) << "the renderer's window is the owner's child";
    // The graph's decoder answers, with the stored property.
    DWORD value = 0;
    ASSERT_EQ(original->GetVideoDecodeProperty(&value), S_OK);
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(Shown(picture)) << "hidden until the stream runs";
    EXPECT_EQ(Size(picture).cx, 320);
    EXPECT_EQ(Size(picture).cy, 240);

    ASSERT_EQ(control->DoCommand(Capvault::kCommandPlay), S_OK);
    // Bounds for a machine many times slower than the tape's four seconds
    // (the thread checker, other work): each wait ends when its event comes.
    ASSERT_GE(window.WaitFor(Capvault::kEventStreamRunning, 1, 60000), 0);
    for (int i = 0; i < 3000 && !Shown(picture); ++i) Sleep(10);
    EXPECT_TRUE(Shown(picture));
    ASSERT_GE(window.WaitFor(Capvault::kEventStreamRunning, 0, 120000), 0);
    for (int i = 0; i < 3000 && Shown(picture); ++i) Sleep(10);
    EXPECT_FALSE(Shown(picture)) << "hidden again when the stream stops";
    EXPECT_GT(Discaro::Sound::RecordedSampleCount(), soundBefore) << "the tape's sound played";
    ASSERT_EQ(original->SetVideoDecodeProperty(3), S_OK);
    for (int i = 0; i < 3000 && original->GetVideoDecodeProperty(&value) == S_OK && value != 3; ++i) Sleep(10);
    EXPECT_EQ(value, 3u);
}

} // namespace
