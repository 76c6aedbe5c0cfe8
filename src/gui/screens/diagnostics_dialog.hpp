// The doctor's report in a window-modal dialog: a summary line above a table
// of the checks (result, check, what was seen, what to do, in the window's
// words), "Copy" (the report as text on the clipboard), "Save Bundle..." (a
// file chooser, then the bundle for a support request) and "Close". It opens
// without waiting for the user, no wider than the window, and deletes itself
// when closed.
#pragma once

#include <QString>
#include <functional>

#include "internal/diagnostics/report.hpp"

class QDialog;
class QWidget;

namespace gui::screens {

// `saveBundle` is given the file chosen for the bundle; the chooser opens on `suggestedBundle`.
QDialog* openDiagnosticsDialog(QWidget* parent, const internal::diagnostics::Report& report,
                               const QString& suggestedBundle = {},
                               std::function<void(const QString& file)> saveBundle = {});

}  // namespace gui::screens
