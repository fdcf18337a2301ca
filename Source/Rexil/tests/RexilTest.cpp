// The cassette-memory reader: the layout rules over built and broken
// memories, and the reader object over a simulated deck (registered in the
// test's stores and created by class).
#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "Base/testing/TempDir.h"
#include "Capvault/AvcCommandLock.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Rexil/Mic.h"
#include "Rexil/MicParser.h"
#include "Rexil/testing/CassetteMemory.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeCaptureFilter.h"

using Discaro::Com::Ptr;
using namespace Rexil;
using namespace Rexil::Testing;
using namespace Discaro::TapeDriver;

namespace {

// ---------------------------------------------------------------- layout

struct PlanCase {
    const char* what;
    // Pack numbers, a pack being 16 bytes: a and b settle where the first segment ends, a and c
    // where the second one lies.
    std::uint16_t a, b, c;
    bool ok;
    // Expected sizes and address in bytes. Refused rows expect zeros here as well, so PlanSegments
    // must not leave half a plan behind when it returns false.
    std::uint32_t first, secondAddress, second;
};

// Checks the plan arithmetic without a memory. The first segment ends at B', which is B when B
// lies between 0 and A and otherwise A, and it holds B' - 27 packs. With A = 40 and B = 35 that
// makes 8 packs, or 128 bytes; with B = 0 it makes 40 - 27 = 13.
TEST(RexilLayout, SegmentsFollowTheHeaderWordsAndStayInsideTheMemory)
{
    // The second segment runs from pack A through pack C, both included: A = 100 and C = 110 give
    // address 100 * 16 = 1600 and 11 packs. Rows with C below A have none. In the last row the
    // first segment takes 73 packs and the second 412, together 485, one more than the 484 packs
    // (7744 bytes) of the event area.
    const PlanCase cases[] = {
        {"C = 0: no events", 40, 35, 0, true, 0, 0, 0},
        {"B inside: first to B, no second below A", 40, 35, 30, true, 8 * 16, 0, 0},
        {"B = 0: first to A", 40, 0, 30, true, 13 * 16, 0, 0},
        {"B past A: first to A", 40, 45, 30, true, 13 * 16, 0, 0},
        {"second segment A to C", 100, 30, 110, true, 3 * 16, 1600, 11 * 16},
        {"B' = 27: an empty first segment", 27, 0, 5, true, 0, 0, 0},
        {"B' below 27 would be a negative size", 20, 0, 5, false, 0, 0, 0},
        {"B = 1 inside: B' below 27", 40, 1, 30, false, 0, 0, 0},
        {"B' past pack 511", 600, 0, 5, false, 0, 0, 0},
        {"C past pack 511", 300, 100, 600, false, 0, 0, 0},
        {"the whole event area", 512, 511, 28, true, 7744, 0, 0},
        {"both together past the area", 100, 0, 511, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Segments s;
        EXPECT_EQ(PlanSegments(c.a, c.b, c.c, s), c.ok) << c.what;
        EXPECT_EQ(s.firstBytes, c.first) << c.what;
        EXPECT_EQ(s.secondAddress, c.secondAddress) << c.what;
        EXPECT_EQ(s.secondBytes, c.second) << c.what;
    }
}

// Decoding keeps the text up to the first character outside the set and drops the rest, even if
// later characters would be accepted: "ABcDE" gives "AB", not "ABDE". An unknown character set
// gives no text at all, which differs from an empty text.
TEST(RexilLayout, TextsKeepOnlyTheirSetsAndStopAtTheFirstOther)
{
    struct Case {
        const char* what;
        char charset;
        std::string bytes;
        // The length is what the pack claims, available is what the image still holds, and the
        // smaller one wins. A length of 5 with 2 bytes available turns "ABCDE" into "AB"; for the
        // K set, 3 bytes hold only one whole code.
        std::size_t length, available;
        std::optional<std::string> text;
    };
    auto k = [](std::vector<std::uint16_t> codes) { return TextK(std::move(codes)).bytes; };
    const Case cases[] = {
        {"B: capitals, digits, a hyphen", 'B', "TAPE-01", 7, 64, "TAPE-01"},
        {"B: every kept sign", 'B', " !&',-./?", 9, 64, " !&',-./?"},
        {"B: a lower-case letter ends it", 'B', "ABcDE", 5, 64, "AB"},
        {"B: the first 0 ends it", 'B', std::string("AB\0CD", 5), 5, 64, "AB"},
        {"B: the length ends it", 'B', "ABCDE", 3, 64, "ABC"},
        {"B: the bytes there are end it", 'B', "ABCDE", 5, 2, "AB"},
        {"K: hiragana", 'K', k({0x2422, 0x2424}), 4, 64, "\xE3\x81\x82\xE3\x81\x84"},
        {"K: full-width digits and letters", 'K', k({0x2330, 0x2341, 0x235A}), 6, 64,
         "\xEF\xBC\x90\xEF\xBC\xA1\xEF\xBC\xBA"},
        {"K: 0x233F is the full-width question mark", 'K', k({0x233F}), 2, 64, "\xEF\xBC\x9F"},
        {"K: the ideographic space and the full stop", 'K', k({0x2121, 0x2125}), 4, 64, "\xE3\x80\x80\xEF\xBC\x8E"},
        {"K: an unlisted hiragana ends it", 'K', k({0x2422, 0x246E, 0x2422}), 6, 64, "\xE3\x81\x82"},
        {"K: an unlisted symbol ends it", 'K', k({0x2330, 0x2122}), 4, 64, "\xEF\xBC\x90"},
        {"K: an odd length drops the half code", 'K', k({0x2422, 0x2424}), 3, 64, "\xE3\x81\x82"},
        {"K: the bytes there are end it", 'K', k({0x2422, 0x2424}), 4, 3, "\xE3\x81\x82"},
        {"another set: no text", 'A', "ABC", 3, 64, std::nullopt},
    };
    for (const auto& c : cases) {
        // The available count is capped at the string's own size, so the 64 in the rows cannot
        // send DecodeText past the end of the row's bytes.
        EXPECT_EQ(DecodeText(static_cast<std::uint8_t>(c.charset),
                             reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.length,
                             std::min(c.available, c.bytes.size())),
                  c.text)
            << c.what;
    }
}

// For an odd first byte such as 0x2330, the lead is (0x23 - 0x21) / 2 + 0x81 = 0x82 and the trail
// 0x30 + 0x1F = 0x4F, giving 0x824F. An even first byte adds 0x7E instead: 0x2473 gives 0x82F1.
// The code 0x233F leaves the rule, which would yield 0x825E, and maps to the question mark 0x8148.
// A result of 0 marks a code that is not supported.
TEST(RexilLayout, JisCodesBecomeShiftJisByTheStandardRule)
{
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0x2121, 0x8140}, {0x2175, 0x8195}, {0x2330, 0x824F}, {0x235A, 0x8279}, {0x2421, 0x829F},
        {0x2473, 0x82F1}, {0x2576, 0x8396}, {0x313F, 0x895E}, {0x493D, 0x955C}, {0x233F, 0x8148},
        {0x2122, 0},      {0x246E, 0},      {0x2340, 0},      {0x3130, 0},      {0x0041, 0},
    };
    for (const auto& [jis, sjis] : cases) EXPECT_EQ(ShiftJisOf(jis), sjis) << std::hex << jis;
    // Every supported kanji is a character of the system code page.
    for (std::uint16_t kanji : {0x2576, 0x313F, 0x3246, 0x3271, 0x3358, 0x3430, 0x3559, 0x3648, 0x376E, 0x3A4D, 0x3C30,
                                0x3D4B, 0x4234, 0x4630, 0x467C, 0x467E, 0x472F, 0x482F, 0x493D}) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(kanji >> 8), static_cast<std::uint8_t>(kanji)};
        const auto text = DecodeText('K', bytes, 2, 2);
        ASSERT_TRUE(text) << std::hex << kanji;
        // One character between U+0800 and U+FFFF takes three bytes in UTF-8, so a code that ended
        // the text early would show up here as size 0.
        EXPECT_EQ(text->size(), 3u) << std::hex << kanji;
    }
}

