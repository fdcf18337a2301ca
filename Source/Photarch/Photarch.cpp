#include "ILPhotarch.h"
#include "ILPhotarchObservable.h"
#include "LStillListCommandResult.h"

namespace Varnis {

ILPhotarchObservable::~ILPhotarchObservable() = default;
ILPhotarch::~ILPhotarch() = default;
LStillListCommandResult::~LStillListCommandResult() = default;

bool LStillListCommandResult::AddErrorStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_errors.AddFile(file);
    return true;
}

bool LStillListCommandResult::AddDuplicationStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_duplicates.AddFile(file);
    return true;
}

bool LStillListCommandResult::AddLimitExceededStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_limitExceeded.AddFile(file);
    return true;
}

} // namespace Varnis
