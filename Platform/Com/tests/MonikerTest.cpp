// Monikers, their enumerator, the running object table, display-name
// parsing and property bags.
#include <gtest/gtest.h>

#include "Com/Com.h"
#include "Com/Moniker.h"

using Discaro::Com::Ptr;

namespace {

Ptr<IMoniker> Named(const std::u16string& name, Ptr<IPropertyBag> bag = {})
{
    // The bag is optional; a moniker made without one has no storage to bind to, as
    // PropertyBagsCopyInAndOut checks. EXPECT_EQ is used because ASSERT_EQ does not compile in a
    // function that returns a value.
    Discaro::Com::MonikerSpec spec;
    spec.displayName = name;
    spec.properties = bag;
    Ptr<IMoniker> m;
    EXPECT_EQ(Discaro::Com::CreateMoniker(spec, m.Out()), S_OK);
    return m;
}

} // namespace

TEST(ComMoniker, EnumeratorGivesWhatIsLeftAndClonesItsPosition)
{
    std::vector<Ptr<IMoniker>> list = {Named(u"a"), Named(u"b"), Named(u"c")};
    Ptr<IEnumMoniker> e;
    ASSERT_EQ(Discaro::Com::CreateEnumMoniker(list, e.Out()), S_OK);
    // Next fills plain pointers side by side, each with a reference that the test must release by
    // hand.
    IMoniker* got[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(Discaro::Com::DisplayNameOf(got[1]), u"b");
    for (auto* m : got) m->Release();
    Ptr<IEnumMoniker> copy;
    // Cloned after two of three items, so both enumerators now stand before "c" and move
    // independently from there.
    ASSERT_EQ(e->Clone(copy.Out()), S_OK);
    // Two are asked for and one is left: S_FALSE with a count of 1. Only got[0] was filled this
    // time, so only it is released below; got[1] still holds a pointer already given back.
    EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    got[0]->Release();
    Ptr<IMoniker> third;
    EXPECT_EQ(copy->Next(1, third.Out(), nullptr), S_OK) << "the clone starts where the original stood";
    EXPECT_EQ(Discaro::Com::DisplayNameOf(third.Get()), u"c");
    // The enumerator is at its end here, yet the answer is E_INVALIDARG and not S_FALSE: the
    // missing count is refused before the position matters.
    EXPECT_EQ(e->Next(2, got, nullptr), E_INVALIDARG) << "more than one needs a count";
}

TEST(ComMoniker, RunningObjectTableFindsObjectsByName)
{
    Ptr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.Out()), S_OK);
    // Two separate objects with equal text. Registering one and asking with the other shows that
    // the table compares names and not addresses.
    Ptr<IMoniker> name = Named(u"!Running-Test"), same = Named(u"!Running-Test");
    Ptr<IPropertyBag> object;
    ASSERT_EQ(Discaro::Com::CreatePropertyBag({}, object.Out()), S_OK);
    DWORD cookie = 0, second = 0;
    EXPECT_EQ(table->IsRunning(same.Get()), S_FALSE);
    ASSERT_EQ(table->Register(0, object.Get(), name.Get(), &cookie), S_OK);
    // This is a success code, not an error: the second registration is made as well and gets its
    // own cookie, so both cookies must be revoked below before the name is gone.
    EXPECT_EQ(table->Register(0, object.Get(), name.Get(), &second), 0x000401E7) << "already registered";
    EXPECT_EQ(table->IsRunning(same.Get()), S_OK);
    EXPECT_EQ(same->IsRunning(nullptr, nullptr, nullptr), S_OK);
    Ptr<IUnknown> found;
    ASSERT_EQ(table->GetObject(same.Get(), found.Out()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IUnknown*>(object.Get()));
    // A registered name parses to its moniker.
    Ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.Out()), S_OK);
    Ptr<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context.Get(), u"!Running-Test", &eaten, parsed.Out()), S_OK);
    EXPECT_EQ(parsed->IsEqual(name.Get()), S_OK);
    EXPECT_EQ(table->Revoke(cookie), S_OK);
    EXPECT_EQ(table->Revoke(second), S_OK);
    // A cookie is good for one Revoke; using it again is an invalid argument.
    EXPECT_EQ(table->Revoke(second), E_INVALIDARG);
    // With both entries gone the name fails in two ways: the table has no object for it, and the
    // parser no longer accepts the text.
    EXPECT_EQ(table->GetObject(same.Get(), found.Out()), MK_E_UNAVAILABLE);
    EXPECT_EQ(MkParseDisplayName(context.Get(), u"!Running-Test", &eaten, parsed.Out()), MK_E_SYNTAX);
}

