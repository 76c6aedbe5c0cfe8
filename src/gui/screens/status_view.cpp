// Layout of the "Container Status" tab.
#include "gui/screens/status_view.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/screens/container_table.hpp"
#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

namespace {

// The summary has twelve lines; room for them and the frame, no more, so the
// table below gets the rest of the tab.
constexpr int kSummaryLines = 13;

}  // namespace

// The widgets are children of this view, so Qt deletes them with it. They start without data: the
// owner fills them through the setters, and a click on the button only leaves as refreshRequested.
StatusView::StatusView(QWidget* parent)
    : QWidget(parent),
      summary_(new QPlainTextEdit(this)),
      notice_(new QLabel(this)),
      table_(new ContainerTable(this)),
      refresh_(new QPushButton(QStringLiteral("Refresh Status"), this)) {
    makeReadOnlyText(summary_, QStringLiteral("statusArea"),
                     QStringLiteral("Container status will appear here..."));
    // A cap taken from the font at construction: with 16-pixel line spacing and a 1-pixel frame it
    // is 16 * 13 + 2 * 1 + 8 = 218 pixels. Longer text scrolls.
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * kSummaryLines +
                               2 * summary_->frameWidth() + 8);
    summary_->setAccessibleName(QStringLiteral("Installation summary"));
    summary_->setAccessibleDescription(
        QStringLiteral("The installation record and the engine the window talks to, one item a line"));

    notice_->setObjectName(QStringLiteral("statusNotice"));
    // Left to itself, QLabel guesses the format and would render text that looks like HTML as
    // markup.
    notice_->setTextFormat(Qt::PlainText);  // errors quote Docker's output
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setAccessibleDescription(QStringLiteral("What stands between the window and the Docker engine"));
    // A hidden widget takes no room in the layout, so the table sits right under the summary until
    // setNotice gets a text.
    notice_->hide();

    refresh_->setObjectName(QStringLiteral("statusButton"));
    refresh_->setAccessibleDescription(QStringLiteral("Read the installation's status and containers again"));
    connect(refresh_, &QPushButton::clicked, this, &StatusView::refreshRequested);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(refresh_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(notice_);
    // The only widget with a stretch factor, so spare height goes to the table.
    layout->addWidget(table_, 1);
    layout->addLayout(buttonRow);
    setTabOrder(summary_, table_);
    setTabOrder(table_, refresh_);
}

void StatusView::setSummary(const QString& text) { summary_->setPlainText(text); }

void StatusView::setContainers(const std::vector<internal::docker::ContainerInfo>& containers) {
    table_->showContainers(containers);
}

void StatusView::setNotice(const QString& text) {
    notice_->setText(text);
    // Only a text of length zero hides the label; blanks alone would still show it.
    notice_->setVisible(!text.isEmpty());
}

void StatusView::setRefreshEnabled(bool enabled) { refresh_->setEnabled(enabled); }

}  // namespace gui::screens
