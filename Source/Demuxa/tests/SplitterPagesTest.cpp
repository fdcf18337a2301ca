// The property pages as models: what their controls show, and what the
// user's clicks, selections and typing write back through the settings.
#include "Demuxa/SplitterFilter.h"
#include "Demuxa/SplitterPages.h"
#include "MediaGraph/testing/CountingPageSite.h"

#include "Com/Com.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Site = MediaGraphTest::CountingPageSite;

// A filter, a page on it, its site; the page is shown at once.
template <class Page>
struct Open {
    IUnknown* filter = nullptr;
    IMPEG2SplitterSettings* settings = nullptr;
    Page* page = nullptr;
    Site site;
    // The prepare function runs before the page gets the filter, so the page's first display
    // already has its settings. Being a plain function pointer, it takes only lambdas without
    // captures.
    explicit Open(void (*prepare)(IMPEG2SplitterSettings*) = nullptr)
    {
        HRESULT hr = S_OK;
        CUnknown* object = CMPEG2TSSplitterFilter::CreateInstance(nullptr, &hr);
        // A new CUnknown starts with no references; this query takes the first one, which the
        // destructor gives back last.
        object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&filter));
        filter->QueryInterface(IID_IMPEG2SplitterSettings, reinterpret_cast<void**>(&settings));
        if (prepare) prepare(settings);
        page = new Page(nullptr);
        // The page also starts at zero, so this reference keeps it alive until the matching
        // NonDelegatingRelease, which deletes it.
        page->NonDelegatingAddRef();
        // The site comes first, then the object, then activation, so the page has both its site
        // and its settings when it is shown.
        page->SetPageSite(&site);
        EXPECT_EQ(page->SetObjects(1, &filter), S_OK);
        EXPECT_EQ(page->Activate(nullptr, nullptr, FALSE), S_OK);
    }
    // Takes the set-up apart in reverse, so the page lets go of the filter and the site while both
    // still exist.
    ~Open()
    {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->NonDelegatingRelease();
        settings->Release();
        filter->Release();
    }
};

TEST(SplitterPages, TitlesAndARefusedObject)
{
    // Holds the common interface, so one loop can serve three unrelated page classes.
    struct Case {
        IPropertyPage* page;
        const char16_t* title;
    };
    CSplitterFlagsPage flags(nullptr);
    CSplitterVideoPage video(nullptr);
    CSplitterAudioPage audio(nullptr);
    for (auto [page, title] : {Case{&flags, u"Property"}, Case{&video, u"Video Info"}, Case{&audio, u"Audio Info"}}) {
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(std::u16string(info.pszTitle), title);
        // The title belongs to the caller, who frees it; the comparison above has already made its
        // own copy.
        CoTaskMemFree(info.pszTitle);
        // Any object without the settings interface: the page itself.
        IUnknown* other = page;
        EXPECT_EQ(page->SetObjects(1, &other), E_NOINTERFACE);
    }
}

TEST(SplitterPages, FlagsPageShowsAndTogglesTheFlags)
{
    // 0x1003 sets the bits 0x1000, 0x0002 and 0x0001, which is why exactly three boxes below start
    // out checked.
    Open<CSplitterFlagsPage> open([](IMPEG2SplitterSettings* s) { s->SetNotifyFlags(0x1003); });
    CSplitterFlagsPage& page = *open.page;
    struct Box {
        int id;
        bool checked;
    };
    for (Box box : {Box{1014, true}, Box{1042, true}, Box{1013, true}, Box{1041, false}, Box{1021, false},
                    Box{1022, false}, Box{1023, false}, Box{1024, false}, Box{1038, false}, Box{1039, false}})
        EXPECT_EQ(page.Control(box.id).checked, box.checked) << box.id;
    // No stream has been parsed, so all three PIDs still read 0.
    EXPECT_EQ(page.Control(1048).text, "PMT: 0x0\r\nVideo: 0x0\r\nAudio: 0x0");
    EXPECT_EQ(page.Control(1000).text, "");
    page.Click(1046); // information only
    // The site counts the page's change notices; a click on this control must not produce one.
    EXPECT_EQ(open.site.dirty, 0);
    page.Click(1014);
    page.Click(1039);
    EXPECT_EQ(page.IsPageDirty(), S_OK);
    std::uint32_t flags = 0;
    open.settings->GetNotifyFlags(&flags);
    EXPECT_EQ(flags, 0x1003u) << "nothing is written before apply";
    ASSERT_EQ(page.Apply(), S_OK);
    open.settings->GetNotifyFlags(&flags);
    // Box 1014 was checked and clears 0x0001, box 1039 was not and sets 0x0080, so 0x1003 becomes
    // 0x1082; the bits of the untouched boxes stay.
    EXPECT_EQ(flags, 0x1082u);
    EXPECT_EQ(page.IsPageDirty(), S_FALSE);
}