TEST(ComMoniker, ParsersTakeTheirPrefixInAnyLetterCase)
{
    Ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.Out()), S_OK);
    Ptr<IMoniker> parsed;
    // Starts at a value that neither parse below should leave, so the checks prove that the count
    // was written.
    ULONG eaten = 7;
    {
        // The parser is known only while this object lives, hence the inner block: the same kind
        // of name is parsed again after it.
        Discaro::Com::DisplayNameParserRegistration parser(
            u"@test:", [](IBindCtx*, std::u16string_view name, IMoniker** out) -> HRESULT {
                // The prefix "@test:" has 6 characters, so a name needs at least 7 to hold
                // anything after it. The bare prefix therefore fails below, and the eaten count
                // goes back to 0.
                if (name.size() < 7) return MK_E_SYNTAX;
                // The parser gets the whole name, prefix included and as the caller typed it, so
                // the display name keeps "@TEST:" in capitals.
                return Discaro::Com::CreateMoniker({std::u16string(name), nullptr, {}}, out);
            });
        ASSERT_EQ(MkParseDisplayName(context.Get(), u"@TEST:thing", &eaten, parsed.Out()), S_OK);
        // 6 characters of prefix and 5 of "thing".
        EXPECT_EQ(eaten, 11u);
        EXPECT_EQ(Discaro::Com::DisplayNameOf(parsed.Get()), u"@TEST:thing");
        Ptr<IUnknown> bound;
        EXPECT_EQ(parsed->BindToObject(nullptr, nullptr, IID_IUnknown, bound.OutVoid()), MK_E_NOOBJECT)
            << "nothing to bind";
        EXPECT_EQ(MkParseDisplayName(context.Get(), u"@test:", &eaten, parsed.Out()), MK_E_SYNTAX);
        EXPECT_EQ(eaten, 0u);
    }
    EXPECT_EQ(MkParseDisplayName(context.Get(), u"@test:thing", &eaten, parsed.Out()), MK_E_SYNTAX)
        << "a parser goes with its registration";
}

TEST(ComMoniker, PropertyBagsCopyInAndOut)
{
    Discaro::Com::PropertyList values;
    values.emplace_back(u"FriendlyName", Discaro::Com::MakeBstr(u"Deck"));
    values.emplace_back(u"Rate", Discaro::Com::MakeI4(7));
    Ptr<IPropertyBag> bag;
    ASSERT_EQ(Discaro::Com::CreatePropertyBag(values, bag.Out()), S_OK);
    // The originals are cleared before the first read, so "Deck" can only come from a copy that
    // the bag made for itself.
    for (auto& v : values) VariantClear(&v.second);
    Ptr<IMoniker> moniker = Named(u"m", bag), bare = Named(u"n");
    Ptr<IPropertyBag> again;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, again.OutVoid()), S_OK);
    EXPECT_EQ(bare->BindToStorage(nullptr, nullptr, IID_IPropertyBag, again.OutVoid()), MK_E_NOSTORAGE);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(Discaro::Com::BstrView(v.bstrVal), u"Deck");
    // Frees the string that Read handed over before the variant is used again.
    VariantClear(&v);
    EXPECT_EQ(bag->Read(u"Missing", &v, nullptr), E_INVALIDARG);
    VARIANT eight = Discaro::Com::MakeI4(8);
    // Replaces the 7 stored at creation. The integer read back owns no memory, so v needs no
    // clearing at the end.
    ASSERT_EQ(bag->Write(u"Rate", &eight), S_OK);
    ASSERT_EQ(bag->Read(u"Rate", &v, nullptr), S_OK);
    EXPECT_EQ(v.lVal, 8);
}
