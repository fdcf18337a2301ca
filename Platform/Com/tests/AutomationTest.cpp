/*
 * Checks the automation layer from text storage up to late-bound calls: BSTRs first, then
 * conversion and copying of VARIANTs, then IDispatch on an object described by a static member
 * table. Sample forwards names and calls to the shared dispatch helpers together with its TABLE; a
 * call is matched to a row of MEMBERS, its arguments are coerced to the row's kinds, and the row's
 * function works on the object. The tests then read the object's log and level through the
 * fixture's raw pointer. Callers fill rgvarg last argument first, while Arg(0) is the first
 * declared one. Argument variants stay the caller's, so tests that pass texts or objects clear
 * them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Variant.h"
#include "TestObjects.h"

using Discaro::Com::Bstr;
using Discaro::Com::BstrView;
using Discaro::Com::MakeBstr;
using Discaro::Com::MakeI4;
using Discaro::Com::MakeR8;
using Discaro::Com::Variant;

TEST(Bstr, LengthPrefixTerminatorAndNullAsEmpty)
{
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    // The terminator follows the counted characters and is part of neither length.
    EXPECT_EQ(s[3], 0);
    // The four bytes before the text hold its length in bytes, not characters: 3 characters of 2
    // bytes give 6. memcpy reads them without treating the text as an integer object.
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    // Embedded zeros count; the text is not cut at them.
    BSTR z = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(z), 3u);
    EXPECT_EQ(BstrView(z), std::u16string_view(u"a\0b", 3));
    // Reallocating from a part of itself.
    ASSERT_TRUE(SysReAllocString(&s, s + 1));
    // The source lay inside the block being replaced, so its characters had to be copied before
    // that block was freed. Starting at the second character of "abc" leaves "bc".
    EXPECT_EQ(BstrView(s), u"bc");
    SysFreeString(s);
    SysFreeString(z);
    // A null BSTR stands for empty text: a null source allocates nothing, and length, view and
    // free all accept null.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrView(nullptr), u"");
    SysFreeString(nullptr);
    // Byte lengths may be odd. Three bytes hold one whole character and a half, so the character
    // count rounds down to 1 while the byte count stays 3.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    SysFreeString(odd);
}

namespace {

// Builds a VARIANT by writing n to the union member its kind uses. Any non-zero n becomes
// VARIANT_TRUE, which is -1, and VT_I2 narrows n, so it has to fit 16 bits. Kinds without a branch
// get n in lVal, where VT_EMPTY and VT_NULL ignore it. Use it only for kinds that own nothing.
VARIANT Of(VARTYPE vt, LONG n)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<std::int16_t>(n);
    else if (vt == VT_BOOL)
        v.boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
    else
        v.lVal = n;
    return v;
}

} // namespace

// Each row is one conversion with its flags, expected code and expected value. The rows fix the
// rounding, the range limits, the accepted spellings of text and which failure code answers which
// kind of bad input.
TEST(Variant, ChangeTypeTable)
{
    // A row owns its src until the loop clears it. Which expectation counts depends on the target
    // kind: number for I2, I4 and BOOL, text for BSTR, and the map of reals for R8.
    struct Case {
        const char* name;
        VARIANT src;
        VARTYPE to;
        WORD flags;
        HRESULT hr;
        LONG number; // for numeric and BOOL results
        const char16_t* text; // for BSTR results
    };
    // R8 results, by case name.
    const std::map<std::string, double> reals = {
        {"text to R8", 12.5}, {"True text to R8", -1.0}, {"I4 to R8", -7.0}};
    // Rounding comes before the range check. 2.5 gives 2 and -3.5 gives -4, each to the even
    // neighbour; -32768.4 rounds to -32768 and still fits I2, while 2147483647.6 rounds to
    // 2147483648, one past the largest LONG, and overflows. To BOOL, by contrast, 0.25 is true:
    // the value is compared with zero, not rounded first.
    std::vector<Case> cases = {
        {"I4 to I2", Of(VT_I4, -32768), VT_I2, 0, S_OK, -32768, nullptr},
        {"I4 to I2 overflow", Of(VT_I4, 40000), VT_I2, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"text to I4", MakeBstr(u"  -123 "), VT_I4, 0, S_OK, -123, nullptr},
        {"text overflow", MakeBstr(u"99999999999"), VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"text not a number", MakeBstr(u"12a"), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"empty text", MakeBstr(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"True text to BOOL", MakeBstr(u"tRUE"), VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
        {"number text to BOOL", MakeBstr(u"0"), VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
        {"I4 to BOOL", Of(VT_I4, 7), VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
        {"BOOL to I4", Of(VT_BOOL, 1), VT_I4, 0, S_OK, -1, nullptr},
        {"BOOL to text", Of(VT_BOOL, 1), VT_BSTR, 0, S_OK, 0, u"-1"},
        {"BOOL to alpha text", Of(VT_BOOL, 0), VT_BSTR, VARIANT_ALPHABOOL, S_OK, 0, u"False"},
        {"I4 to text", Of(VT_I4, -2147483647 - 1), VT_BSTR, 0, S_OK, 0, u"-2147483648"},
        {"EMPTY to I4", Of(VT_EMPTY, 0), VT_I4, 0, S_OK, 0, nullptr},
        {"EMPTY to text", Of(VT_EMPTY, 0), VT_BSTR, 0, S_OK, 0, u""},
        {"NULL to I4", Of(VT_NULL, 0), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"missing to I4", Discaro::Com::MakeMissing(), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"R8 to I4 rounds half to even", MakeR8(2.5), VT_I4, 0, S_OK, 2, nullptr},
        {"R8 to I4 rounds half to even (odd)", MakeR8(-3.5), VT_I4, 0, S_OK, -4, nullptr},
        {"R8 to I4 overflow", MakeR8(2147483647.6), VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"NaN to I4", MakeR8(std::nan("")), VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"R8 to I2", MakeR8(-32768.4), VT_I2, 0, S_OK, -32768, nullptr},
        {"small R8 to BOOL", MakeR8(0.25), VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
        {"zero R8 to BOOL", MakeR8(-0.0), VT_BOOL, 0, S_OK, VARIANT_FALSE, nullptr},
        {"R8 to text", MakeR8(-0.1), VT_BSTR, 0, S_OK, 0, u"-0.1"},
        {"large R8 to text", MakeR8(1e21), VT_BSTR, 0, S_OK, 0, u"1E+21"},
        {"text to R8", MakeBstr(u" +1.25e1 "), VT_R8, 0, S_OK, 0, nullptr},
        {"True text to R8", MakeBstr(u"True"), VT_R8, 0, S_OK, 0, nullptr},
        {"inf text to R8", MakeBstr(u"inf"), VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"text too large for R8", MakeBstr(u"1e400"), VT_R8, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"I4 to R8", Of(VT_I4, -7), VT_R8, 0, S_OK, 0, nullptr},
        {"NULL to R8", Of(VT_NULL, 0), VT_R8, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"unknown kind", Of(7 /* VT_DATE */, 0), VT_I4, 0, DISP_E_BADVARTYPE, 0, nullptr},
    };
    for (Case& c : cases) {
        // The target starts with a recognisable value, so a failed conversion that wrote to it
        // would show.
        VARIANT out = MakeI4(99);
        const HRESULT hr = VariantChangeType(&out, &c.src, c.flags, c.to);
        EXPECT_EQ(hr, c.hr) << c.name;
        if (FAILED(c.hr)) {
            EXPECT_EQ(out.vt, VT_I4) << c.name << ": the target is unchanged on failure";
            EXPECT_EQ(out.lVal, 99) << c.name;
        } else {
            EXPECT_EQ(out.vt, c.to) << c.name;
            switch (c.to) {
            case VT_I2: EXPECT_EQ(out.iVal, c.number) << c.name; break;
            case VT_I4: EXPECT_EQ(out.lVal, c.number) << c.name; break;
            case VT_BOOL: EXPECT_EQ(out.boolVal, c.number) << c.name; break;
            case VT_BSTR: EXPECT_EQ(BstrView(out.bstrVal), c.text) << c.name; break;
            // The map is asked with at(), which throws for an absent name, so a new row that
            // succeeds with an R8 result needs an entry in reals under exactly the same name.
            case VT_R8: EXPECT_EQ(out.dblVal, reals.at(c.name)) << c.name; break;
            default: break;
            }
        }
        VariantClear(&out);
        // The unsupported kind is skipped; Of stored a plain zero in it, so it holds nothing to
        // release.
        if (c.src.vt != 7) VariantClear(&c.src);
    }
}

