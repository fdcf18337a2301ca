/*
 * Defines the special members of the three manager interfaces, all with their default behaviour.
 * Defaulted here and not in the class, they are ordinary functions with one definition that other
 * code links to.
 */
#include "ILConversionManager.h"
#include "ILQuickoraAndConversionManager.h"
#include "ILQuickoraManager.h"

// Out of line, so that the classes' type information lives in this library
// alone.
ILQuickoraManager::ILQuickoraManager() = default;
ILQuickoraManager::ILQuickoraManager(const ILQuickoraManager&) = default;
ILQuickoraManager& ILQuickoraManager::operator=(const ILQuickoraManager&) = default;
ILQuickoraManager::~ILQuickoraManager() = default;

ILConversionManager::ILConversionManager() = default;
ILConversionManager::ILConversionManager(const ILConversionManager&) = default;
ILConversionManager& ILConversionManager::operator=(const ILConversionManager&) = default;
ILConversionManager::~ILConversionManager() = default;

ILQuickoraAndConversionManager::ILQuickoraAndConversionManager() = default;
ILQuickoraAndConversionManager::ILQuickoraAndConversionManager(const ILQuickoraAndConversionManager&) = default;
ILQuickoraAndConversionManager& ILQuickoraAndConversionManager::operator=(const ILQuickoraAndConversionManager&) =
    default;
// Virtual, as the facade's destructor overrides it, so deleting through the pointer that
// CreateQuickoraAndConversionManager returns also ends the managers.
ILQuickoraAndConversionManager::~ILQuickoraAndConversionManager() = default;
