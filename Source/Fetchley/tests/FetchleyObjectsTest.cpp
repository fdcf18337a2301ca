// The object tree without a network: copies and their identity, merges of a
// browse into a copy, the readers of item and video values, DVD suitability,
// time texts, film-roll entries and the keeper's list.
#include "Fetchley/LumoraTransactions.h"

#include "Base/Utf8.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Utility/testing/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

using namespace Varnis;

// The download test below builds its file path under this object's tmp folder.
SettingsTest::ScopedHives g_hives("fetchley-objects");

struct Prop {
    const char16_t* name;
    const char16_t* value;
    unsigned element = 0;
};

// A library content object of the given class with these properties.
template <typename Content> std::unique_ptr<Content> Make(const std::vector<Prop>& props)
{
    auto content = std::make_unique<Content>();
    content->SetProtocolVersion(2);
    HncCDSBaseObject source;
    // All values go into the source before the first copy, because the copy call takes a name and
    // no element number. When "res" is copied, its elements 0 and 1 must both be there already.
    for (const Prop& p : props) source.SetNewPropertyAndValue(p.name, p.value, p.element);
    for (const Prop& p : props) content->CopyPropertyFromCDSObject(&source, p.name);
    return content;
}

// A container of contents, each kept alive by the fixture.
class Tree {
public:
    // The id doubles as the title. The returned pointer is borrowed and lasts as long as the Tree.
    // Growing the vector moves the owning pointers but not the objects, so earlier results stay
    // valid. The tests declare the Tree before the nodes built on its contents, so it is destroyed
    // after them.
    CHmContentBaseObject* Content(const std::u16string& id, bool container, const std::vector<Prop>& more = {})
    {
        std::vector<Prop> props = {{u"@id", id.c_str()}, {u"dc:title", id.c_str()}};
        props.insert(props.end(), more.begin(), more.end());
        if (container) contents_.push_back(Make<CHmContentContainer>(props));
        else contents_.push_back(Make<CHmContentItem>(props));
        return contents_.back().get();
    }

private:
    std::vector<std::unique_ptr<CHmContentBaseObject>> contents_;
};

// Ends a held object with its own Release() where unique_ptr would otherwise use delete. The tests
// wrap what Copy(), GetServerAt() and FindServer() return in it, since those results belong to the
// caller.
template <typename T> struct Released {
    void operator()(T* object) const { object->Release(); }
};
template <typename T> using Held = std::unique_ptr<T, Released<T>>;

