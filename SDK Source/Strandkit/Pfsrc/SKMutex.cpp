/*
 * Ties the lifetime of a platform lock to its object.
 */
#include "SKMutex.h"

SKMutex::SKMutex()
{
    if (int rc = sk_mutex_init(&mutex)) SK_REPORT_ERROR("SKMutex::SKMutex", rc);
}

SKMutex::~SKMutex()
{
    sk_mutex_destroy(mutex);
}
