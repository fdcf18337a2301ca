// Loading the conversion library makes its queue the one Convertible
// creates and its creator the DVD image sources' one, unless factories
// were installed before.
#include "ConversionResults.h"

namespace Varnis {
namespace {

struct InstallDefaults {
    InstallDefaults()
    {
        if (FileConversionManagerFactory previous = Convertible::SetManagerFactory(&CreateFileConversionManager))
            Convertible::SetManagerFactory(previous);
        if (DvdImageSourcesCreator::Factory previous =
                DvdImageSourcesCreator::SetFactory(&CreateDvdImageSourcesCreator))
            DvdImageSourcesCreator::SetFactory(previous);
    }
};

const InstallDefaults g_installDefaults;

} // namespace
} // namespace Varnis