// Byte 4 supplies bits 24 to 31, byte 3 bits 16 to 23, byte 7 bits 8 to 15 and byte 6 the lowest
// eight. Byte 2 is joined into the same place as byte 7; here 0x9A | 0x12 is still 0x9A, so the id
// is 0x56349A78.
TEST(RexilLayout, TapeIdJoinsItsBytesAndSignExtendsFromBit31)
{
    std::uint8_t pack[16] = {5, 0, 0x12, 0x34, 0x56, 0, 0x78, 0x9A};
    EXPECT_EQ(TapeIdOf(pack), 0x56349A78ull | 0x1200ull);
    // 0x80 in byte 4 sets bit 31, and the upper half of the 64-bit id must then be all ones. Code
    // comparing ids has to use the extended value.
    pack[4] = 0x80;
    EXPECT_EQ(TapeIdOf(pack), 0xFFFFFFFF80349A78ull | 0x1200ull);
}

// Takes each date through the builder and the parser, so the packing and the unpacking must agree.
// A field given as -1 has to come back as 0xFF while its known neighbours keep their values.
TEST(RexilLayout, RecordingDatesMarkTheirUnknownFields)
{
    struct Case {
        const char* what;
        int year, month, weekday, day, hour, minute;
        // The values expected after parsing. The day differs from the input in one row: 17 goes
        // in, but with year, month and weekday all unknown it reads as 0xFF.
        std::uint8_t y, mo, w, d, h, mi;
    };
    const Case cases[] = {
        {"all known", 6, 8, 2, 17, 14, 30, 6, 8, 2, 17, 14, 30},
        {"the largest year", 126, 12, 6, 31, 23, 59, 126, 12, 6, 31, 23, 59},
        {"year unknown only", -1, 8, 2, 17, 14, 30, 0xFF, 8, 2, 17, 14, 30},
        {"year, month, weekday unknown: the day too", -1, -1, -1, 17, -1, -1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {"time unknown, date known", 6, 1, 0, 1, -1, -1, 6, 1, 0, 1, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        MemoryLayout layout;
        layout.recordings.push_back({7, 100, 200, c.year, c.month, c.weekday, c.day, c.hour, c.minute, {}});
        const auto m = BuildCassetteMemory(layout);
        Segments plan;
        // The header words decide how many packs may be parsed, so the plan has to come first;
        // Parse is given its pack count and does not go by the size of the array.
        ASSERT_TRUE(PlanSegments(&m[kHeaderAt], plan));
        Parsed p;
        ASSERT_TRUE(Parse(m.data(), plan.Packs(), p)) << c.what;
        ASSERT_EQ(p.recordings.size(), 1u) << c.what;
        const Recording& r = p.recordings[0];
        EXPECT_EQ(r.id, 7) << c.what;
        EXPECT_EQ(r.start, 100u) << c.what;
        EXPECT_EQ(r.end, 200u) << c.what;
        EXPECT_EQ(std::vector<int>({r.year, r.month, r.week, r.day, r.hour, r.minute}),
                  std::vector<int>({c.y, c.mo, c.w, c.d, c.h, c.mi}))
            << c.what;
    }
}

// Edits a built image byte by byte to move its group boundaries. Pack 28 begins at 28 * 16 = 448
// and holds the first recording, its title group starts at 448 + 16 and the title's text at 448 +
// 32. The same Parsed object serves several calls, so Parse must discard the results of the call
// before.
TEST(RexilLayout, TitleGroupsBelongToTheirRecordingAndStayInsideTheirPacks)
{
    MemoryLayout layout;
    layout.recordings.push_back({1, 0, 10, 6, 1, 1, 1, 1, 1, TextB("FIRST")});
    layout.recordings.push_back({2, 10, 20, 6, 1, 1, 1, 1, 1, TextK({0x2422})});
    layout.recordings.push_back({3, 20, 30, 6, 1, 1, 1, 1, 1, {}});
    auto m = BuildCassetteMemory(layout);
    Segments plan;
    ASSERT_TRUE(PlanSegments(&m[kHeaderAt], plan));
    Parsed p;
    ASSERT_TRUE(Parse(m.data(), plan.Packs(), p));
    ASSERT_EQ(p.recordings.size(), 3u);
    EXPECT_EQ(p.recordings[0].title, "FIRST");
    EXPECT_EQ(p.recordings[1].title, "\xE3\x81\x82");
    EXPECT_EQ(p.recordings[2].title, std::nullopt);

    // A length past the group is cut at its last pack; a 0x11 byte in a
    // title is text, not a recording.
    m[448 + 16 + 8] = 0xFF;
    // Bytes 8 and 9 of the group's first pack hold the text length. Set this high, it reaches
    // beyond the group, and only the group's own size can still limit the title.
    m[448 + 16 + 9] = 1;
    // 48 letters fill the three text packs that follow the group's first pack. The next recording
    // starts right after them, so a title longer than 48 would have run into it.
    std::fill_n(&m[448 + 32], 48, 'Z');
    ASSERT_TRUE(Parse(m.data(), plan.Packs(), p));
    EXPECT_EQ(p.recordings[0].title, std::string(48, 'Z'));
    // This is the first byte of the second text pack. With 0x11 there the pack is expected in the
    // list as a recording too, four instead of three, and the title keeps just the 16 letters in
    // front of it.
    m[448 + 48] = 0x11;
    ASSERT_TRUE(Parse(m.data(), plan.Packs(), p));
    ASSERT_EQ(p.recordings.size(), 4u) << "counted in image order";
    EXPECT_EQ(p.recordings[0].title, std::string(16, 'Z'));

    // A group with n = 0 moves on by one pack: the next recording is read.
    MemoryLayout zero;
    zero.recordings.push_back({1, 0, 10, 6, 1, 1, 1, 1, 1, TextB("A")});
    zero.recordings.push_back({2, 10, 20, 6, 1, 1, 1, 1, 1, {}});
    auto z = BuildCassetteMemory(zero);
    // With n at 0 a step of n packs would never advance. Moving on by one pack instead makes the
    // pack at 448 + 32 the next one looked at, and the two lines below turn it into a recording
    // with id 9.
    z[448 + 16 + 2] = 0; // the group's n
    z[448 + 32] = 0x11; // a recording right after the group's first pack
    z[448 + 32 + 7] = 9;
    ASSERT_TRUE(PlanSegments(&z[kHeaderAt], plan));
    ASSERT_TRUE(Parse(z.data(), plan.Packs(), p));
    ASSERT_EQ(p.recordings.size(), 3u);
    EXPECT_EQ(p.recordings[1].id, 9);
    // An empty title still says that a title group was found; a recording without a group has no
    // value here at all.
    EXPECT_EQ(p.recordings[0].title, "") << "no text pack in a one-pack group";

    // A title naming a pack that is no recording sets nothing.
    m = BuildCassetteMemory(layout);
    // Byte 5 of the group names the pack of the recording it belongs to. That recording is in pack
    // 28, and 29 is the title group itself, so the title finds no owner.
    m[448 + 16 + 5] = 29;
    ASSERT_TRUE(Parse(m.data(), plan.Packs(), p));
    EXPECT_EQ(p.recordings[0].title, std::nullopt);
}

// Zero packs are passed on purpose, which leaves the header as the one thing judged. Byte 368 is
// the type byte of pack 23 (23 * 16), and one wrong type is enough to refuse the memory, whereas a
// memory with every type at zero passes as blank.
TEST(RexilLayout, ValidityNeedsTheFiveHeaderTypesOrNone)
{
    auto m = BuildCassetteMemory({});
    Parsed p;
    EXPECT_TRUE(Parse(m.data(), 0, p));
    m[368] = 9;
    EXPECT_FALSE(Parse(m.data(), 0, p));
    std::array<std::uint8_t, kMemoryBytes> empty{};
    EXPECT_TRUE(Parse(empty.data(), 0, p));
    EXPECT_TRUE(p.recordings.empty());
    EXPECT_EQ(p.label, std::nullopt) << "character set 0";
}

// ---------------------------------------------------------------- the reader

HRESULT CallEntry(const char* path, const char* entry)
{
    // RTLD_NOW resolves the module's symbols at once, so an unresolved one fails here and not in
    // the middle of a later test. The handle is left open, which keeps the module loaded after the
    // call.
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    return call ? call() : E_FAIL;
}

// Registers the module once for the suite, then gives each test its own deck, a capture filter
// over it and a reader made by class id. The reader starts without a filter and the deck without a
// cassette; tests supply both, in the order they want to examine.
class RexilReader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The target has to be chosen before the module registers itself, because the registration
        // below goes to the target in force at that moment.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(CallEntry(REXIL_MODULE, "DllRegisterServer"), S_OK);
    }

    void SetUp() override
    {
        DeviceIdentity id;
        id.kind = DeviceKind::Deck;
        id.model = "Sim Tapex";
        id.system = StreamKind::Ts525;
        m_deck = std::make_shared<SimTapeDeck>(id);
        ASSERT_EQ(CreateTapeCaptureFilter(m_deck, m_filter.Out()), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_Mic, nullptr, CLSCTX_INPROC_SERVER, IID_IMic, m_mic.OutVoid()), S_OK);
    }

    // Puts a new cassette in the deck on each call. The memory is copied, so a later change to a
    // layout has no effect until it is built and inserted again; an empty argument gives a memory
    // of zeros.
    void Insert(const std::array<std::uint8_t, 8192>& memory)
    {
        auto tape = std::make_shared<SimTapeCassette>();
        tape->kind = StreamKind::Ts525;
        tape->frameBytes = StreamFrameBytes(StreamKind::Ts525, 0);
        tape->stretches.push_back({0, 3000, false, 0});
        std::copy(memory.begin(), memory.end(), tape->memory.begin());
        m_deck->Insert(tape);
    }

    // The opcodes of the AV/C commands sent while `f` runs, in order.
    template <class F>
    std::vector<std::string> Commands(F&& f)
    {
        const auto log = m_dir / "avc.log";
        m_deck->SetAvcLog(log);
        f();
        // The log is detached before it is read back, so commands sent after f are not counted.
        m_deck->SetAvcLog({});
        std::vector<std::string> out;
        std::ifstream in(log);
        std::string pid, opcode, edge;
        // Each entry has three words. A command is counted at its "begin" entry alone, otherwise
        // one with a closing entry would appear twice.
        while (in >> pid >> opcode >> edge)
            if (edge == "begin") out.push_back(opcode);
        return out;
    }

    std::vector<MIC_RECINFO> All()
    {
        MIC_RECINFO_LIST list{};
        EXPECT_EQ(m_mic->GetRecInfoAll(&list), S_OK);
        std::vector<MIC_RECINFO> out(list.pRecInfo, list.pRecInfo + list.dwCount);
        // Frees the array but not the titles. The copied records still carry their pszTitle
        // pointers, and the caller has to pass each of them to Take once.
        CoTaskMemFree(list.pRecInfo);
        return out;
    }

    // Takes over a string allocated by the reader: copies it, then frees it, so the pointer must
    // not be used again. The "<null>" text keeps a missing title apart from an empty one.
    static std::string Take(char* text)
    {
        std::string s = text ? text : "<null>";
        CoTaskMemFree(text);
        return s;
    }

    // A cassette without a label is no error: the call still returns S_OK and leaves a null
    // pointer, shown here as "<null>".
    std::u16string Label()
    {
        LPWSTR label = nullptr;
        EXPECT_EQ(m_mic->GetCassetteLabel(&label), S_OK);
        std::u16string s = label ? std::u16string(label) : u"<null>";
        CoTaskMemFree(label);
        return s;
    }

    TestSupport::TempDir m_dir;
    std::shared_ptr<SimTapeDeck> m_deck;
    Ptr<IBaseFilter> m_filter;
    // Declared last and therefore released first, before the filter, the deck and the directory
    // that holds the logs.
    Ptr<IMic> m_mic;
};

