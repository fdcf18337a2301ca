#pragma once
// The gallery's `screen` page (1024 x 768), shared with discaro-kit-bench:
// the step-guide bar, a task panel of twelve buttons, a dialog with round
// buttons, a list and a tree of 200 rows with painted scroll bars, a combo,
// progress bars, check boxes, the palette and the indicators, built as
// children of `host`; what it returns keeps them alive.
#include <memory>

#include "Mfc/Afx.h"

std::shared_ptr<void> BuildScreenPage(CWnd& host);
