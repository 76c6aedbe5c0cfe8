// The text areas of the window that a person reads, selects and copies from
// but never types into: the log, the status summary and the task output.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace gui::screens {

// Gives `area` its name and placeholder, makes it read-only but selectable and
// wraps its lines at word boundaries (anywhere in a word too long for a line).
void makeReadOnlyText(QPlainTextEdit* area, const QString& objectName, const QString& placeholder);

// Makes `area` show program output as a terminal would: the fixed-pitch font
// (from its first show on), lines not wrapped, so Docker's columns stay columns.
void makeOutputText(QPlainTextEdit* area, const QString& objectName, const QString& placeholder);

}  // namespace gui::screens
