#pragma once
// Space shortages found while planning a capture: one record per folder that
// lacks room, shown to the user one message each.
#include <cstdint>
#include <memory>
#include <vector>

#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

enum ShortageType : std::int32_t {
    SHORTAGE_CAPTURE_FOLDER = 1, // the capture folder cannot hold the captured file
    SHORTAGE_WORK_FOLDER = 2, // the work folder, on another drive, cannot hold the conversion
    SHORTAGE_SAME_DRIVE = 3, // one drive holds both folders and cannot hold both
};

struct UTILITY_API LHardDiskCapacity {
    LString folderPath;
    std::uint64_t requiredMegabytes = 0;
    ShortageType shortageType = SHORTAGE_CAPTURE_FOLDER;
};

class UTILITY_API LHardDiskCapacityList {
public:
    LHardDiskCapacityList();
    ~LHardDiskCapacityList();
    LHardDiskCapacityList(const LHardDiskCapacityList&) = delete;
    LHardDiskCapacityList& operator=(const LHardDiskCapacityList& other);

    unsigned int GetListCount() const;
    const LHardDiskCapacity& GetHardDiskCapacity(unsigned int index) const;
    ShortageType GetShortageType(unsigned int index) const;

    // Takes ownership of the record.
    void AddHardDiskCapacity(LHardDiskCapacity* record);
    // Appends a copy; the caller keeps its record.
    void AddHardDiskCapacity(const LHardDiskCapacity& record);

private:
    void destroyMembers();
    void copyMembers(const LHardDiskCapacityList& other);

    std::vector<std::unique_ptr<LHardDiskCapacity>> m_records;
};

} // namespace Varnis
