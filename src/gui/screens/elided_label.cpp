// Cutting the label's text to its width.
#include "gui/screens/elided_label.hpp"

#include <QFontMetrics>
#include <QResizeEvent>

namespace gui::screens {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Lines come from Docker and the core: never read them as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Any width will do, the text is cut to it; the height is one line.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // A tab or a carriage return would show as a box or break the line.
    QString line = full_;
    line.replace(QLatin1Char('\t'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    setText(fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width()));
}

}  // namespace gui::screens
