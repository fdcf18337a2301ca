/*
 * Makes no Orvelle media object: the creator nulls the caller's pointer, if given, and returns an
 * unsupported-media or null-argument error.
 */
#include "IQltOrvelleObject.h"

IQltSceneChangeNotify::~IQltSceneChangeNotify() = default;
IQltSceneChangeDetector::~IQltSceneChangeDetector() = default;
IQltOrvelleMediaObject::~IQltOrvelleMediaObject() = default;

extern "C" std::uint32_t QltCreateOrvelleObject(unsigned long, IQltMediaObject** object)
{
    if (object) *object = nullptr;
    return object ? QLT_E_UNSUPPORTED_MEDIA : QLT_E_NULL_ARGUMENT;
}