MemoryLayout TwoRecordings()
{
    MemoryLayout layout;
    layout.tapeId = 0x12345678;
    layout.lastId = 2;
    layout.label = TextB("HOLIDAY-06");
    layout.cleaning = false;
    layout.recordings.push_back({1, 0x000100, 0x800500, 6, 8, 2, 17, 14, 30, TextB("BEACH")});
    // The day is given as 3 although year, month and weekday are unknown, so it must read back as
    // 0xFF. The title mixes a hiragana with the specially mapped question mark.
    layout.recordings.push_back({2, 0x000600, 0x000900, -1, -1, -1, 3, -1, -1, TextK({0x2422, 0x233F})});
    return layout;
}

TEST_F(RexilReader, ReadsABuiltMemoryBack)
{
    Insert(BuildCassetteMemory(TwoRecordings()));
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    ASSERT_EQ(m_mic->ReadMIC(), S_OK);

    ULONGLONG tape = 0;
    WORD last = 0, count = 0;
    // Starts at a value the reader never returns in these tests, so the 0 expected below must
    // really have been written.
    LONG cleaning = -1;
    EXPECT_EQ(m_mic->GetTapeID(&tape), S_OK);
    EXPECT_EQ(tape, 0x12345678u);
    EXPECT_EQ(m_mic->GetLastRecID(&last), S_OK);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(m_mic->IsCleaningTape(&cleaning), S_OK);
    EXPECT_EQ(cleaning, 0);
    EXPECT_EQ(Label(), u"HOLIDAY-06");
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    const auto all = All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].wMIC_ID, 1);
    EXPECT_EQ(all[0].dwRecStartPoint, 0x100u);
    EXPECT_EQ(all[0].dwRecEndPoint, 0x800500u);
    EXPECT_EQ(std::vector<int>({all[0].bYear, all[0].bMonth, all[0].bDay, all[0].bWeek, all[0].bHour, all[0].bMinite}),
              std::vector<int>({6, 8, 17, 2, 14, 30}));
    EXPECT_EQ(std::vector<int>({all[1].bYear, all[1].bMonth, all[1].bDay, all[1].bWeek, all[1].bHour, all[1].bMinite}),
              std::vector<int>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Take(all[0].pszTitle), "BEACH");
    EXPECT_EQ(Take(all[1].pszTitle), "\xE3\x81\x82\xEF\xBC\x9F");

    MIC_RECINFO one{};
    EXPECT_EQ(m_mic->GetRecInfoOne(1, &one), S_OK);
    EXPECT_EQ(one.wMIC_ID, 2);
    // This string is a separate allocation from the one All returned for the same recording; both
    // are freed.
    EXPECT_EQ(Take(one.pszTitle), "\xE3\x81\x82\xEF\xBC\x9F");
    // The index counts from 0, so 2 is the first one past the two recordings.
    EXPECT_EQ(m_mic->GetRecInfoOne(2, &one), E_INVALIDARG);

    // Five asked of two: two filled, the rest of the caller's array untouched.
    MIC_RECINFO five[5];
    // The byte pattern makes untouched records recognisable: a 16-bit id that was not written
    // reads 0xABAB.
    std::memset(five, 0xAB, sizeof five);
    DWORD fetched = 0;
    EXPECT_EQ(m_mic->GetRecInfo(5, five, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(five[1].wMIC_ID, 2);
    EXPECT_EQ(Take(five[0].pszTitle), "BEACH");
    // Called just to free the string; its text was compared above.
    Take(five[1].pszTitle);
    EXPECT_EQ(five[2].wMIC_ID, 0xABAB);
    EXPECT_EQ(m_mic->GetRecInfo(5, nullptr, &fetched), E_INVALIDARG);
}

TEST_F(RexilReader, ACleaningTapeAndAKLabel)
{
    MemoryLayout layout;
    layout.cleaning = true;
    layout.label = TextK({0x2330, 0x2422});
    Insert(BuildCassetteMemory(layout));
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    ASSERT_EQ(m_mic->ReadMIC(), S_OK);
    LONG cleaning = 0;
    EXPECT_EQ(m_mic->IsCleaningTape(&cleaning), S_OK);
    EXPECT_EQ(cleaning, 1);
    // The label comes back as UTF-16: 0x2330 is the full-width digit zero, U+FF10, and 0x2422 the
    // hiragana U+3042.
    EXPECT_EQ(Label(), u"\xFF10\x3042");
}

TEST_F(RexilReader, EmptyAndEventlessMemoriesHaveNoRecordings)
{
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    WORD count = 9;
    Insert({});
    ASSERT_EQ(m_mic->ReadMIC(), S_OK);
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Label(), u"<null>");

    MemoryLayout layout = TwoRecordings();
    // The recording packs are still in the image, but C = 0 declares that there are no events, and
    // the reader must go by the header word.
    layout.c = 0;
    Insert(BuildCassetteMemory(layout));
    std::vector<std::string> sent = Commands([&] { ASSERT_EQ(m_mic->ReadMIC(), S_OK); });
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sent.size(), 9u) << "three reads of one chunk each, nothing of the event area";
}

