// The doctor's report in a window-modal dialog: a summary line above a table
// of the checks (result, check, what was seen, what to do) and "Close". It
// opens without waiting for the user and deletes itself when closed.
#pragma once

#include "internal/diagnostics/report.hpp"

class QDialog;
class QWidget;

namespace gui::screens {

QDialog* openDiagnosticsDialog(QWidget* parent, const internal::diagnostics::Report& report);

}  // namespace gui::screens
