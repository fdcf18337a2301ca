/*
 * Lays out a program chain of an IFO file as nested collections and derives the values that depend
 * on other fields. The constructors add the members in file order, and that order also gives the
 * positions the cursor code tests. While fields are fed, the command table sizes its own array
 * from its counts; afterwards the ComputeAddresses methods fill in offsets from the sizes of the
 * parts.
 */
#include "IfoProgramChain.h"

namespace Orbisant {

// Marked as given from the start, so an entry that is never fed keeps these defaults.
CPGC_SP_PLT::CPGC_SP_PLT() : CDvdDataField(u"PGC_SP_PLT", 4)
{
    m_bytes.SetByteAt(1, 16);
    m_bytes.SetByteAt(2, 16);
    m_bytes.SetByteAt(3, 16);
    m_state.MarkGiven();
}

CPGC_GI::CPGC_GI() : CDvdCollection(u"PGC_GI")
{
    PGC_CNT.MarkImplicit();
    PGC_UOP_CTL.MarkImplicit();
    Add(PGC_CNT);
    Add(PGC_PB_TM);
    Add(PGC_UOP_CTL);
    AddAll(PGC_AST_CTL);
    AddAll(PGC_SPST_CTL);
    Add(PGC_NV_CTL);
    AddAll(PGC_SP_PLT);
    Add(PGC_CMDT_SA);
    Add(PGC_PGMAP_SA);
    Add(C_PBIT_SA);
    Add(C_POSIT_SA);
}

CPGC_CMDT::CPGC_CMDT() : CDvdCollection(u"PGC_CMDT")
{
    Add(PRE_CMD_Ns);
    Add(POST_CMD_Ns);
    Add(C_CMD_Ns);
    Add(PGC_CMDT_EA);
    Add(commands);
}

void CPGC_CMDT::OnAdvance()
{
    // Position 2 is C_CMD_Ns, the last of the three counts, so the sum is complete here. Counts of
    // 2, 1 and 3 give six commands.
    if (m_current != 2) return;
    const long long sum = static_cast<long long>(PRE_CMD_Ns.GetValue()) + POST_CMD_Ns.GetValue() + C_CMD_Ns.GetValue();
    commands.SetArrayLength(sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(sum));
}

void CPGC_CMDT::ComputeAddresses()
{
    // The offset of the table's last byte: six commands give 8 * 6 + 7 = 55.
    PGC_CMDT_EA.SetAddress(static_cast<std::uint16_t>(8 * commands.GetCount() + 7));
}

void CPGC_CMDT::GetPosition(std::uint16_t& domain, std::uint16_t& kind)
{
    // The index of the command about to be fed: 0 while still on PGC_CMDT_EA, otherwise one past
    // the current one. With counts 2, 1 and 3, current index 1 gives n = 2, which is past the
    // first group and yields kind 2. On success domain is left alone.
    long long n;
    if (m_current == 3) {
        n = 0;
    } else if (m_current == 4) {
        n = static_cast<long long>(commands.GetCurrentIndex()) + 1;
    } else {
        domain = kind = 255;
        throw CMuxerException(Err::InvalidPosition);
    }
    const long long pre = PRE_CMD_Ns.GetValue(), post = POST_CMD_Ns.GetValue(), cell = C_CMD_Ns.GetValue();
    if (n < pre) {
        kind = 1;
        return;
    }
    n -= pre;
    if (n < post) {
        kind = 2;
        return;
    }
    n -= post;
    if (n < cell) {
        kind = 4;
        return;
    }
    domain = kind = 255;
    throw CMuxerException(Err::InvalidPosition);
}

CPGC_PGMAP::CPGC_PGMAP() : CDvdCollection(u"EN_CN")
{
    Add(entries);
}

std::uint32_t CPGC_PGMAP::GetPadding(std::uint32_t contentSize)
{
    // Pads to an even size: 5 bytes get one more, 6 get none.
    return contentSize % 2;
}

CC_PBI::CC_PBI() : CDvdCollection(u"C_PBI")
{
    Add(C_CAT);
    Add(C_PBTM);
    Add(C_FVOBU_SA);
    Add(C_FILVU_EA);
    Add(C_LVOBU_SA);
    Add(C_LVOBU_EA);
}

CC_POSI::CC_POSI() : CDvdCollection(u"C_POSI")
{
    Add(C_VOB_IDN);
    Add(reserved);
    Add(C_IDN);
}

CPGCI::CPGCI() : CPGCI(nullptr)
{ }

CPGCI::CPGCI(const char16_t* name) : CDvdCollection(name)
{
    Add(PGC_GI);
    Add(commandTable);
    Add(programMap);
    Add(cellPlayback);
    Add(cellPosition);
}

namespace {
// The start fields hold 16 bits: a sub-table further away cannot be
// addressed, and a cut address would point into the wrong bytes.
void SetStart(CDvdShortAddressField& field, std::uint32_t offset)
{
    if (offset > 0xFFFF) throw CMuxerException(Err::OutOfRange);
    field.SetAddress(static_cast<std::uint16_t>(offset));
}
} // namespace

void CPGCI::ComputeAddresses()
{
    // Sub-tables follow PGC_GI in the order they were added. An absent one gets address 0 and
    // takes no room, so the next starts where it would have been.
    std::uint32_t offset = PGC_GI.GetSize();
    if (commandTable.IsPresent()) {
        SetStart(PGC_GI.PGC_CMDT_SA, offset);
        offset += commandTable.GetSize();
    } else {
        PGC_GI.PGC_CMDT_SA.SetAddress(0);
    }
    if (programMap.IsPresent()) {
        SetStart(PGC_GI.PGC_PGMAP_SA, offset);
        offset += programMap.GetSize();
    } else {
        PGC_GI.PGC_PGMAP_SA.SetAddress(0);
    }
    if (cellPlayback.IsPresent()) {
        SetStart(PGC_GI.C_PBIT_SA, offset);
        offset += cellPlayback.GetSize();
    } else {
        PGC_GI.C_PBIT_SA.SetAddress(0);
    }
    if (cellPosition.IsPresent())
        SetStart(PGC_GI.C_POSIT_SA, offset);
    else
        PGC_GI.C_POSIT_SA.SetAddress(0);
}

} // namespace Orbisant