// The log shows 60 around each read and one 61 per chunk. The three header reads fit one chunk
// each and make 3 * 3 = 9 commands; the 320 bytes of events are split into 128, 128 and 64 and add
// 3 + 2 = 5, which gives the 14 expected.
TEST_F(RexilReader, ReadsInChunksOf128BytesBetweenOpenAndClose)
{
    MemoryLayout layout;
    for (std::uint16_t i = 0; i < 20; ++i) layout.recordings.push_back({i, 0, 0, 6, 1, 1, 1, 1, 1, {}});
    Insert(BuildCassetteMemory(layout));
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    const auto sent = Commands([&] { ASSERT_EQ(m_mic->ReadMIC(), S_OK); });
    // 16, 32 and 128 bytes, then 20 packs (320 bytes): three chunks.
    const std::vector<std::string> expected = {"60", "61", "60", "60", "61", "60", "60",
                                               "61", "60", "60", "61", "61", "61", "60"};
    EXPECT_EQ(sent, expected);
    WORD count = 0;
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 20);
}

TEST_F(RexilReader, RefusesWithoutAFilterAndOnBrokenMemories)
{
    EXPECT_EQ(m_mic->SetDeviceFilter(nullptr), E_FAIL);
    EXPECT_EQ(m_mic->ReadMIC(), E_FAIL) << "no filter";
    LONG changed = 0;
    EXPECT_EQ(m_mic->CheckMICUpdate(&changed), E_FAIL);
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);

    // B' below 27: refused, nothing parsed.
    MemoryLayout layout = TwoRecordings();
    // B = 0 makes A the end of the first segment, and 20 - 27 would be negative. The header itself
    // was read and is valid, which is why the count below succeeds with 0.
    layout.a = 20;
    layout.b = 0;
    Insert(BuildCassetteMemory(layout));
    EXPECT_EQ(m_mic->ReadMIC(), E_FAIL);
    WORD count = 9;
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK) << "the header is valid";
    EXPECT_EQ(count, 0);

    // Header types wrong: not valid.
    auto memory = BuildCassetteMemory(TwoRecordings());
    // Byte 352 is the type of pack 22. Unlike the case before, this spoils the header, so every
    // getter tried below fails instead of reporting zero recordings.
    memory[352] = 3;
    Insert(memory);
    EXPECT_EQ(m_mic->ReadMIC(), E_FAIL);
    LONG cleaning = 0;
    EXPECT_EQ(m_mic->IsCleaningTape(&cleaning), E_FAIL);
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), E_FAIL);
    MIC_RECINFO_LIST list{};
    EXPECT_EQ(m_mic->GetRecInfoAll(&list), E_FAIL);

    // A read fault in the event area: the header stands, no recordings.
    Insert(BuildCassetteMemory(TwoRecordings()));
    // 448 is the first byte of the event area; the header reads before it succeed and their
    // results are kept.
    m_deck->SetMemoryReadFault(448);
    EXPECT_EQ(m_mic->ReadMIC(), E_FAIL);
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    // No cassette: the open is rejected.
    m_deck->Eject();
    EXPECT_EQ(m_mic->ReadMIC(), E_FAIL);
    // Nothing could be read this time, so even the header is not valid any more and the earlier
    // state must not show through.
    EXPECT_EQ(m_mic->GetRecInfoCount(&count), E_FAIL);
}

