// Filling the History tab from the records; every text a record holds is escaped.
#include "gui/screens/history_view.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/screens/output_line.hpp"
#include "workflows/run_history_text.hpp"

namespace gui::screens {

namespace {

enum Column { kStarted, kWhat, kOutcome, kDuration, kArchive, kError, kColumnCount };

// Each cell says its row's run as its description, as the container table's
// cells say their container: a screen reader on any cell knows which run.
QTableWidgetItem* cell(const QString& text, const QString& rowDescription, const QString& toolTip = {}) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(toolTip.isEmpty() ? text : toolTip);
    item->setData(Qt::AccessibleDescriptionRole, rowDescription);
    return item;
}

}  // namespace

HistoryView::HistoryView(QWidget* parent)
    : QWidget(parent),
      notice_(new QLabel(this)),
      table_(new QTableWidget(0, kColumnCount, this)),
      refresh_(new QPushButton(QStringLiteral("Refresh History"), this)) {
    notice_->setObjectName(QStringLiteral("historyNotice"));
    notice_->setTextFormat(Qt::PlainText);  // a reason may quote a path
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setAccessibleDescription(QStringLiteral("Why the history shows no runs"));
    notice_->hide();

    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setAccessibleName(QStringLiteral("History"));
    table_->setAccessibleDescription(
        QStringLiteral("What ran in the working directory and how it ended, newest first"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Started"), QStringLiteral("Operation"),
                                       QStringLiteral("Outcome"), QStringLiteral("Duration"),
                                       QStringLiteral("Archive"), QStringLiteral("Error")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);

    refresh_->setObjectName(QStringLiteral("historyButton"));
    refresh_->setAccessibleDescription(QStringLiteral("Read the working directory's history again"));
    connect(refresh_, &QPushButton::clicked, this, &HistoryView::refreshRequested);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(refresh_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttonRow);
    setTabOrder(table_, refresh_);
}

void HistoryView::setRecords(const std::vector<internal::config::RunRecord>& records) {
    setNotice(records.empty() ? QStringLiteral("No runs recorded yet.") : QString());
    table_->setRowCount(static_cast<int>(records.size()));
    int row = 0;
    for (auto it = records.rbegin(); it != records.rend(); ++it, ++row) {
        const auto& record = *it;
        const QString started = QString::fromStdString(workflows::shownTime(record.started));
        const QString what = QString::fromStdString(record.what);
        const QString outcome = QString::fromStdString(record.outcome);
        const QString description = what + QStringLiteral(" ") + outcome + QStringLiteral(", ") + started;
        QString archive;
        if (record.archiveBytes) archive = QString::fromStdString(workflows::sizeText(*record.archiveBytes));
        if (record.checked)
            archive += *record.checked ? QStringLiteral(", checked") : QStringLiteral(", not checked");
        const std::string firstLine = record.error.substr(0, record.error.find('\n'));
        table_->setItem(row, kStarted, cell(started, description));
        table_->setItem(row, kWhat, cell(what, description));
        table_->setItem(row, kOutcome, cell(outcome, description));
        table_->setItem(row, kDuration,
                        cell(QString::fromStdString(workflows::durationText(record.ended - record.started)),
                             description));
        table_->setItem(row, kArchive, cell(archive, description));
        // The first line fits the row; the whole text, every line, is its tooltip.
        table_->setItem(row, kError,
                        cell(shownText(firstLine), description,
                             shownText(record.error, internal::common::LineFeeds::Keep)));
    }
    table_->resizeColumnsToContents();
}

void HistoryView::setUnreadable(const QString& why) {
    table_->setRowCount(0);
    setNotice(why);
}

void HistoryView::setNotice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

}  // namespace gui::screens
