// Calls in an order no caller should make must end in the model's own
// failures, never in a crash or a read outside a field: a valid disc's
// compile calls are replayed with a few of them dropped, repeated, swapped
// or changed, and whatever was built is then resolved and written.
#include <random>

#include <gtest/gtest.h>

#include "IfoFill.h"
#include "IfoTestSupport.h"

using namespace Orbisant;
using IfoTest::FillOp;

namespace {

template <class F>
void Tolerate(F&& call)
{
    try {
        call();
    } catch (const CMuxerException&) {
    } catch (const CFieldSearchFailure&) { }
}

std::vector<FillOp> ValidDisc()
{
    std::vector<FillOp> ops;
    CDVD dvd;
    IfoTest::Filler f{dvd, &ops};
    IfoTest::VideoManagerShape vmg;
    vmg.menus = true;
    vmg.countries = 1;
    IfoTest::FillVideoManager(f, vmg);
    IfoTest::TitleSetShape ts;
    ts.menus = true;
    ts.timeMapEntries = {2};
    ts.pgcs = {IfoTest::PgcShape{1, 1, 1, 2, 2}};
    ts.titleCells = 2;
    IfoTest::FillTitleSet(f, ts);
    return ops;
}

void Mutate(std::vector<FillOp>& ops, std::mt19937& rng)
{
    const std::size_t i = rng() % ops.size();
    switch (rng() % 6) {
    case 0: ops.erase(ops.begin() + static_cast<long>(i)); break;
    case 1: ops.insert(ops.begin() + static_cast<long>(i), ops[i]); break;
    case 2:
        if (i + 1 < ops.size()) std::swap(ops[i], ops[i + 1]);
        break;
    case 3: // a length one digit pair longer or shorter, or one digit off
        if (!ops[i].text.empty() && rng() % 2 == 0)
            ops[i].text.pop_back();
        else
            ops[i].text += u"00";
        break;
    case 4: // another count: the last digit of a value, or an array length
        if (ops[i].kind == FillOp::Kind::Size)
            ops[i].n = static_cast<int>(rng() % 4);
        else if (!ops[i].text.empty())
            ops[i].text.back() = static_cast<char16_t>(u'0' + rng() % 4);
        else
            ops[i].n = static_cast<int>(rng() % 4) - 1;
        break;
    case 5: // a length request with another id
        if (ops[i].kind == FillOp::Kind::Size) ops[i].id = static_cast<int>(rng() % 25);
        break;
    }
}

} // namespace

TEST(IfoRobustness, ChangedCallSequencesFailCleanly)
{
    const std::vector<FillOp> valid = ValidDisc();
    ASSERT_GT(valid.size(), 300u);
    int completed = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::vector<FillOp> ops = valid;
        const unsigned changes = 1 + rng() % 3;
        for (unsigned c = 0; c < changes; ++c) Mutate(ops, rng);
        CDVD dvd;
        std::size_t reached = 0;
        for (const FillOp& op : ops) {
            Tolerate([&] {
                IfoTest::Apply(dvd, op);
                ++reached;
            });
        }
        if (reached == ops.size()) ++completed;
        Tolerate([&] { dvd.Resolve(); });
        Tolerate([&] { (void)dvd.IsComplete(); });
        Tolerate([&] { (void)WriteImage(dvd.VMGI); });
        for (int i = 0; i < dvd.titleSets.GetCount(); ++i)
            Tolerate([&] { (void)dvd.titleSets.GetAt(i).MakeIfoImage(); });
    }
    // Most changes are caught somewhere; some pass unnoticed (a value digit).
    EXPECT_LT(completed, 200);
}
