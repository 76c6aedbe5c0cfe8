// The fixed-pitch font, set by a one-shot watcher of the widget's first show.
#include "gui/screens/fixed_font.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QObject>
#include <QWidget>

namespace gui::screens {

namespace {

// Lives as the widget's child until the widget is first shown, then goes.
class FixedFontOnShow : public QObject {
public:
    explicit FixedFontOnShow(QWidget* widget) : QObject(widget), widget_(widget) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show, not Polish: a hidden page is polished with the window that holds it.
        if (watched == widget_ && event->type() == QEvent::Show) {
            widget_->removeEventFilter(this);
            widget_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            deleteLater();
        }
        return false;
    }

private:
    QWidget* widget_;
};

}  // namespace

void useFixedPitchFontWhenShown(QWidget* widget) {
    if (widget->isVisible()) {
        widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        return;
    }
    new FixedFontOnShow(widget);
}

}  // namespace gui::screens
