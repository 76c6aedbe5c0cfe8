// Layout of the "Container Status" tab.
#include "gui/screens/status_view.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "gui/screens/container_table.hpp"
#include "gui/screens/read_only_text.hpp"

namespace gui::screens {

namespace {

// The summary has twelve lines; room for them and the frame, no more, so the
// table below gets the rest of the tab.
constexpr int kSummaryLines = 13;
// The table's place in the page's column: below the summary, the last
// backup's line and the notice.
constexpr int kTableRow = 3;

}  // namespace

StatusView::StatusView(QWidget* parent)
    : QWidget(parent),
      summary_(new QPlainTextEdit(this)),
      lastBackup_(new QLabel(this)),
      notice_(new QLabel(this)),
      refresh_(new QPushButton(QStringLiteral("Refresh Status"), this)) {
    makeReadOnlyText(summary_, QStringLiteral("statusArea"),
                     QStringLiteral("Container status will appear here..."));
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * kSummaryLines +
                               2 * summary_->frameWidth() + 8);
    summary_->setAccessibleName(QStringLiteral("Installation summary"));
    summary_->setAccessibleDescription(
        QStringLiteral("The installation record and the engine the window talks to, one item a line"));

    lastBackup_->setObjectName(QStringLiteral("lastBackupLabel"));
    lastBackup_->setTextFormat(Qt::PlainText);  // a failure's text is the history's
    lastBackup_->setWordWrap(true);
    lastBackup_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastBackup_->setAccessibleDescription(QStringLiteral(
        "When the platform was last backed up, or what went wrong; the History tab has every run"));
    lastBackup_->hide();

    notice_->setObjectName(QStringLiteral("statusNotice"));
    notice_->setTextFormat(Qt::PlainText);  // errors quote Docker's output
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setAccessibleDescription(QStringLiteral("What stands between the window and the Docker engine"));
    notice_->hide();

    refresh_->setObjectName(QStringLiteral("statusButton"));
    refresh_->setAccessibleDescription(QStringLiteral("Read the installation's status and containers again"));
    connect(refresh_, &QPushButton::clicked, this, &StatusView::refreshRequested);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(refresh_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(lastBackup_);
    layout->addWidget(notice_);
    layout->addLayout(buttonRow);
    setTabOrder(summary_, refresh_);
}

ContainerTable* StatusView::table() {
    if (table_ != nullptr) return table_;
    table_ = new ContainerTable(this);
    if (!anyHost_.isEmpty()) table_->setAnyHost(anyHost_);
    // Where it would have been made with the page: between the notice and the
    // button in the layout, the keyboard's order and assistive technology's
    // list of the page's parts (the order of its children).
    static_cast<QVBoxLayout*>(layout())->insertWidget(kTableRow, table_, 1);
    table_->stackUnder(refresh_);
    setTabOrder(summary_, table_);
    // A child made in a page already shown waits for a show of its own, and
    // for the column to be laid out again, which would otherwise come after
    // the page is painted.
    if (isVisible()) {
        table_->show();
        layout()->activate();
    }
    emit tableMade(table_);
    return table_;
}

void StatusView::whenTableMade(QObject* context, std::function<void(ContainerTable*)> wire) {
    if (table_ != nullptr) return wire(table_);
    connect(this, &StatusView::tableMade, context, std::move(wire), Qt::SingleShotConnection);
}

void StatusView::showEvent(QShowEvent* event) {
    table();
    QWidget::showEvent(event);
}

void StatusView::setSummary(const QString& text) { summary_->setPlainText(text); }

void StatusView::setContainers(const std::vector<internal::docker::ContainerInfo>& containers) {
    // A table not made yet shows no containers already.
    if (containers.empty() && table_ == nullptr) return;
    table()->showContainers(containers);
}

void StatusView::setNotice(const QString& text) {
    notice_->setText(text);
    // Only a text of length zero hides the label; blanks alone would still show it.
    notice_->setVisible(!text.isEmpty());
}

void StatusView::setLastBackup(const QString& text) {
    lastBackup_->setText(text);
    lastBackup_->setVisible(!text.isEmpty());
}

void StatusView::setRefreshEnabled(bool enabled) { refresh_->setEnabled(enabled); }

void StatusView::setAnyHost(const QString& host) {
    anyHost_ = host;
    if (table_ != nullptr) table_->setAnyHost(host);
}

}  // namespace gui::screens
