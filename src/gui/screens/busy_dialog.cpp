// Layout of the busy dialog and its disclosure of the task's output.
#include "gui/screens/busy_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/screens/elided_label.hpp"
#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

namespace {

// Wide enough that the title is not cut off in the title bar.
constexpr int kMinimumWidth = 380;
// With the details open, wide enough for a line of Docker's output.
constexpr int kDetailsWidth = 640;

}  // namespace

BusyDialog::BusyDialog(QWidget* parent, const QString& title, const QString& buttonLabel,
                       const QString& message)
    : QDialog(parent) {
    setObjectName(QStringLiteral("busyDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(kMinimumWidth);

    auto* layout = new QVBoxLayout(this);
    if (!message.isEmpty()) {
        auto* text = new QLabel(message, this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no known end: the bar runs back and forth
    bar->setTextVisible(false);
    bar->setAccessibleName(title);
    bar->setAccessibleDescription(QStringLiteral("Running; the end is not known beforehand"));
    layout->addWidget(bar);

    if (!buttonLabel.isEmpty()) {
        button_ = new QPushButton(buttonLabel, this);
        button_->setObjectName(QStringLiteral("busyButton"));
        button_->setAccessibleDescription(QStringLiteral(
            "Closes this dialog; the task goes on and its end is shown in a dialog of its own"));
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(button_);
        row->addStretch();
        layout->addLayout(row);
        connect(button_, &QPushButton::clicked, this, &QDialog::close);
    }
}

void BusyDialog::showTaskOutput(const QString& outputSoFar) {
    if (details_ != nullptr) return;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Under the bar, above the button row (the last item when there is a button).
    int at = button_ != nullptr ? layout->count() - 1 : layout->count();

    latest_ = new ElidedLabel(this);
    latest_->setObjectName(QStringLiteral("latestOutputLine"));
    // The label shows the line cut to its width; the reader hears all of it.
    latest_->setAccessibleName(QStringLiteral("Latest output line"));
    QPalette quieter = latest_->palette();
    quieter.setColor(QPalette::WindowText, quieter.color(QPalette::PlaceholderText));
    latest_->setPalette(quieter);
    layout->insertWidget(at++, latest_);

    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("detailsToggle"));
    toggle_->setText(QStringLiteral("Details"));
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setAccessibleDescription(QStringLiteral("Shows or hides all of the task's output"));
    layout->insertWidget(at++, toggle_, 0, Qt::AlignLeft);

    details_ = new QPlainTextEdit(this);
    makeOutputText(details_, QStringLiteral("taskDetails"), QString());
    details_->setAccessibleName(QStringLiteral("Task output"));
    details_->setAccessibleDescription(QStringLiteral("Everything the task has printed so far"));
    details_->setMinimumHeight(220);
    details_->hide();
    layout->insertWidget(at, details_, 1);
    connect(toggle_, &QToolButton::toggled, this, &BusyDialog::setDetailsShown);

    if (!outputSoFar.isEmpty()) {
        details_->setPlainText(outputSoFar);
        showLatest(outputSoFar.section(QLatin1Char('\n'), -1));
    }
}

void BusyDialog::addOutputLine(const QString& line) {
    if (details_ == nullptr) return;
    showLatest(line);
    // Appending keeps the view on the newest line while it is at the bottom,
    // and leaves it alone while the reader has scrolled up.
    details_->appendPlainText(line);
}

void BusyDialog::showLatest(const QString& line) {
    latest_->setFullText(line);
    latest_->setAccessibleDescription(line);
}

void BusyDialog::setDetailsShown(bool shown) {
    toggle_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    details_->setVisible(shown);
    const QPoint centre = geometry().center();
    if (shown) {
        details_->verticalScrollBar()->setValue(details_->verticalScrollBar()->maximum());
        resize(qMax(width(), kDetailsWidth), sizeHint().height());
    } else {
        // Back to the compact dialog once the layout has let go of the area.
        layout()->activate();
        resize(width(), minimumSizeHint().height());
    }
    // Grown or shrunk about its centre, so it stays over the window.
    move(pos() + centre - geometry().center());
}

}  // namespace gui::screens
