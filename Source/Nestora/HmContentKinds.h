#pragma once
// The one place that makes a content object of a kind: the kinds derive
// from the base object (HmContentClasses.h), which makes its browsed
// children through this without knowing them.
#include "HmTypes.h"

class CHmContentBaseObject;

// A new object of the kind (a plain container for the container kinds
// without a class of their own); null when memory runs out.
CHmContentBaseObject* NewContentOfType(HM_CONTENT_TYPE type);