// A record's text, owned by the record (which frees it with delete[]).
char* Text(const char* text)
{
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

// The result is borrowed from the container, so no test releases it. An exception from GetChild
// passes through, which the index checks depend on when they call GetChild directly.
LumoraObject* ChildOf(LumoraContainer& container, int index)
{
    return dynamic_cast<LumoraObject*>(container.GetChild(index));
}

TEST(FetchleyTimeTexts, DurationsAndRecordingTimes)
{
    // The digits after the point are read as a count of milliseconds, not as a decimal fraction:
    // "0:00:01.5" is 1000 + 5 = 1005. The first row is 3600000 + 120000 + 3000 + 4 = 3723004. A
    // text without the point is refused even when its hours, minutes and seconds are complete.
    const struct {
        const char* text;
        bool parses;
        int milliseconds;
    } durations[] = {
        {"01:02:03.004", true, 3723004}, {"00:01:05.0", true, 65000}, {"0:00:01.5", true, 1005},
        {"01:02:03", false, 0},          {"", false, 0},              {"ab:cd", false, 0},
    };
    for (const auto& c : durations) {
        // No row expects -7, so a parser that reports success without storing a result is caught.
        // What a refused text leaves behind is not checked.
        int milliseconds = -7;
        EXPECT_EQ(LumoraObject::ParseTimeText(c.text, milliseconds), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
        }
    }

    // The expected value comes from mktime in the machine's own time zone, so the test holds
    // wherever it runs. Months count from 0, which makes 3 April, and tm_isdst = -1 lets the
    // library decide on summer time for that date.
    std::tm local{};
    local.tm_year = 2007 - 1900;
    local.tm_mon = 3;
    local.tm_mday = 5;
    local.tm_hour = 6;
    local.tm_min = 7;
    local.tm_sec = 8;
    local.tm_isdst = -1;
    const int expected = static_cast<int>(std::mktime(&local));
    // A refused text gives -1 in place of a time. Both the fraction and a zone mark are required,
    // but the zone's value is not applied: "Z" and "+09:00" yield the same second.
    const struct {
        const char* text;
        int seconds;
    } times[] = {
        {"2007-04-05T06:07:08.000Z", expected},
        {"2007-04-05T06:07:08.123+09:00", expected}, // the zone does not move it
        {"2007-04-05T06:07:08.000+09:00:00:00:00:00:00:00:00", expected}, // a long zone is read bounded
        {"2007-04-05T06:07:08Z", -1},                 // no fraction
        {"2007-04-05T06:07:08.000", -1},              // no zone
        {"2007-04-05", -1},
    };
    for (const auto& c : times) EXPECT_EQ(LumoraItem::ParseDateTime(c.text), c.seconds) << c.text;
}

TEST(FetchleyFilmRoll, EntriesTakeTheTimeAndTheLastThreeNumbers)
{
    HM_FILMROLLINDEX_INFO record;
    record.text = Text("00:01:05.0");
    // The first number differs from the other three, so a getter that started one place too early
    // would return 9 and fail the test.
    record.values[0] = 9;
    record.values[1] = 1;
    record.values[2] = 2;
    record.values[3] = 3;
    LumoraFilmRollInfo entry(record);
    EXPECT_EQ(entry.GetTime(), 65000);
    EXPECT_EQ(entry.GetFirstValue(), 1);
    EXPECT_EQ(entry.GetSecondValue(), 2);
    EXPECT_EQ(entry.GetThirdValue(), 3);

    // The same unreadable time has two outcomes: the constructor throws, while AddFilmRollIndex
    // drops the record without an error. Three adds therefore leave two entries.
    HM_FILMROLLINDEX_INFO bad;
    bad.text = Text("later");
    EXPECT_THROW(LumoraFilmRollInfo{bad}, IllegalArgumentException);

    Tree tree;
    LumoraVideoItem video(nullptr, tree.Content(u"v", false, {{u"res", u"http://x/v"}, {u"res@av:codec", u"MPEG2V"}}),
                          nullptr);
    video.AddFilmRollIndex(record);
    video.AddFilmRollIndex(bad); // skipped
    // This is the third use of one record, so neither the constructor nor an earlier add may use
    // up its text.
    video.AddFilmRollIndex(record);
    EXPECT_EQ(video.GetNumberOfFilmRollIndex(), 2);
    EXPECT_TRUE(video.HasFilmRollIndex());
    // Index 2 is one past the last entry. This list throws std::out_of_range, unlike the child
    // lists, which have exception types of their own.
    EXPECT_THROW(video.GetFilmRollIndex(2), std::out_of_range);
    Held<LumoraObject> copy(video.Copy());
    EXPECT_EQ(dynamic_cast<ILLumoraVideoItem*>(copy.get())->GetNumberOfFilmRollIndex(), 2);
}

TEST(FetchleyVideoItems, ValuesAndDvdSuitability)
{
    struct Case {
        const char* what;
        std::vector<Prop> props;
        // The expected answers for the arguments 1, 2 and 0, in that order. Where the limits
        // differ, 0 stays undecided: a GOP of 18 passes for 1, fails for 2 and gives 0 when no
        // system is named.
        int ntsc, pal, none;
    };
    // Bit rates are given in bytes per second, so 1000000 stands for 8 Mbit/s and 1250000 for 10
    // Mbit/s. A broken limit outweighs a missing value: no bit rate alone gives 0, but with a GOP
    // of 19 it gives 2. An empty mode counts as constant, while an absent one leaves the answer at
    // 0. The value 4294967296000 is a multiple of 2^32, so cut to 32 bits it would read as 0.
    const Case cases[] = {
        {"MPEG-1 whatever else", {{u"res@av:codec", u"MPEG1V"}, {u"res@bitrate", u"1000000"}}, 0, 0, 0},
        {"8 Mbit/s CBR GOP 15",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"1000000"}, {u"res@av:bitrateMode", u"CBR"},
          {u"res@av:videoGOP", u"15"}},
         1, 1, 1},
        {"8 Mbit/s CBR GOP 18",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"1000000"}, {u"res@av:bitrateMode", u"CBR"},
          {u"res@av:videoGOP", u"18"}},
         1, 2, 0},
        {"VBR 6 average 10 maximum",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"750000"}, {u"res@av:bitrateMode", u"VBR"},
          {u"res@av:maxBitrate", u"1250000"}, {u"res@av:videoGOP", u"15"}},
         2, 2, 2},
        {"no bit rate", {{u"res@av:codec", u"MPEG2V"}, {u"res@av:bitrateMode", u"CBR"}}, 0, 0, 0},
        {"no bit rate, GOP too long",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@av:bitrateMode", u"CBR"}, {u"res@av:videoGOP", u"19"}}, 2, 2, 2},
        {"empty mode is constant",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"1000000"}, {u"res@av:bitrateMode", u""}}, 1, 1, 1},
        {"no mode", {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"1000000"}}, 0, 0, 0},
        {"a bit rate beyond 32 bits is large, not wrapped",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"4294967296000"}, {u"res@av:bitrateMode", u"CBR"}}, 2, 2, 2},
        {"above 9.8 Mbit/s",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@bitrate", u"1250000"}, {u"res@av:bitrateMode", u"CBR"}}, 2, 2, 2},
        {"transport stream, setting off",
         {{u"res@av:codec", u"MPEG2V"}, {u"res@protocolInfo", u"http-get:*:video/X-MP2T:*"},
          {u"res@bitrate", u"100"}, {u"res@av:bitrateMode", u"CBR"}},
         2, 2, 2},
    };
    for (const Case& c : cases) {
        // A new Tree for each case keeps the contents apart. It is declared before the video,
        // which therefore goes first at the end of the pass.
        Tree tree;
        std::vector<Prop> props = {{u"res", u"http://x/1"}};
        props.insert(props.end(), c.props.begin(), c.props.end());
        LumoraVideoItem video(nullptr, tree.Content(u"1", false, props), nullptr);
        EXPECT_EQ(video.GetDvdSuitability(1), c.ntsc) << c.what;
        EXPECT_EQ(video.GetDvdSuitability(2), c.pal) << c.what;
        EXPECT_EQ(video.GetDvdSuitability(0), c.none) << c.what;
    }

    Tree tree;
    LumoraVideoItem video(nullptr,
                          tree.Content(u"2", false,
                                       {{u"res", u"http://x/2"}, {u"res@av:codec", u"MPEG2V"},
                                        {u"res@bitrate", u"1000000"}, {u"res@av:maxBitrate", u"1200000"},
                                        {u"res@av:videoFrameRate", u"29.97"}, {u"res@av:bitrateMode", u"VBRX"},
                                        {u"av:recordStatus", u"recorded"}, {u"res", u"http://x/2b", 1},
                                        {u"res@av:videoFrameRate", u"25", 1}}),
                          nullptr);
    EXPECT_EQ(video.GetCodec(), 2);
    EXPECT_TRUE(video.IsMpeg2());
    EXPECT_FALSE(video.IsMpeg2Ts());
    // The getters return bits per second: 1000000 * 8 = 8000000, and 1200000 * 8 = 9600000 for the
    // maximum.
    EXPECT_EQ(video.GetBitrate(), 8000000);
    EXPECT_EQ(video.GetMaxBitrate(), 9600000);
    EXPECT_EQ(video.GetFrameRate(), 1);
    EXPECT_EQ(video.GetBitrateMode(), 2);
    EXPECT_EQ(video.GetRecordStatus(), 3);
    // None of the properties above gives an aspect ratio or a reservation, so 2 and -1 are the
    // answers for absent values.
    EXPECT_EQ(video.GetAspectRatio(), 2);
    EXPECT_EQ(video.GetReserved(), -1);
    video.SelectResource(1);
    EXPECT_EQ(video.GetFrameRate(), 2) << "values follow the current resource";
    EXPECT_FALSE(video.IsMpeg2()) << "the second resource names no codec";
}

