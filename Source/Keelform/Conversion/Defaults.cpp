// Loading the conversion library makes its queue the one Convertible
// creates, unless a factory was installed before.
#include "ConversionResults.h"

namespace Varnis {
namespace {

struct InstallDefaults {
    InstallDefaults()
    {
        if (FileConversionManagerFactory previous = Convertible::SetManagerFactory(&CreateFileConversionManager))
            Convertible::SetManagerFactory(previous);
    }
};

const InstallDefaults g_installDefaults;

} // namespace
} // namespace Varnis