TEST(SplitterPages, VideoPageListsValuesAndMatrices)
{
    Open<CSplitterVideoPage> open([](IMPEG2SplitterSettings* s) {
        SplitterVideoInfo v = CMPEG2TSSplitterFilter::DefaultVideoInfo();
        // Matches none of the five named profiles, so the list has to fall back to its last entry,
        // index 5.
        v.profile = 0;
        s->SetVideoInfo(&v);
    });
    CSplitterVideoPage& page = *open.page;
    EXPECT_EQ(page.Control(1015).items, (std::vector<std::string>{"HP", "Special", "SNR", "MP", "SP", "???"}));
    EXPECT_EQ(page.Control(1015).selection, 5) << "profile 0 shows ???";
    EXPECT_EQ(page.Control(1016).items, (std::vector<std::string>{"HL", "H-14", "ML", "LL", "???"}));
    // Index 2 is ML, the default level.
    EXPECT_EQ(page.Control(1016).selection, 2);
    EXPECT_EQ(page.Control(1020).items.size(), 16u);
    EXPECT_EQ(page.Control(1020).items[8], "0.9375 - CCIR601, 625 line");
    EXPECT_EQ(page.Control(1020).selection, 2);
    // The index is the frame rate code itself, and code 4 is 30000/1001; reserved codes keep their
    // places so that the two never drift apart.
    EXPECT_EQ(page.Control(1019).items[4], "29.97");
    EXPECT_EQ(page.Control(1019).items[15], "Reserved");
    EXPECT_EQ(page.Control(1005).text, "720");
    EXPECT_EQ(page.Control(1008).text, "229376");
    EXPECT_FALSE(page.Control(1021).checked);
    EXPECT_EQ(page.Control(1000).text, "");
    EXPECT_TRUE(page.Control(1022).checked);
    EXPECT_EQ(page.Control(1040).text.substr(0, 15), "10 11 11 12 12 ");
    // Each of the 64 values takes two hex digits and a space, with no space after the last: 64 * 3
    // - 1 = 191.
    EXPECT_EQ(page.Control(1040).text.size(), 64u * 3 - 1);

    page.Select(1015, 5); // ??? changes nothing
    page.Select(1016, 4);
    // Typing the value already there must not count as a change either.
    page.TypeText(1005, "720");
    EXPECT_EQ(open.site.dirty, 0);
    // Index 3 is MP, which the settings hold as profile 4; the list runs in its own order, so
    // index and value differ.
    page.Select(1015, 3);
    page.TypeText(1006, "576");
    page.TypeText(1007, "9800000");
    page.Click(1021); // intra matrix on: its edit shows the (zero) matrix
    EXPECT_EQ(page.Control(1000).text.substr(0, 6), "00 00 ");
    page.TypeText(1000, "8 10 1ff"); // fewer than 64 numbers; 0x1FF keeps its low byte
    page.Click(1022); // non-intra off: its edit is emptied and the matrix zeroed
    EXPECT_EQ(page.Control(1040).text, "");
    ASSERT_EQ(page.Apply(), S_OK);
    SplitterVideoInfo v{};
    open.settings->GetVideoInfo(&v);
    EXPECT_EQ(v.profile, 4);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(v.bitRate, 9800000u);
    EXPECT_EQ(v.loadIntra, 1);
    EXPECT_EQ(v.intraMatrix[0], 0x08);
    EXPECT_EQ(v.intraMatrix[1], 0x10);
    EXPECT_EQ(v.intraMatrix[2], 0xFF);
    // Positions after the typed numbers are 0, as the matrix was before the typing.
    EXPECT_EQ(v.intraMatrix[3], 0x00);
    EXPECT_EQ(v.loadNonIntra, 0);
    const std::uint8_t zeros[64] = {};
    // Unchecking the box has to clear the stored values too, not just the load flag.
    EXPECT_EQ(std::memcmp(v.nonIntraMatrix, zeros, 64), 0);
}

TEST(SplitterPages, AudioPageFollowsTheLayer)
{
    // With no prepare function the page shows the default header FF FC C4 0C, and the selections
    // below are its bit fields.
    Open<CSplitterAudioPage> open;
    CSplitterAudioPage& page = *open.page;
    EXPECT_EQ(page.Control(1032).items, (std::vector<std::string>{"Forbidden", "Layer III", "Layer II", "Layer I"}));
    // The layer bits of 0xFC are binary 10, so the index is the field's value, 2 for Layer II.
    EXPECT_EQ(page.Control(1032).selection, 2);
    EXPECT_EQ(page.Control(1027).items[14], "384");
    // The high four bits of 0xC4 are 12, and the next two give 1, the 48 kHz selection checked on
    // the next line.
    EXPECT_EQ(page.Control(1027).selection, 12) << "256 kbit/s";
    EXPECT_EQ(page.Control(1028).selection, 1);
    EXPECT_EQ(page.Control(1030).selection, 0);
    EXPECT_EQ(page.Control(1031).items[0], "Bound 4");
    EXPECT_EQ(page.Control(1036).items[3], "CCITT J.17");
    EXPECT_FALSE(page.Control(1026).checked) << "protection bit 0: CRC present";
    EXPECT_TRUE(page.Control(1033).checked);
    EXPECT_TRUE(page.Control(1034).checked);

    page.Select(1032, 1);
    EXPECT_EQ(page.Control(1027).items[14], "320");
    EXPECT_EQ(page.Control(1031).items[0], "I-off, MS-off");
    // Only the texts change with the layer: index 12 meant 256 kbit/s in Layer II and means 224 in
    // Layer III.
    EXPECT_EQ(page.Control(1027).selection, 12) << "the selection stays at its index";
    page.Select(1032, 0);
    // The lists go blank but keep their lengths, so the stored indices stay valid.
    EXPECT_EQ(page.Control(1027).items, std::vector<std::string>(16, ""));
    EXPECT_EQ(page.Control(1031).items, std::vector<std::string>(4, ""));
    page.Select(1032, 3);
    page.Select(1030, 3);
    page.Click(1026);
    page.Click(1033);
    ASSERT_EQ(page.Apply(), S_OK);
    std::uint32_t header = 0;
    open.settings->GetAudioHeader(&header);
    // Copied out bytewise, so that b[0] to b[3] are in stream order on any machine.
    std::uint8_t b[4];
    std::memcpy(b, &header, 4);
    EXPECT_EQ(b[1], 0xFF) << "Layer I, no CRC";
    EXPECT_EQ(b[3], 0xC4) << "single channel, copyright off";
}

} // namespace