TEST(FetchleyItems, ValuesFollowTheCurrentResourceAndSelection)
{
    Tree tree;
    LumoraItem item(nullptr,
                    tree.Content(u"1", false,
                                 {{u"res", u"http://x/1"}, {u"res@size", u"3145728"}, {u"res@duration", u"0:00:10.000"},
                                  {u"res", u"http://x/1b", 1}, {u"res@size", u"12", 1}}),
                    nullptr);
    EXPECT_EQ(item.GetSize(), 3145728);
    EXPECT_EQ(item.GetDuration(), 10000);
    EXPECT_EQ(item.GetRecordingTime(), -1);
    EXPECT_FALSE(item.IsSelected());
    // Choosing a resource does two things: it makes that resource the one the getters read, and it
    // marks the item as selected. ClearSelectFlag undoes both, which brings the index back to 0.
    item.SelectResource(1);
    EXPECT_TRUE(item.IsSelected());
    EXPECT_TRUE(item.IsResourceSelected(1));
    EXPECT_FALSE(item.IsResourceSelected(0));
    EXPECT_EQ(item.GetSize(), 12);
    EXPECT_EQ(item.GetDuration(), 0) << "no duration on the second resource";
    item.ClearSelectFlag();
    EXPECT_FALSE(item.IsSelected());
    EXPECT_EQ(item.GetResourceIndex(), 0);

    // With no file yet, the result is null and the index argument is left untouched, so a caller
    // must test the pointer before using the index.
    int index = 77;
    EXPECT_EQ(item.GetDownloadedFile(&index), nullptr);
    EXPECT_EQ(index, 77);
    const std::u16string held = Discaro::Text::Utf8ToUtf16(g_hives.tmp + "/held.mpg");
    // The test creates no file at this path; the item just records it. Resource 0 is current at
    // this point, and 0 is the index reported back below.
    item.SetDownloadedFile(LFile(held.c_str()));
    EXPECT_EQ(item.Download(0), 1) << "that resource is already here";
    // The caller owns the returned LFile and has to delete it. The copy further down hands out its
    // own, so the paths are compared there and not the pointers. That call also shows that a null
    // index argument is accepted.
    std::unique_ptr<LFile> file(item.GetDownloadedFile(&index));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(index, 0);
    Held<LumoraObject> copy(item.Copy());
    auto* copied = dynamic_cast<LumoraItem*>(copy.get());
    std::unique_ptr<LFile> copiedFile(copied->GetDownloadedFile(nullptr));
    ASSERT_NE(copiedFile, nullptr);
    EXPECT_EQ(copiedFile->GetPathName(), file->GetPathName().GetString());
}

