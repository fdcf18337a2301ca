// Nestora's exported values: the wide string, the records, the shared text
// helpers and the default property lists.
#include "Nestora/HmPropertyLists.h"
#include "Nestora/HmTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the pieces into standard strings, which the test framework can compare and print. A
// failing code is reported here, but the caller goes on with whatever pieces there are.
std::vector<std::u16string> Split(const char16_t* text)
{
    std::vector<HmWString> pieces;
    EXPECT_EQ(HmSplitEscapedComma(text, pieces), 0);
    std::vector<std::u16string> out;
    for (const HmWString& piece : pieces) out.emplace_back(piece.c_str());
    return out;
}

// The result is 0 for equal and 1 for different, with no sign: against "ab", both the longer "abc"
// and the shorter "a" give 1. It cannot be used for sorting. An unset string equals u"" but not a
// null pointer.
TEST(NestoraWString, CompareIsEqualityWithNullUnequalAndEmptyEqualToEmpty)
{
    HmWString unset;
    HmWString empty(u"");
    HmWString ab(u"ab");
    struct Case {
        const HmWString* string;
        const char16_t* text;
        int result;
    };
    for (const Case& c : {Case{&unset, u"", 0}, Case{&unset, nullptr, 1}, Case{&empty, u"", 0}, Case{&ab, u"abc", 1},
                          Case{&ab, u"ab", 0}, Case{&ab, u"aB", 1}, Case{&ab, u"a", 1}, Case{&unset, u"a", 1}})
        EXPECT_EQ(c.string->compare(c.text), c.result);
}

TEST(NestoraWString, AssignmentCopyAndErase)
{
    HmWString text(u"old");
    // Assigning null is ignored and the old text stays; erase() below is what empties a string.
    text.assign(nullptr);
    EXPECT_EQ(std::u16string(text.c_str()), u"old");
    // Source and target are one buffer here, so freeing the old text before copying would read
    // freed memory.
    text = text.c_str(); // its own buffer: nothing happens
    EXPECT_EQ(std::u16string(text.c_str()), u"old");
    text = text;
    EXPECT_EQ(text.size(), 3u);

    HmWString unset;
    EXPECT_TRUE(unset.isNull());
    HmWString copy(unset);
    EXPECT_FALSE(copy.isNull()); // a copy always holds a buffer
    EXPECT_EQ(copy.size(), 0u);

    text.erase();
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(text.size(), 0u);
    // Even without a buffer c_str() gives a readable empty text, so callers can walk it without a
    // null check.
    EXPECT_EQ(std::u16string(text.c_str()), u"");

    EXPECT_TRUE(HmWString(u"a") < HmWString(u"b"));
    // 'B' is 0x42 and 'a' is 0x61, so capitals sort before small letters.
    EXPECT_TRUE(HmWString(u"B") < HmWString(u"a")); // code-unit order, not case-folded
    EXPECT_FALSE(HmWString(u"ab") < HmWString(u"a"));
}

