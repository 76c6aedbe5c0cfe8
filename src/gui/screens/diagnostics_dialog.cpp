// The diagnostics dialog. Its texts come from outside (errors children wrote,
// a holder's name): shown escaped, as plain text.
#include "gui/screens/diagnostics_dialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "internal/common/printable.hpp"

namespace gui::screens {

namespace {

using internal::diagnostics::Level;

QString shown(const std::string& text) { return QString::fromStdString(internal::common::printable(text)); }

QTableWidget* checksTable(QWidget* parent, const internal::diagnostics::Report& report) {
    auto* table = new QTableWidget(static_cast<int>(report.checks.size()), 4, parent);
    table->setObjectName(QStringLiteral("diagnosticsTable"));
    table->setAccessibleName(QStringLiteral("Diagnostics report"));
    table->setAccessibleDescription(
        QStringLiteral("One row per check: its result, what was seen and what to do"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Result"), QStringLiteral("Check"), QStringLiteral("Detail"), QStringLiteral("Fix")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    // Tab leaves the table for the button, as in the container table.
    table->setTabKeyNavigation(false);
    for (int row = 0; row < static_cast<int>(report.checks.size()); ++row) {
        const auto& check = report.checks[static_cast<std::size_t>(row)];
        const QString level = QString::fromUtf8(internal::diagnostics::levelWord(check.level));
        const QString cells[4] = {level, shown(check.name), shown(check.detail),
                                  check.level == Level::Ok ? QString() : shown(check.fix)};
        // The word says the result, whatever the colours; a screen reader hears the row's check with it.
        const QString description = shown(check.name) + QStringLiteral(", ") + level;
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::AccessibleDescriptionRole, description);
            item->setToolTip(cells[column]);
            table->setItem(row, column, item);
        }
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->resizeRowsToContents();
    return table;
}

}  // namespace

QDialog* openDiagnosticsDialog(QWidget* parent, const internal::diagnostics::Report& report) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("diagnosticsDialog"));
    dialog->setWindowTitle(QStringLiteral("Diagnostics"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString summary = QString::fromStdString(internal::diagnostics::reportSummary(report));
    dialog->setAccessibleDescription(summary);

    auto* heading = new QLabel(summary, dialog);
    heading->setObjectName(QStringLiteral("diagnosticsSummary"));
    heading->setTextFormat(Qt::PlainText);
    auto* table = checksTable(dialog, report);
    heading->setBuddy(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(heading);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    dialog->resize(900, 480);
    dialog->open();
    return dialog;
}

}  // namespace gui::screens