TEST(FetchleyCopies, ShareTheirOriginalsIdentity)
{
    Tree tree;
    HM_SERVER_INFO info;
    info.udn = u"uuid:1";
    info.protocolVersion = 2;
    LumoraServer server(nullptr, info);
    LumoraContainer folder(nullptr, tree.Content(u"f", true), &server, false);
    folder.AddItemChild(tree.Content(u"a", false));
    folder.AddContainerChild(tree.Content(u"b", true));

    // A newly built node starts out as updated and not expanded.
    EXPECT_TRUE(folder.IsUpdated());
    EXPECT_FALSE(folder.IsExpanded());
    EXPECT_EQ(server.GetParent(), nullptr);
    Held<LumoraObject> copy(folder.Copy());
    // A copy of a copy refers straight to the first node, not to the copy it was made from, so one
    // GetOriginal() call is enough at whatever depth. The children follow the same rule, each with
    // the matching child of folder as its original.
    Held<LumoraObject> copyOfCopy(copy->Copy());
    EXPECT_EQ(copy->GetOriginal(), folder.GetOriginal());
    EXPECT_EQ(copyOfCopy->GetOriginal(), &folder);
    auto* copied = dynamic_cast<LumoraContainer*>(copyOfCopy.get());
    ASSERT_EQ(copied->GetNumberOfChildren(), 2);
    EXPECT_EQ(ChildOf(*copied, 0)->GetOriginal(), folder.GetChild(0));
    EXPECT_EQ(ChildOf(*copied, 1)->GetServer(), &server) << "a copied node's server is the original server";
    EXPECT_EQ(copied->GetParent(), &server);

    // The updated and expanded flags are shared through the original: clearing or setting them on
    // a copy changes folder as well. With the flag cleared and no child added, UpdateCopy has
    // nothing to pass on and returns false.
    copy->ClearUpdated();
    EXPECT_FALSE(folder.IsUpdated()) << "cleared on the original too";
    EXPECT_FALSE(folder.UpdateCopy(copy.get()));
    EXPECT_FALSE(copy->IsUpdated());
    copy->SetExpanded();
    EXPECT_TRUE(folder.IsExpanded());

    LumoraContainer other(nullptr, tree.Content(u"o", true), &server, false);
    Held<LumoraObject> otherItem(ChildOf(folder, 0)->Copy());
    // The two nodes are copies of "a" and "b", so the merge is refused.
    EXPECT_FALSE(otherItem->UpdateCopy(ChildOf(*copied, 1))) << "different originals";

    // An empty container throws a different exception from a filled one given a bad index, so
    // callers that catch just one of them miss the other case.
    EXPECT_THROW(other.GetChild(0), NoSuchElementException);
    EXPECT_THROW(folder.GetChild(2), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(folder.GetChild(-1), ArrayIndexOutOfBoundsException);
}

TEST(FetchleyMerges, BrowsedChildrenReachTheCopyInTheOriginalsOrder)
{
    Tree tree;
    LumoraContainer folder(nullptr, tree.Content(u"f", true), nullptr, false);
    folder.AddItemChild(tree.Content(u"a", false));
    folder.AddItemChild(tree.Content(u"b", false));
    Held<LumoraObject> held(folder.Copy());
    auto* copy = dynamic_cast<LumoraContainer*>(held.get());
    // Kept as a plain pointer so that the check after the merge can tell whether the child object
    // itself survived or was replaced by an equal one.
    LumoraObject* keptA = ChildOf(*copy, 0);
    // Cleared here so that the updated flag seen after the merge must come from the new child.
    copy->ClearUpdated();

    // A page that repeats a child adds nothing and leaves the present one.
    ChildOf(folder, 0)->SetExpanded();
    // This is a second content object with the id "a", so the repeat has to be recognised by its
    // id and not by its address. The expanded flag set just before shows that the old node stayed
    // in place.
    folder.AddItemChild(tree.Content(u"a", false));
    folder.AddItemChild(tree.Content(u"c", false));
    ASSERT_EQ(folder.GetNumberOfChildren(), 3);
    EXPECT_TRUE(ChildOf(folder, 0)->IsExpanded());

    EXPECT_TRUE(folder.UpdateCopy(copy));
    ASSERT_EQ(copy->GetNumberOfChildren(), 3);
    EXPECT_EQ(ChildOf(*copy, 0), keptA) << "a known child keeps its identity";
    EXPECT_TRUE(keptA->IsExpanded());
    EXPECT_EQ(ChildOf(*copy, 2)->GetOriginal(), folder.GetChild(2)) << "a new child arrives at its position";
    EXPECT_TRUE(copy->IsUpdated());

    // A copy child without a counterpart leaves the list but stays alive for
    // whoever still points at it (AddressSanitizer judges).
    LumoraContainer elsewhere(nullptr, tree.Content(u"e", true), nullptr, false);
    // The other copy holds just "x", which folder does not know. After the merge it has the three
    // children of folder and none of its own.
    elsewhere.AddItemChild(tree.Content(u"x", false));
    Held<LumoraObject> heldOther(elsewhere.Copy());
    auto* otherCopy = dynamic_cast<LumoraContainer*>(heldOther.get());
    // Fetched before the merge, because the list no longer leads to it afterwards. Reading its
    // title at the end would touch freed memory if the merge had deleted it.
    LumoraObject* orphan = ChildOf(*otherCopy, 0);
    EXPECT_TRUE(folder.UpdateCopy(otherCopy));
    ASSERT_EQ(otherCopy->GetNumberOfChildren(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ChildOf(*otherCopy, i)->GetOriginal(), folder.GetChild(i));
    EXPECT_EQ(orphan->GetTitle(), u"x");

    // Containers are told apart from items of the same id, and kept once too.
    folder.AddContainerChild(tree.Content(u"a", true));
    // Three items and one container make 4: the container "a" is added beside the item "a", and
    // its repeat is ignored.
    folder.AddContainerChild(tree.Content(u"a", true));
    EXPECT_EQ(folder.GetNumberOfChildren(), 4);
}

TEST(FetchleyBrowse, PercentOfTheExpectedChildren)
{
    // 10 of 25 is 40, and the result stops at 99 even when all children have arrived. An expected
    // count of 0 gives 99 without dividing. In the last row the fetched count times 100 does not
    // fit 32 bits, so the product needs a wider type.
    const struct {
        unsigned fetched, expected;
        int percent;
    } cases[] = {{10, 25, 40}, {30, 25, 99}, {25, 25, 99}, {5, 0, 99}, {0, 7, 0}, {4294967295u, 3, 99}};
    for (const auto& c : cases)
        EXPECT_EQ(CallBackForGetContents::Percent(c.fetched, c.expected), c.percent) << c.fetched << "/" << c.expected;
}

TEST(FetchleyKeeper, ServersOfThisPcComeFirstAndAreKeptOnce)
{
    LumoraObjectsKeeper keeper(nullptr);
    EXPECT_THROW(keeper.GetServerAt(0), NoSuchElementException);
    auto info = [](const char16_t* udn, bool local, int version, bool maker) {
        HM_SERVER_INFO made;
        made.udn = udn;
        made.friendlyName = udn;
        made.localMachine = local;
        made.protocolVersion = version;
        made.makerServer = maker;
        return made;
    };
    // AddServer returns the kept server itself, which belongs to the keeper and is not released
    // here. GetServerAt and FindServer return copies that the caller must release.
    LumoraServer* remote = keeper.AddServer(info(u"remote", false, 2, false));
    LumoraServer* first = keeper.AddServer(info(u"local-1", true, 1, true));
    LumoraServer* second = keeper.AddServer(info(u"local-2", true, 0, true));
    EXPECT_EQ(keeper.AddServer(info(u"local-1", true, 1, true)), first) << "announced again";
    ASSERT_EQ(keeper.GetNumberOfServers(), 3);
    const struct {
        LumoraServer* kept;
        // A local server goes in front of the ones already kept, so local-2, added last, leads and
        // the remote one ends up at the back.
        int kind;
    } order[] = {{second, 2}, {first, 0}, {remote, 1}};
    for (int i = 0; i < 3; ++i) {
        Held<LumoraServer> copy(keeper.GetServerAt(i));
        EXPECT_EQ(copy->GetOriginal(), order[i].kept) << i;
        EXPECT_EQ(copy->GetServerKind(), order[i].kind) << i;
        EXPECT_FALSE(copy->IsReserved());
        EXPECT_EQ(copy->GetRootContainer(), nullptr);
        copy->ClearSelectFlags();
        EXPECT_EQ(copy->SetPassword(LString(u"x")), 50);
    }
    EXPECT_THROW(keeper.GetServerAt(3), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(keeper.GetServerAt(-1), ArrayIndexOutOfBoundsException);

    Held<LumoraServer> found(keeper.FindServer(first));
    ASSERT_NE(found, nullptr);
    // The lookup wants the kept object itself; a copy is not resolved to its original.
    EXPECT_EQ(keeper.FindServer(found.get()), nullptr) << "a copy is not a kept server";
    EXPECT_FALSE(keeper.UpdateServer(found.get()));
    // The copy in found belongs to the test and outlives this call. The plain pointers first,
    // second and remote belonged to the keeper, so nothing below uses them.
    keeper.ClearServers();
    EXPECT_FALSE(keeper.UpdateServer(found.get())) << "its original is no longer kept";
}

} // namespace