// Follows one object's reference count through variants: 1 for the creator, 2 once a holds it, 3
// once b is a copy, and back to 1 when the block ends.
TEST(Variant, CopyAndClearKeepCountsAndTexts)
{
    using namespace ComTest;
    ICounter* counter = nullptr;
    ASSERT_EQ(Discaro::Com::CreateObject<Counter>(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    {
        // The variant has a reference of its own, so counter stays valid for the creator whatever
        // happens to a.
        Variant a(Discaro::Com::MakeUnknown(counter));
        EXPECT_EQ(RefCount(counter), 2u);
        Variant b;
        ASSERT_EQ(VariantCopy(&b, &a.Get()), S_OK);
        EXPECT_EQ(RefCount(counter), 3u);
        // To IDispatch: the object has none.
        Variant c;
        // The refused conversion must leave a's reference alone and take none, or the final
        // Release would not return 0.
        EXPECT_EQ(VariantChangeType(&c, &a.Get(), 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
        // In place: a text changed into itself stays a separate copy.
        Variant t(MakeBstr(u"12"));
        // Source and target are the same variant, so the text has to be read before the number
        // replaces it.
        ASSERT_EQ(VariantChangeType(&t, &t.Get(), 0, VT_I4), S_OK);
        EXPECT_EQ(t.Get().lVal, 12);
    }
    // Both variants are gone by now, so this is the last reference and the count reaches zero.
    EXPECT_EQ(counter->Release(), 0u);
}

// A dual-style object described by a static table.
namespace {

constexpr IID IID_ISample = Discaro::Com::MakeGuid("6F1C2A10-0B5E-4C61-9E43-2D7A51B0C010");

// Adds no methods to IDispatch, so one pointer can answer for both interface ids.
struct ISample : IDispatch { };

// The automation object under test. It has no dispatch logic of its own: a new member needs a
// function and a row in MEMBERS, and no change to Invoke.
class Sample : public ISample, public Discaro::Com::ObjectRoot {
public:
    // One entry for each RunStep that reached the object, as "callback" or "none", the number,
    // then the text or "missing". RunStep returns the new size, and an empty log proves that a
    // call was refused beforehand.
    std::vector<std::u16string> log;
    LONG level = 3;

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Discaro::Com::DispatchGetIDsOfNames(TABLE, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ex,
                   UINT* argErr) override
    {
        // The object travels as a void pointer, and the member functions cast it back to Sample.
        // It must therefore be passed as a Sample pointer; with two base classes, a pointer to one
        // of the bases could have another address.
        return Discaro::Com::DispatchInvoke(TABLE, this, id, iid, flags, params, result, ex, argErr);
    }

    // Only declared here, because the rows point at functions that need the complete class.
    static const Discaro::Com::DispatchTable TABLE;

protected:
    void* GetInterface(REFIID iid) override
    {
        // The result is a void pointer, so the cast to the interface has to be explicit: the
        // caller will treat the address as an IDispatch or ISample. Unknown ids give null.
        return (iid == IID_IDispatch || iid == IID_ISample) ? static_cast<ISample*>(this) : nullptr;
    }
};

// Argument kinds in declared order, the reverse of rgvarg. Arguments are coerced to these before
// the member function runs, which is why it can read punkVal, lVal and bstrVal without checking
// the kind.
const VARTYPE STEP_ARGS[] = {VT_UNKNOWN, VT_I4, VT_BSTR};
const VARTYPE LEVEL_ARGS[] = {VT_I4};

// Records its arguments as one log entry: an object, 5 and "folder" become "callback,5,folder".
// The number is written as a single character counted from '0', so only 0 to 9 read as digits.
HRESULT InvokeStep(void* object, Discaro::Com::DispatchCall& call)
{
    auto* self = static_cast<Sample*>(object);
    std::u16string entry = call.Arg(0).punkVal ? u"callback," : u"none,";
    entry += std::u16string(1, static_cast<char16_t>(u'0' + call.Arg(1).lVal)) + u",";
    // Missing has to be asked first, since an omitted argument carries no text to read.
    entry += call.Missing(2) ? std::u16string(u"missing") : std::u16string(BstrView(call.Arg(2).bstrVal));
    self->log.push_back(entry);
    // The value 9 makes the method fail on purpose. The entry is already logged but the result is
    // untouched, so a test can tell a method that ran and failed from a call that was refused.
    if (call.Arg(1).lVal == 9) return static_cast<HRESULT>(0xC0A00001);
    call.result->vt = VT_I4;
    call.result->lVal = static_cast<LONG>(self->log.size());
    return S_OK;
}

// Reads the property into the result; it shares its name and id with PutLevel, and the call's
// flags choose between them.
HRESULT GetLevel(void* object, Discaro::Com::DispatchCall& call)
{
    call.result->vt = VT_I4;
    call.result->lVal = static_cast<Sample*>(object)->level;
    return S_OK;
}

// LEVEL_ARGS has already turned the value into an I4, so a caller may assign the text "8" and
// level becomes 8.
HRESULT PutLevel(void* object, Discaro::Com::DispatchCall& call)
{
    static_cast<Sample*>(object)->level = call.Arg(0).lVal;
    return S_OK;
}

// VT_VARIANT as the declared kind asks for no coercion; the argument arrives with the kind the
// caller gave it.
const VARTYPE ANY_ARGS[] = {VT_VARIANT};

// Keeps the kind it was given, whatever it is.
HRESULT EchoKind(void*, Discaro::Com::DispatchCall& call)
{
    call.result->vt = VT_I4;
    call.result->lVal = call.Arg(0).vt;
    return S_OK;
}

// Lets a C++ exception out of a member function. It must not cross Invoke, whose callers expect an
// HRESULT.
HRESULT Throws(void*, Discaro::Com::DispatchCall&)
{
    throw std::runtime_error("escaped");
}

// After the argument kinds come how many there are and how many are required: RunStep takes three
// and needs two, so only its text may be left out. The two Level rows share id 2 and differ in
// their flags.
const Discaro::Com::DispatchMember MEMBERS[] = {
    {u"RunStep", 1, DISPATCH_METHOD, STEP_ARGS, 3, 2, &InvokeStep},
    {u"Level", 2, DISPATCH_PROPERTYGET, nullptr, 0, 0, &GetLevel},
    {u"Level", 2, DISPATCH_PROPERTYPUT, LEVEL_ARGS, 1, 1, &PutLevel},
    {u"Kind", 3, DISPATCH_METHOD, ANY_ARGS, 1, 1, &EchoKind},
    {u"Throws", 4, DISPATCH_METHOD, nullptr, 0, 0, &Throws},
};

} // namespace

const Discaro::Com::DispatchTable Sample::TABLE{MEMBERS, sizeof MEMBERS / sizeof MEMBERS[0]};

// Gives each test a fresh Sample, seen through IDispatch as a caller sees it and directly for
// checking its state. Only dispatch holds a reference; sample is borrowed and valid as long as
// dispatch is.
class DispatchByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Discaro::Com::CreateObject<Sample>(nullptr, IID_IDispatch, dispatch.OutVoid()), S_OK);
        // Goes back down the path GetInterface took up, from IDispatch through ISample to the
        // object.
        sample = static_cast<Sample*>(static_cast<ISample*>(dispatch.Get()));
    }
    // Looks up a single name. The interface takes writable strings, hence the local copy, and a
    // failed lookup is reported here but does not stop the calling test.
    DISPID IdOf(const char16_t* name)
    {
        std::u16string copy(name);
        LPOLESTR names[] = {copy.data()};
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK);
        return id;
    }
    Discaro::Com::Ptr<IDispatch> dispatch;
    Sample* sample = nullptr;
};

