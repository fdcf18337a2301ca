#include "LHardDiskCapacityList.h"

#include <new>

namespace Varnis {

LHardDiskCapacityList::LHardDiskCapacityList() : m_records(nullptr)
{
    try {
        m_records = new std::vector<LHardDiskCapacity*>();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LHardDiskCapacityList::LHardDiskCapacityList");
    }
}

LHardDiskCapacityList::~LHardDiskCapacityList()
{
    destroyMembers();
    delete m_records;
}

LHardDiskCapacityList& LHardDiskCapacityList::operator=(const LHardDiskCapacityList& other)
{
    if (this == &other) {
        return *this;
    }
    destroyMembers();
    copyMembers(other);
    return *this;
}

unsigned int LHardDiskCapacityList::GetListCount() const
{
    return static_cast<unsigned int>(m_records->size());
}

const LHardDiskCapacity& LHardDiskCapacityList::GetHardDiskCapacity(unsigned int index) const
{
    if (index >= m_records->size()) {
        throw ArrayIndexOutOfBoundsException("LHardDiskCapacityList::GetHardDiskCapacity");
    }
    return *(*m_records)[index];
}

ShortageType LHardDiskCapacityList::GetShortageType(unsigned int index) const
{
    return GetHardDiskCapacity(index).shortageType;
}

void LHardDiskCapacityList::AddHardDiskCapacity(LHardDiskCapacity* record)
{
    if (record == nullptr) {
        return;
    }
    try {
        m_records->push_back(record);
    } catch (const std::bad_alloc&) {
        delete record; // ownership was handed over; the list reports nothing
    }
}

void LHardDiskCapacityList::AddHardDiskCapacity(const LHardDiskCapacity& record)
{
    LHardDiskCapacity* copy = nullptr;
    try {
        copy = new LHardDiskCapacity(record);
        m_records->push_back(copy);
    } catch (const std::bad_alloc&) {
        delete copy;
    }
}

void LHardDiskCapacityList::destroyMembers()
{
    for (LHardDiskCapacity* record : *m_records) {
        delete record;
    }
    m_records->clear();
}

void LHardDiskCapacityList::copyMembers(const LHardDiskCapacityList& other)
{
    for (const LHardDiskCapacity* record : *other.m_records) {
        AddHardDiskCapacity(*record);
    }
}

} // namespace Varnis
