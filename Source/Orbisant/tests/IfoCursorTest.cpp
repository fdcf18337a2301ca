/*
 * Drives a cursor over small record trees and checks where each value lands. A record registers
 * its children with Add, Restart puts the cursor at the beginning, and value calls then fill the
 * next settable field in that order. Sizing an array through the cursor also enters its element 0,
 * so the values that follow go into the elements. Other tests use arrays and fields directly, for
 * length bounds, sector padding and traces. Refusals are read as codes through CodeOf, while a
 * length search that is stopped by a field throws CFieldSearchFailure.
 */
#include <gtest/gtest.h>

#include "IfoTestSupport.h"
#include "Orbisant/IfoProgramChain.h"

using namespace Orbisant;
using IfoTest::CodeOf;

namespace {

// A record of three fields around a reserved run.
struct Pair : CDvdCollection {
    Pair() : CDvdCollection(u"Pair")
    {
        // The order of the Add calls is the order of the walk: the two-byte a, two reserved bytes,
        // then the one-byte b.
        Add(a);
        Add(r);
        Add(b);
    }
    CDvdWordField a{u"A"};
    CDvdReservedField r{2};
    CDvdByteField b{u"B"};
};

// A record that starts with an array of its own.
struct Holder : CDvdCollection {
    // No field comes before the inner array, so a value can land in a Holder only after inner has
    // been given a length.
    Holder() : CDvdCollection(u"Holder") { Add(inner); }
    CDvdArrayCollection<Pair> inner{VOB_COLLECTION_ID, 3};
};

// The common target: a plain record, two arrays that start out empty, and a closing field. The
// number beside each collection id is the largest length that array accepts.
struct Root : CFieldCursor {
    Root()
    {
        Add(head);
        Add(pairs);
        Add(holders);
        Add(tail);
        // Comes after the Add calls so that the walk starts at the first of the registered
        // children.
        Restart();
    }
    Pair head;
    CDvdArrayCollection<Pair> pairs{CELL_COLLECTION_ID, 3};
    CDvdArrayCollection<Holder> holders{VOB_BLK_COLLECTION_ID, 2};
    CDvdWordField tail{u"Tail"};
};

struct Aligned : CDvdCollection {
    explicit Aligned(int bytes) : CDvdCollection(u"Aligned"), data(u"D", bytes)
    {
        Add(data);
        SetSectorAligned();
    }
    CDvdDataField data;
};

} // namespace

TEST(IfoCursor, ValuesGoToTheFieldsInFileOrderSkippingReservedRuns)
{
    Root root;
    root.SetHex(u"0102");
    // Lands in b, not in the reserved run between a and b.
    root.SetHex(u"03");
    EXPECT_EQ(root.head.a.GetValue(), 0x0102u);
    EXPECT_EQ(root.head.b.GetValue(), 3u);
    // Empty arrays offer no field: the walk passes them.
    root.SetHex(u"0004");
    EXPECT_EQ(root.tail.GetValue(), 4u);
    // No field is left after the tail, so the value is refused and the tail keeps its 4.
    EXPECT_EQ(CodeOf([&] { root.SetHex(u"0005"); }), 119u);
    EXPECT_EQ(root.tail.GetValue(), 4u);
}

TEST(IfoCursor, RestartBeginsAgainAndKeepsLengths)
{
    Root root;
    root.SetHex(u"0001");
    root.SetHex(u"01");
    root.SetArraySize(CELL_COLLECTION_ID, 2);
    // Moves only the position. The length 2 given above stays, which is why the array is entered
    // further down without being sized again.
    root.Restart();
    root.SetHex(u"00AA");
    EXPECT_EQ(root.head.a.GetValue(), 0xAAu);
    root.SetHex(u"BB");
    EXPECT_EQ(root.pairs.GetCount(), 2);
    // The sized array is entered now that the walk reaches it.
    root.SetHex(u"0011");
    EXPECT_EQ(root.pairs.GetAt(0).a.GetValue(), 0x11u);
}