// The steps build on one another: the layout is carried along, and each check compares with what
// the previous check saw, not with the last full read. That is why removing the label reports a
// change once and "still gone" reports none.
TEST_F(RexilReader, CheckSeesTapeLastRecordingAndLabelChanges)
{
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    MemoryLayout layout = TwoRecordings();
    Insert(BuildCassetteMemory(layout));
    ASSERT_EQ(m_mic->ReadMIC(), S_OK);
    LONG changed = -1;
    EXPECT_EQ(m_mic->CheckMICUpdate(&changed), S_OK);
    EXPECT_EQ(changed, 0) << "the memory just read";

    struct Step {
        const char* what;
        void (*change)(MemoryLayout&);
        LONG changed;
    };
    const Step steps[] = {
        {"nothing", [](MemoryLayout&) {}, 0},
        {"the label alone", [](MemoryLayout& l) { l.label = TextB("OTHER"); }, 1},
        {"the label gone", [](MemoryLayout& l) { l.label.reset(); }, 1},
        {"still gone", [](MemoryLayout& l) { l.label.reset(); }, 0},
        {"a new recording", [](MemoryLayout& l) { l.lastId = 3; }, 1},
        {"another tape", [](MemoryLayout& l) { l.tapeId = 0x80000001; }, 1},
    };
    for (const auto& s : steps) {
        s.change(layout);
        Insert(BuildCassetteMemory(layout));
        EXPECT_EQ(m_mic->CheckMICUpdate(&changed), S_OK) << s.what;
        EXPECT_EQ(changed, s.changed) << s.what;
    }
    ULONGLONG tape = 0;
    WORD last = 0;
    EXPECT_EQ(m_mic->GetTapeID(&tape), S_OK);
    // No full read has happened since the steps began, so these values can only come from the
    // checks. The tape id has bit 31 set and arrives sign-extended.
    EXPECT_EQ(tape, 0xFFFFFFFF80000001ull);
    EXPECT_EQ(m_mic->GetLastRecID(&last), S_OK);
    EXPECT_EQ(last, 3);

    layout.tapeId = 0x0BADF00D;
    layout.lastId = 77;
    Insert(BuildCassetteMemory(layout));
    EXPECT_EQ(m_mic->ReadMICTapeIDandLastRecID(&tape, &last), S_OK);
    EXPECT_EQ(tape, 0x0BADF00Du);
    EXPECT_EQ(last, 77);

    EXPECT_EQ(m_mic->InitializeData(), S_OK);
    EXPECT_EQ(m_mic->GetTapeID(&tape), S_OK);
    EXPECT_EQ(tape, 0u);
}

