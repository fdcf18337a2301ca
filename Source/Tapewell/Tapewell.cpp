/*
 * Defines the abstract manager's special members once, so that classes deriving from it in other
 * modules can link to them.
 */
#include "ILVideoDeviceManager.h"

namespace Varnis {

ILVideoDeviceManager::ILVideoDeviceManager() = default;
ILVideoDeviceManager::ILVideoDeviceManager(const ILVideoDeviceManager&) = default;
ILVideoDeviceManager& ILVideoDeviceManager::operator=(const ILVideoDeviceManager&) = default;
ILVideoDeviceManager::~ILVideoDeviceManager() = default;

} // namespace Varnis