TEST(IfoCursor, RestartedTargetTakesItsLengthsAgainAndRefills)
{
    // The whole fill, nested arrays included, given twice with the same
    // lengths: the second pass lands on the same elements; another length
    // for a sized array is a repeated allocation.
    auto fill = [](Root& root, int pairs, int inner) {
        root.Restart();
        root.SetHex(u"0001");
        root.SetHex(u"01");
        root.SetArraySize(CELL_COLLECTION_ID, pairs);
        for (int i = 0; i < pairs; ++i) {
            // The digit follows the index: element 0 gets 00A0 and element 1 gets 00B0. The byte
            // after it is 01, then 02.
            root.SetHex(u"00" + std::u16string(1, u'A' + i) + u"0");
            root.SetHex(u"0" + std::u16string(1, u'1' + i));
        }
        root.SetArraySize(VOB_BLK_COLLECTION_ID, 1);
        // Sizing the outer array has entered its only element, whose first child is the inner
        // array, so this request finds it at once.
        root.SetArraySize(VOB_COLLECTION_ID, inner);
        for (int i = 0; i < inner; ++i) {
            root.SetHex(u"0022");
            root.SetHex(u"33");
        }
        root.SetHex(u"0044");
    };
    Root root;
    fill(root, 2, 1);
    // Kept to prove by address that the second pass reuses the elements instead of building new
    // ones.
    Pair* first = &root.pairs.GetAt(0);
    EXPECT_EQ(CodeOf([&] { fill(root, 2, 1); }), 0u);
    EXPECT_EQ(&root.pairs.GetAt(0), first);
    EXPECT_EQ(root.pairs.GetAt(1).a.GetValue(), 0xB0u);
    EXPECT_EQ(root.holders.GetAt(0).inner.GetAt(0).b.GetValue(), 0x33u);
    EXPECT_EQ(root.tail.GetValue(), 0x44u);
    // The array already holds 2 elements, so asking for 3 is refused when its length is given.
    EXPECT_EQ(CodeOf([&] { fill(root, 3, 1); }), 137u);
    // Named by any id, an array whose length a caller gave is the stop too.
    root.Restart();
    root.SetHex(u"0001");
    root.SetHex(u"01");
    root.SetArraySize(ANY_COLLECTION_ID, 2);
    root.SetHex(u"00C0");
    EXPECT_EQ(root.pairs.GetAt(0).a.GetValue(), 0xC0u);
    // The outer lengths match this time; the refusal comes from the nested array, which holds 1
    // element and is asked for 2.
    EXPECT_EQ(CodeOf([&] { fill(root, 2, 2); }), 137u);
}

TEST(IfoCursor, EmptyTargetHasNoFirstField)
{
    // The only child is an array without elements, so the walk finds no field at all. That has its
    // own code, 117, apart from the 119 for running past the last field.
    struct Empty : CFieldCursor {
        Empty()
        {
            Add(arr);
            Restart();
        }
        CDvdArrayCollection<Pair> arr{CELL_COLLECTION_ID, 1};
    } root;
    EXPECT_EQ(CodeOf([&] { root.SetHex(u"00"); }), 117u);
}

TEST(IfoCursor, ExplicitSizingTracesAndEntersElementZero)
{
    // Has to exist before the cursor calls whose reports it collects.
    ScopedReportRecorder recorder;
    Root root;
    root.SetHex(u"0001");
    root.SetHex(u"02");
    root.SetArraySize(CELL_COLLECTION_ID, 2);
    ASSERT_FALSE(recorder.sink.reports.empty());
    const FiledReport& trace = recorder.sink.reports.back();
    // The two spaces before the 2 belong to the expected text; the message for implicit sizing has
    // one.
    EXPECT_EQ(*trace.description, u"Explicit Set Array Length  2 For DVD Field Pair");
    EXPECT_EQ(trace.severity, 4);
    EXPECT_EQ(trace.kind, 32);
    EXPECT_EQ(*trace.sourceFile, u"corbisant");
    EXPECT_EQ(*trace.sourceLine, 190);
    EXPECT_EQ(trace.result, 0x00100000);
    EXPECT_FALSE(trace.classId.has_value());
    EXPECT_EQ(*trace.interfaceId, u"{DCA69E68-BB2F-4337-A0CA-99FAC9FE75D6}");
    // No positioning call is needed: the four values fill a and b of element 0, then a and b of
    // element 1.
    root.SetHex(u"0010");
    root.SetHex(u"11");
    root.SetHex(u"0020");
    root.SetHex(u"21");
    EXPECT_EQ(root.pairs.GetAt(0).a.GetValue(), 0x10u);
    EXPECT_EQ(root.pairs.GetAt(1).b.GetValue(), 0x21u);
}

TEST(IfoCursor, LengthRequestsFindOnlyTheNextNodeInFileOrder)
{
    {
        Root root;
        root.SetHex(u"0001");
        // A settable field lies before the array: the search fails at it.
        EXPECT_THROW(root.SetArraySize(CELL_COLLECTION_ID, 1), CFieldSearchFailure);
    }
    {
        Root root;
        root.SetHex(u"0001");
        root.SetHex(u"01");
        // Past the pairs and the holders only the tail field is left.
        EXPECT_THROW(root.SetArraySize(SUBPICTURE_COLLECTION_ID, 1), CFieldSearchFailure);
    }
    {
        struct OnlyArrays : CFieldCursor {
            OnlyArrays()
            {
                Add(head);
                Add(reserved);
                Add(arr);
                Restart();
            }
            CDvdWordField head{u"H"};
            CDvdReservedField reserved{4};
            CDvdArrayCollection<Pair> arr{CELL_COLLECTION_ID, 3};
        } root;
        root.SetHex(u"0001");
        // Behind the head lie only a reserved run and an array with another id. The search runs
        // out of nodes without meeting a settable field, which gives code 118 instead of
        // CFieldSearchFailure.
        EXPECT_EQ(CodeOf([&] { root.SetArraySize(AUDIO_COLLECTION_ID, 1); }), 118u);
    }
}

