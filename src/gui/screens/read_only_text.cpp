// Read-only, selectable, word-wrapped text areas.
#include "gui/screens/read_only_text.hpp"

#include <QPlainTextEdit>
#include <QTextOption>

#include "gui/screens/fixed_font.hpp"

namespace gui::screens {

void makeReadOnlyText(QPlainTextEdit* area, const QString& objectName, const QString& placeholder) {
    area->setObjectName(objectName);
    area->setPlaceholderText(placeholder);
    // Read-only rather than disabled: a greyed-out area could not be copied from.
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void makeOutputText(QPlainTextEdit* area, const QString& objectName, const QString& placeholder) {
    makeReadOnlyText(area, objectName, placeholder);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    useFixedPitchFontWhenShown(area);
}

}  // namespace gui::screens