TEST_F(DispatchByName, NamesCompareWithoutCase)
{
    EXPECT_EQ(IdOf(u"runstep"), 1);
    EXPECT_EQ(IdOf(u"LEVEL"), 2);
    std::u16string unknown = u"Nope";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // An unknown name also overwrites the id, so a caller that ignores the code does not go on
    // with a stale one.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(DispatchByName, ArgumentsArriveReversedAndCoerced)
{
    // rgvarg holds the last argument first: text, stop handle, callback.
    VARIANT args[3] = {MakeBstr(u"folder"), MakeBstr(u"5"), Discaro::Com::MakeUnknown(dispatch.Get())};
    // The four fields are the arguments, the ids of named arguments, the argument count and the
    // named count. Here args[2] becomes Arg(0), and the text "5" in args[1] is coerced to the
    // number 5.
    DISPPARAMS params{args, nullptr, 3, 0};
    Variant result;
    ASSERT_EQ(dispatch->Invoke(IdOf(u"RunStep"), IID_NULL, 0x800, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(sample->log.size(), 1u);
    EXPECT_EQ(sample->log[0], u"callback,5,folder");
    EXPECT_EQ(result.Get().vt, VT_I4);
    // The third argument holds a reference to the object under test itself; without this the
    // object would outlive the fixture.
    for (VARIANT& v : args) VariantClear(&v);
}

// Leaving the last argument off and passing the missing marker must look the same to the method.
// With two arguments, rgvarg {4, null} gives Arg(0) null, Arg(1) 4 and Arg(2) missing.
TEST_F(DispatchByName, OmittedOptionalArrivesMissing)
{
    struct Case {
        const char* name;
        std::vector<VARIANT> args; // in rgvarg order
    };
    Case cases[] = {
        {"left off the end", {MakeI4(4), Discaro::Com::MakeUnknown(nullptr)}},
        {"passed as missing", {Discaro::Com::MakeMissing(), MakeI4(4), Discaro::Com::MakeUnknown(nullptr)}},
    };
    for (Case& c : cases) {
        sample->log.clear();
        DISPPARAMS params{c.args.data(), nullptr, static_cast<UINT>(c.args.size()), 0};
        // No result is asked for, yet InvokeStep writes one through call.result, so the dispatcher
        // has to provide the storage.
        EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK)
            << c.name;
        ASSERT_EQ(sample->log.size(), 1u) << c.name;
        EXPECT_EQ(sample->log[0], u"none,4,missing") << c.name;
        for (VARIANT& v : c.args) VariantClear(&v);
    }
}

// A refusal must name its cause and, where one argument is to blame, its position in rgvarg. None
// of these calls may reach the object.
TEST_F(DispatchByName, RefusedCallsSayWhy)
{
    VARIANT wrong[3] = {MakeBstr(u"x"), MakeBstr(u"not a number"), Discaro::Com::MakeUnknown(nullptr)};
    VARIANT missingRequired[3] = {MakeBstr(u"x"), Discaro::Com::MakeMissing(), Discaro::Com::MakeUnknown(nullptr)};
    VARIANT four[4] = {MakeI4(0), MakeI4(0), MakeI4(0), MakeI4(0)};
    DISPID named = 7;
    // An expected argErr of 99 is the preset value: the refusal concerns the call as a whole and
    // leaves the position unwritten.
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        DISPPARAMS params;
        IID iid;
        HRESULT hr;
        UINT argErr;
    } cases[] = {
        {"wrong kind", 1, DISPATCH_METHOD, {wrong, nullptr, 3, 0}, IID_NULL, DISP_E_TYPEMISMATCH, 1},
        {"required omitted",
         1,
         DISPATCH_METHOD,
         {missingRequired, nullptr, 3, 0},
         IID_NULL,
         DISP_E_PARAMNOTOPTIONAL,
         1},
        {"too many", 1, DISPATCH_METHOD, {four, nullptr, 4, 0}, IID_NULL, DISP_E_BADPARAMCOUNT, 99},
        {"too few", 1, DISPATCH_METHOD, {four, nullptr, 1, 0}, IID_NULL, DISP_E_BADPARAMCOUNT, 99},
        {"named argument", 1, DISPATCH_METHOD, {wrong, &named, 3, 1}, IID_NULL, DISP_E_NONAMEDARGS, 99},
        {"unknown member", 77, DISPATCH_METHOD, {nullptr, nullptr, 0, 0}, IID_NULL, DISP_E_MEMBERNOTFOUND, 99},
        {"property called as method",
         2,
         DISPATCH_METHOD,
         {nullptr, nullptr, 0, 0},
         IID_NULL,
         DISP_E_MEMBERNOTFOUND,
         99},
        {"interface id not null",
         2,
         DISPATCH_PROPERTYGET,
         {nullptr, nullptr, 0, 0},
         IID_IDispatch,
         DISP_E_UNKNOWNINTERFACE,
         99},
    };
    for (Case& c : cases) {
        UINT argErr = 99;
        EXPECT_EQ(dispatch->Invoke(c.id, c.iid, 0, c.flags, &c.params, nullptr, nullptr, &argErr), c.hr) << c.name;
        EXPECT_EQ(argErr, c.argErr) << c.name;
    }
    EXPECT_TRUE(sample->log.empty()) << "no refused call reached the object";
    // Cleared only after the loop, because two rows share the set called wrong. The set of four
    // holds plain numbers and needs no clearing.
    for (VARIANT* set : {wrong, missingRequired})
        for (int i = 0; i < 3; ++i) VariantClear(&set[i]);
}

TEST_F(DispatchByName, PropertiesAndFailures)
{
    VARIANT value = MakeBstr(u"8");
    // A property value is passed as a named argument with this reserved id. It is the one name
    // accepted here, while an ordinary named argument is refused.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&value, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant got;
    // A caller may allow a method call and a property read at once.
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(got.Get().lVal, 8);
    VariantClear(&value);

    // A failing method: DISP_E_EXCEPTION, its own code in the record.
    VARIANT args[3] = {MakeBstr(u"x"), MakeI4(9), Discaro::Com::MakeUnknown(nullptr)};
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO ex{};
    Variant result;
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &ex, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, static_cast<SCODE>(0xC0A00001));
    // A failed method leaves the caller's result empty, so there is no half-made value to use or
    // free.
    EXPECT_EQ(result.Get().vt, VT_EMPTY);
    for (VARIANT& v : args) VariantClear(&v);
}

TEST_F(DispatchByName, AnyKindArgumentsPassUnchangedAndThrownErrorsStayInside)
{
    // Only the kind is set, since EchoKind reports nothing else. Coercion to any fixed kind would
    // show as a changed number.
    for (VARTYPE vt : {VT_NULL, VT_BOOL, VT_I2}) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = vt;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        Variant result;
        ASSERT_EQ(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(result.Get().lVal, vt);
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXCEPINFO ex{};
    EXPECT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ex, nullptr), DISP_E_EXCEPTION);
    // A runtime_error carries no HRESULT, so the record gets the general failure code, whereas a
    // method that returns a failure keeps its own.
    EXPECT_EQ(ex.scode, E_FAIL);
}