TEST(IfoCursor, ArrayLengthBoundsAndRepeats)
{
    ScopedReportRecorder recorder;
    CDvdArrayCollection<Pair> arr{CELL_COLLECTION_ID, 3};
    // Lengths from 1 to 3 are accepted here. The refused 0 and 4 leave the array empty, so a valid
    // length can still follow.
    EXPECT_EQ(CodeOf([&] { arr.SetArrayLength(0); }), 133u);
    EXPECT_EQ(CodeOf([&] { arr.SetArrayLength(4); }), 133u);
    EXPECT_EQ(arr.GetCount(), 0);
    arr.SetArrayLength(3);
    Pair* first = &arr.GetAt(0);
    arr.SetArrayLength(3);
    EXPECT_EQ(&arr.GetAt(0), first);
    EXPECT_EQ(CodeOf([&] { arr.SetArrayLength(2); }), 137u); // before the bound is looked at
    EXPECT_EQ(CodeOf([&] { arr.SetArrayLength(9); }), 137u);
    // Both accepted calls with length 3 leave a trace, the repeated one included. The refused
    // lengths 2 and 9 could not match this text.
    int traces = 0;
    for (const auto& r : recorder.sink.reports)
        if (*r.description == u"Implicit Set Array Length 3 For DVD Field Pair") ++traces;
    EXPECT_EQ(traces, 2);
    EXPECT_EQ(CodeOf([&] { arr.GetAt(-1); }), 102u);
    EXPECT_EQ(CodeOf([&] { arr.GetAt(3); }), 102u);
}

TEST(IfoCursor, EmptyArrayAnswersOnlyItsIdAndAny)
{
    CDvdArrayCollection<Pair> arr{CELL_COLLECTION_ID, 3};
    // First answers 0 when the id matches and 1 when it does not.
    EXPECT_EQ(arr.First(ORBIS_UNKNOWN), 1);
    EXPECT_EQ(arr.First(ANY_COLLECTION_ID), 0);
    EXPECT_EQ(arr.First(CELL_COLLECTION_ID), 0);
    EXPECT_EQ(arr.First(VOB_COLLECTION_ID), 1);
    EXPECT_TRUE(arr.IsComplete());
    EXPECT_EQ(arr.GetSize(), 0u);
    // An empty array counts as complete until it is marked as required; giving it a length then
    // clears the mark.
    arr.SetRequired(true);
    EXPECT_FALSE(arr.IsComplete());
    arr.SetArrayLength(1);
    EXPECT_FALSE(arr.IsRequired());
}

TEST(IfoCursor, AValueCallIntoAnArrayWhoseFirstElementStartsWithAnArray)
{
    {
        Root root;
        root.SetHex(u"0001");
        root.SetHex(u"01");
        root.SetArraySize(VOB_BLK_COLLECTION_ID, 2);
        // Element 0 has been entered but begins with an array that has no length, so the value has
        // no field to go to. This differs from empty arrays met while walking, which are passed
        // over.
        EXPECT_EQ(CodeOf([&] { root.SetHex(u"0001"); }), 101u);
    }
    {
        Root root;
        root.SetHex(u"0001");
        root.SetHex(u"01");
        root.SetArraySize(VOB_BLK_COLLECTION_ID, 2);
        root.SetArraySize(VOB_COLLECTION_ID, 1); // block 1's own array
        root.SetHex(u"0007");
        EXPECT_EQ(root.holders.GetAt(0).inner.GetAt(0).a.GetValue(), 7u);
        // Fills the last field of block 1, so the next length search moves on into block 2.
        root.SetHex(u"08");
        root.SetArraySize(VOB_COLLECTION_ID, 2); // block 2's, found by walking on
        EXPECT_EQ(root.holders.GetAt(1).inner.GetCount(), 2);
    }
}

