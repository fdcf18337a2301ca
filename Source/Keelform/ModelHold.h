#pragma once
// Holds the model lock of a structure manager for a scope; a null manager
// holds nothing (a test double, or a list outside any project).
#include "ILDvdStructManager.h"

namespace Varnis {

class ModelHold {
public:
    explicit ModelHold(ILDvdStructManager* manager) : m_manager(manager)
    {
        if (m_manager) m_manager->LockModel();
    }
    ~ModelHold()
    {
        if (m_manager) m_manager->UnlockModel();
    }
    ModelHold(const ModelHold&) = delete;
    ModelHold& operator=(const ModelHold&) = delete;

private:
    ILDvdStructManager* m_manager;
};

} // namespace Varnis