TEST(NestoraHelpers, EscapedCommaSplit)
{
    using V = std::vector<std::u16string>;
    struct Case {
        const char16_t* text;
        V pieces;
    };
    // Every comma without a backslash ends a piece, so n of them give n + 1 pieces: the first row
    // has three and gives four, one of them empty. The empty text is the exception and gives no
    // piece instead of one empty piece.
    const Case cases[] = {
        {u"a,b\\,c,,d", V{u"a", u"b,c", u"", u"d"}},
        {u",", V{u"", u""}},
        {u"", V{}},
        {u"abc,", V{u"abc", u""}},
        {u"\\,x", V{u",x"}},
        {u"a\\b", V{u"a\\b"}}, // a backslash before anything but a comma stays
        {u"one", V{u"one"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.pieces);
    // One piece is there already and "x,y" adds two. A caller that reuses a vector has to clear it
    // first.
    std::vector<HmWString> pieces{HmWString(u"kept")};
    HmSplitEscapedComma(u"x,y", pieces); // appends
    EXPECT_EQ(pieces.size(), 3u);
}

TEST(NestoraHelpers, ListMembershipIsExact)
{
    struct Case {
        const char16_t* list;
        const char16_t* item;
        bool found;
    };
    // The last two rows follow from the split: an empty list has no pieces, so not even the empty
    // item is in it, while "x," holds "x" and an empty piece. The item itself is compared
    // unescaped, so "a\\,b" contains "a,b".
    for (const Case& c : {Case{u"Play,Download", u"Download", true}, Case{u"Play,Download", u"download", false},
                          Case{u"Play,Down", u"Download", false}, Case{u"a\\,b", u"a,b", true},
                          Case{u"", u"", false}, Case{u"x,", u"", true}}) {
        // Starts as the opposite of the expected answer, so a row passes only if the call writes
        // its result.
        bool found = !c.found;
        EXPECT_EQ(HmIsInList(c.list, c.item, &found), 0);
        EXPECT_EQ(found, c.found);
    }
}

TEST(NestoraHelpers, UdnNormaliserReplacesTheNodePartOfTheMakersUdns)
{
    struct Case {
        const char16_t* udn;
        const char16_t* normalised;
    };
    // The first and third rows differ only in the third group, 1010 against 1011, and only the
    // first has its last group replaced. The second row shows that an empty last group is filled
    // in too.
    for (const Case& c : {Case{u"uuid:12345678-1234-1010-8000-0123456789ab", u"uuid:12345678-1234-1010-8000-ACDE48000000"},
                          Case{u"uuid:12345678-1234-1010-8000-", u"uuid:12345678-1234-1010-8000-ACDE48000000"},
                          Case{u"uuid:12345678-1234-1011-8000-0123456789ab", u"uuid:12345678-1234-1011-8000-0123456789ab"},
                          Case{u"", u""}}) {
        HmWString udn(c.udn);
        EXPECT_EQ(HmNormalizeUdn(&udn), 0);
        EXPECT_EQ(std::u16string(udn.c_str()), c.normalised);
    }
}

TEST(NestoraHelpers, AsciiCheck)
{
    EXPECT_TRUE(HmIsAscii(u""));
    EXPECT_TRUE(HmIsAscii(u"PC-01 ~\x7f"));
    EXPECT_FALSE(HmIsAscii(u"caf\u00e9"));
    EXPECT_FALSE(HmIsAscii(u"\u30c6\u30ec\u30d3"));
}

TEST(NestoraRecords, CopiesAreDeepAndIndependent)
{
    HM_SEARCHCLASS searchClass;
    searchClass.className = u"object.item";
    searchClass.count = 2;
    // Both arrays must hold as many elements as count says, since the bare pointers carry no
    // length. The test never deletes them: they belong to the record once stored.
    searchClass.properties = new HmWString[2]{HmWString(u"dc:title"), HmWString(u"dc:date")};
    searchClass.operators = new int[2]{1, 6};
    HM_SEARCHCLASS copy(searchClass);
    // Changing the copy must not show in the source. With shared arrays it would, and both
    // destructors would free the same memory.
    copy.properties[0] = u"changed";
    copy.operators[1] = 0;
    EXPECT_EQ(std::u16string(searchClass.properties[0].c_str()), u"dc:title");
    EXPECT_EQ(searchClass.operators[1], 6);
    // Here the target already owns arrays, which the assignment has to replace with new copies and
    // not with the source's pointers.
    copy = searchClass;
    EXPECT_EQ(std::u16string(copy.properties[0].c_str()), u"dc:title");

    HM_PASSWORD_INFO none;
    HM_PASSWORD_INFO noneCopy(none);
    // Null members stay null in a copy and do not turn into empty strings.
    EXPECT_EQ(noneCopy.id, nullptr);
    EXPECT_EQ(noneCopy.password, nullptr);
    HM_PASSWORD_INFO info;
    info.Set("21", "pw");
    HM_PASSWORD_INFO infoCopy = info;
    EXPECT_NE(infoCopy.id, info.id);
    EXPECT_STREQ(infoCopy.password, "pw");

    const unsigned char block[32] = {7};
    const unsigned char data[3] = {1, 2, 3};
    // The tag is given five letters but only four are compared, by memcmp, so nothing relies on a
    // terminator after them. The 3 is the length of data.
    HM_FILMROLLIMAGE_INFO image("JPEGx", 1, 2, 3, 4, block, 3, data);
    HM_FILMROLLIMAGE_INFO imageCopy(image);
    EXPECT_EQ(std::memcmp(imageCopy.tag, "JPEG", 4), 0);
    EXPECT_NE(imageCopy.data, image.data);
    EXPECT_EQ(imageCopy.data[2], 3);
    EXPECT_EQ(imageCopy.block[0], 7);

    HM_FILMROLLINDEX_INFO index;
    HM_FILMROLLINDEX_INFO indexCopy(index);
    EXPECT_EQ(indexCopy.text, nullptr);
}

TEST(NestoraRecords, PropertyInfoLettersAndSchemaLookUp)
{
    HM_PROPERTYINFO info;
    info.name = u"dc:title";
    // The letters r, c and w switch on the first three checks; the other three must stay false
    // because their letters are absent.
    info.operations = u"rcw";
    EXPECT_TRUE(info.IsAppearedInBrowseAndSearchResult());
    EXPECT_TRUE(info.CanCreateProperty());
    EXPECT_TRUE(info.CanUpdateProperty());
    EXPECT_FALSE(info.CanExpandPropertyByUpdateContent());
    EXPECT_FALSE(info.CanDeletePropertyByUpdateContent());
    EXPECT_FALSE(info.IsAvaliableForSort());
    info.allowedValueCount = 2;
    info.allowedValues = new HmWString[2]{HmWString(u"HD"), HmWString(u"SD")};
    EXPECT_TRUE(info.IsExistsInAllowedValueList(u"SD"));
    EXPECT_FALSE(info.IsExistsInAllowedValueList(u"sd"));
    // Allowed values match whole and with case, so a mere beginning such as "S" is not enough.
    EXPECT_FALSE(info.IsExistsInAllowedValueList(u"S"));

    HM_CLASSSCHEMA empty;
    HM_PROPERTYINFO out;
    // A new schema has no properties, and looking one up gives 1 without touching an array.
    EXPECT_EQ(empty.GetPropertyInfoByPropertyName(u"dc:title", &out), 1);
    HM_CLASSSCHEMA schema;
    schema.count = 1;
    schema.properties = new HM_PROPERTYINFO[1];
    // A deep copy, so the schema and info each own their list of allowed values and can be
    // destroyed in either order.
    schema.properties[0] = info;
    ASSERT_EQ(schema.GetPropertyInfoByPropertyName(u"dc:title", &out), 0);
    EXPECT_EQ(out.allowedValueCount, 2);
    EXPECT_EQ(schema.GetPropertyInfoByPropertyName(u"dc:titl", &out), 1);
}

TEST(NestoraRecords, DefaultsOfTheSmallRecords)
{
    HM_GETCONTENTS_RESULT_INFO info;
    EXPECT_EQ(info.errorCode, 0u);
    EXPECT_EQ(info.content, nullptr);
    EXPECT_EQ(info.fetchedCount + info.returnedCount + info.totalCount, 0u);
    HM_IMAGETRANSLATE_INFO translate;
    EXPECT_TRUE(translate.IsNoTranslate());
    translate.convertSettings = u"x";
    EXPECT_FALSE(translate.IsNoTranslate());
    EXPECT_TRUE(HM_TIME_POSITION().IsAllZERO());
    // One non-zero field is enough, even the last.
    EXPECT_FALSE(HM_TIME_POSITION(0, 0, 0, 1).IsAllZERO());
    HM_SERVER_INFO server;
    EXPECT_EQ(server.protocolVersion, 0);
    EXPECT_FALSE(server.active || server.makerServer || server.localMachine);
}

TEST(NestoraPropertyLists, CountsPerMediaTypeWithRepeatsKept)
{
    struct Case {
        int mediaType;
        int result;
        int count;
    };
    // The last two rows are no media types: they give 1 and leave count at its starting -1.
    for (const Case& c : {Case{HM_MEDIA_MUSIC, 0, 59}, Case{HM_MEDIA_PHOTO, 0, 28}, Case{HM_MEDIA_VIDEO, 0, 41},
                          Case{HM_MEDIA_LIVE_VIDEO, 0, 41}, Case{3, 1, -1}, Case{0, 1, -1}}) {
        const HmWString* list = nullptr;
        int count = -1;
        EXPECT_EQ(HmGetDefaultPropertyList(c.mediaType, &list, &count), c.result) << c.mediaType;
        EXPECT_EQ(count, c.count) << c.mediaType;
    }
    const HmWString *video = nullptr, *live = nullptr, *music = nullptr;
    int count = 0;
    HmGetDefaultPropertyList(HM_MEDIA_VIDEO, &video, &count);
    HmGetDefaultPropertyList(HM_MEDIA_LIVE_VIDEO, &live, &count);
    // The pointers themselves are equal, so both video types share one array and a change for one
    // changes the other.
    EXPECT_EQ(video, live);
    // This call comes last so that count holds the 59 of the music list, which bounds the loop
    // below.
    HmGetDefaultPropertyList(HM_MEDIA_MUSIC, &music, &count);
    std::vector<int> playlistOrder, transformed;
    for (int i = 0; i < count; ++i) {
        if (music[i].compare(u"upnp:playlist@av:order") == 0) playlistOrder.push_back(i);
        if (music[i].compare(u"res@av:transformed") == 0) transformed.push_back(i);
    }
    // The repeats sit at fixed places, the last at index 58 of 59. Removing duplicates or
    // inserting an entry ahead of them breaks these numbers.
    EXPECT_EQ(playlistOrder, (std::vector<int>{38, 57}));
    EXPECT_EQ(transformed, (std::vector<int>{22, 58}));
    // "@id," has 4 characters and "@restricted," has 12, hence the 16.
    EXPECT_EQ(std::u16string(kHmRootContainerFilter).substr(0, 16), u"@id,@restricted,");
}

} // namespace