TEST(IfoCursor, ALengthRightAfterSizingIsForTheArrayItself)
{
    // Positioned before element 0, the array is the stop: the same length
    // keeps it, another is a repeated allocation.
    Root root;
    root.SetHex(u"0001");
    root.SetHex(u"01");
    root.SetArraySize(VOB_BLK_COLLECTION_ID, 1);
    Holder* first = &root.holders.GetAt(0);
    // Calls the array itself, not the root, while the cursor still stands before its element 0.
    EXPECT_EQ(CodeOf([&] { root.holders.SetArraySize(1); }), 0u);
    EXPECT_EQ(&root.holders.GetAt(0), first);
    EXPECT_EQ(CodeOf([&] { root.holders.SetArraySize(2); }), 137u);
}

TEST(IfoCursor, SizesPadToSectors)
{
    // Sizes round up to whole sectors of 2048 bytes: 2048 stays as it is, while one byte more
    // takes a second sector.
    const std::pair<int, std::uint32_t> cases[] = {{1030, 2048}, {2048, 2048}, {2049, 4096}, {1, 2048}};
    for (auto [content, size] : cases) {
        Aligned a(content);
        EXPECT_EQ(a.GetContentSize(), static_cast<std::uint32_t>(content));
        EXPECT_EQ(a.GetSize(), size) << content;
        // The written image must be as long as GetSize promised, padding included.
        const auto image = WriteImage(a);
        EXPECT_EQ(image.size(), size);
    }
}

TEST(IfoCursor, WriteLeavesThePaddingZeroAndChecksTheSize)
{
    Aligned a(3);
    a.data.SetHex(u"AABBCC");
    const auto image = WriteImage(a);
    ASSERT_EQ(image.size(), 2048u);
    EXPECT_EQ(image[0], 0xAA);
    EXPECT_EQ(image[2], 0xCC);
    for (std::size_t i = 3; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
}

TEST(IfoCursor, TextAndCommandBytesBecomeHex)
{
    struct Texts : CFieldCursor {
        Texts()
        {
            Add(name);
            Add(command);
            Restart();
        }
        CDvdDataField name{u"N", 4};
        CPRE_POST_C_CMD command;
    } root;
    // UTF-8 C3 A9 74 C3 A9: five bytes do not fit four.
    EXPECT_EQ(CodeOf([&] { root.SetText(u"\u00e9t\u00e9"); }), 126u);
    // A text that is too long must not mark the field as given.
    EXPECT_FALSE(root.name.State().given);
    Texts second;
    // Three characters, but four bytes in UTF-8, which fill the field exactly.
    second.SetText(u"ab\u00e9");
    EXPECT_EQ(second.name.ToHex(), u"6162C3A9");
    const std::uint8_t cmd[8] = {0x30, 0x02, 0, 0, 0, 1, 0, 0xFF};
    second.SetCommandBytes(cmd);
    EXPECT_EQ(second.command.ToHex(), u"30020000000100FF");
}

TEST(IfoCursor, UnresolvedHexLeavesTheFieldForItsOwner)
{
    ScopedReportRecorder recorder;
    struct One : CFieldCursor {
        One()
        {
            Add(address);
            Restart();
        }
        CDvdAddressField address{u"VTS_EA"};
    } root;
    // Writes the bytes directly, without the cursor. The 5 is there to show that the unresolved
    // text is reported but not stored.
    root.address.Bytes().SetLong(5);
    root.SetUnresolvedHex(u"FFFFFFFF");
    EXPECT_FALSE(root.address.IsComplete());
    EXPECT_EQ(root.address.GetLong(), 5u);
    ASSERT_EQ(recorder.sink.reports.size(), 1u);
    EXPECT_EQ(*recorder.sink.reports[0].description, u"Set Unresolved Hex FFFFFFFF To DVD Field VTS_EA");
    EXPECT_EQ(*recorder.sink.reports[0].sourceLine, 277);

    One second;
    // Two bytes do not fit the four-byte address field.
    EXPECT_EQ(CodeOf([&] { second.SetUnresolvedHex(u"FFFF"); }), 134u);
    EXPECT_EQ(recorder.sink.reports.size(), 2u); // traced before the length check
}

TEST(IfoCursor, ADeclaredTableWithoutFieldsIsPassedOver)
{
    struct NoFields : CDvdCollection {
        NoFields() : CDvdCollection(u"Empty") { }
    };
    struct Root2 : CFieldCursor {
        Root2()
        {
            Add(head);
            Add(empty);
            Add(tail);
            Restart();
        }
        CDvdWordField head{u"H"};
        CDvdArrayCollection<NoFields> empty{TXTDT_MG_COLLECTION_ID, 1};
        CDvdWordField tail{u"T"};
    } root;
    root.SetHex(u"0001");
    // Gives the table its single element. As that element has no field, the next value goes
    // straight to the tail.
    root.SetExists(TXTDT_MG_COLLECTION_ID);
    root.SetHex(u"0002");
    EXPECT_EQ(root.tail.GetValue(), 2u);
    EXPECT_EQ(root.empty.GetCount(), 1);
}