TEST_F(RexilReader, AbortStopsARunningReadAndWaitsForIt)
{
    MemoryLayout layout;
    // 400 packs are 6400 bytes, or 50 chunks. This cassette sits in m_deck and serves the last
    // read of the test; the aborted read runs on the second deck.
    for (std::uint16_t i = 0; i < 400; ++i) layout.recordings.push_back({i, 0, 0, 6, 1, 1, 1, 1, 1, {}});
    Insert(BuildCassetteMemory(layout));
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    SimTapeTiming slow;
    // Each command holds the bus a while, so the read lasts seconds.
    DeviceIdentity id = m_deck->Identity();
    slow.avcAnswerMs = 40;
    auto deck = std::make_shared<SimTapeDeck>(id, slow);
    deck->Insert(std::make_shared<SimTapeCassette>());
    Ptr<IBaseFilter> filter;
    ASSERT_EQ(CreateTapeCaptureFilter(deck, filter.Out()), S_OK);
    ASSERT_EQ(m_mic->SetDeviceFilter(filter.Get()), S_OK);

    // The bus log shows the read under way, and that no command of it
    // follows the abort's return.
    const auto log = m_dir / "abort-avc.log";
    deck->SetAvcLog(log);
    // Counts line ends, so only entries written out completely are included.
    auto lines = [&] {
        std::ifstream in(log);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    HRESULT result = S_OK;
    std::thread reader([&] { result = m_mic->ReadMIC(); });
    // Waits for up to 2000 * 5 ms = 10 seconds until two entries prove that the read has started;
    // an abort sent earlier would not meet a running read.
    for (int i = 0; i < 2000 && lines() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(lines(), 2) << "the read never reached the bus";
    EXPECT_EQ(m_mic->ReadMICAbort(), S_OK);
    // Counted after the abort has returned and before the join: an entry written later would make
    // the comparison below fail.
    const auto atAbort = lines();
    // The result is written by the other thread and may be looked at only after this join.
    reader.join();
    deck->SetAvcLog({});
    EXPECT_EQ(lines(), atAbort) << "the abort waits for the read's last command";
    EXPECT_EQ(result, E_FAIL);
    ASSERT_EQ(m_mic->SetDeviceFilter(m_filter.Get()), S_OK);
    EXPECT_EQ(m_mic->ReadMIC(), S_OK) << "the flag is cleared afterwards";
}

} // namespace
