#include "VarnisShell/AbstractFacade.h"

namespace Varnis {

void AbstractFacade::update(SKObservable*, void* argument)
{
    setChanged();
    notifyObservers(argument);
}

} // namespace Varnis
