// A one-line label that shows as much of its text as fits, ending in "…" when
// cut, and cuts again whenever its width changes.
#pragma once

#include <QLabel>
#include <QString>

namespace gui::screens {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent);

    // The whole text; what shows is cut to the label's width.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
};

}  // namespace gui::screens
