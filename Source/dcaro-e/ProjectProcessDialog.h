#pragma once
// Shown while a project loads: no controls of its own, ended from outside
// when the project package reports the load's end.
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {

class ProjectProcessDialog final : public VarnisDialog {
public:
    ProjectProcessDialog();
};

} // namespace Varnis
