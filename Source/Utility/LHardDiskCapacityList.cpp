/*
 * Keeps shortage records in the order they were added, each one owned by the list. Assignment
 * empties the list and rebuilds it through the copying AddHardDiskCapacity, so two lists do not
 * share records.
 */
#include "LHardDiskCapacityList.h"

#include <new>

namespace Varnis {

LHardDiskCapacityList::LHardDiskCapacityList() = default;

LHardDiskCapacityList::~LHardDiskCapacityList() = default;

LHardDiskCapacityList& LHardDiskCapacityList::operator=(const LHardDiskCapacityList& other)
{
    // Without this test a self-assignment would clear the records before copying them.
    if (this == &other) {
        return *this;
    }
    destroyMembers();
    copyMembers(other);
    return *this;
}

unsigned int LHardDiskCapacityList::GetListCount() const
{
    return static_cast<unsigned int>(m_records.size());
}

const LHardDiskCapacity& LHardDiskCapacityList::GetHardDiskCapacity(unsigned int index) const
{
    if (index >= m_records.size()) {
        throw ArrayIndexOutOfBoundsException("LHardDiskCapacityList::GetHardDiskCapacity");
    }
    return *m_records[index];
}

ShortageType LHardDiskCapacityList::GetShortageType(unsigned int index) const
{
    // Goes through GetHardDiskCapacity for its index check, so a bad index throws under that
    // method's name.
    return GetHardDiskCapacity(index).shortageType;
}

void LHardDiskCapacityList::AddHardDiskCapacity(LHardDiskCapacity* record)
{
    std::unique_ptr<LHardDiskCapacity> owned(record); // handed over; freed if it cannot be kept
    // Null is dropped here, so stored pointers can be dereferenced without a test in
    // GetHardDiskCapacity and copyMembers.
    if (owned == nullptr) {
        return;
    }
    try {
        m_records.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        // The list reports nothing.
    }
}

void LHardDiskCapacityList::AddHardDiskCapacity(const LHardDiskCapacity& record)
{
    try {
        m_records.push_back(std::make_unique<LHardDiskCapacity>(record));
    } catch (const std::bad_alloc&) { }
}

void LHardDiskCapacityList::destroyMembers()
{
    m_records.clear();
}

void LHardDiskCapacityList::copyMembers(const LHardDiskCapacityList& other)
{
    for (const std::unique_ptr<LHardDiskCapacity>& record : other.m_records) {
        AddHardDiskCapacity(*record);
    }
}

} // namespace Varnis
