// The diagnostics dialog. Its texts come from outside (errors children wrote,
// a holder's name): shown escaped, as plain text.
#include "gui/screens/diagnostics_dialog.hpp"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/screens/state_colours.hpp"
#include "internal/common/printable.hpp"

namespace gui::screens {

namespace {

using internal::diagnostics::Audience;
using internal::diagnostics::Level;

// The first size; never wider than the window it belongs to.
constexpr QSize kDialogSize{900, 480};

QString shown(const std::string& text) { return QString::fromStdString(internal::common::printable(text)); }

QColor levelColour(Level level, const QPalette& palette) {
    switch (level) {
        case Level::Ok:
            return goodColour(palette);
        case Level::Warning:
            return cautionColour(palette);
        case Level::Failure:
            break;
    }
    return badColour(palette);
}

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
    // Tab leaves the table for the buttons, as in the container table.
    table->setTabKeyNavigation(false);
    for (int row = 0; row < static_cast<int>(report.checks.size()); ++row) {
        const auto& check = report.checks[static_cast<std::size_t>(row)];
        const QString level = QString::fromUtf8(internal::diagnostics::levelWord(check.level));
        const QString cells[4] = {
            level, shown(check.name), shown(check.detail),
            check.level == Level::Ok ? QString() : shown(fixFor(check, Audience::Window))};
        // The word says the result, whatever the colours; a screen reader hears the row's check with it.
        const QString description = shown(check.name) + QStringLiteral(", ") + level;
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::AccessibleDescriptionRole, description);
            item->setToolTip(cells[column]);
            // Every cell starts on the row's first line: a wrapped fix beside a one-line check stays level
            // with it.
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            table->setItem(row, column, item);
        }
        table->item(row, 0)->setForeground(levelColour(check.level, table->palette()));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Each row as tall as its longest wrapped text at the widths the columns have now, whatever the dialog's
    // size.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

void chooseBundleFile(QDialog* dialog, const QString& suggested,
                      const std::function<void(const QString&)>& saveBundle) {
    auto* chooser = new QFileDialog(dialog, QStringLiteral("Save Diagnostics Bundle"));
    chooser->setObjectName(QStringLiteral("bundleChooser"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setNameFilter(QStringLiteral("Diagnostics bundles (*.tar.gz)"));
    chooser->setDefaultSuffix(QStringLiteral("tar.gz"));
    if (!suggested.isEmpty()) chooser->selectFile(suggested);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(chooser, &QFileDialog::fileSelected, dialog, saveBundle);
    chooser->open();
}

}  // namespace

QDialog* openDiagnosticsDialog(QWidget* parent, const internal::diagnostics::Report& report,
                               const QString& suggestedBundle,
                               std::function<void(const QString& file)> saveBundle) {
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
    auto* notice = new QLabel(dialog);
    notice->setObjectName(QStringLiteral("diagnosticsNotice"));
    notice->setAccessibleName(QStringLiteral("Diagnostics notice"));
    notice->setTextFormat(Qt::PlainText);
    notice->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("diagnosticsCopy"));
    copy->setAccessibleName(QStringLiteral("Copy"));
    copy->setAccessibleDescription(QStringLiteral("Put the report on the clipboard as text"));
    QPushButton* save = buttons->addButton(QStringLiteral("Save &Bundle..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("diagnosticsSaveBundle"));
    save->setAccessibleName(QStringLiteral("Save Bundle..."));
    save->setAccessibleDescription(QStringLiteral(
        "Write an archive for a support request: this report, the record, the Compose files, the containers "
        "and their last log lines, with the secrets masked"));
    save->setEnabled(static_cast<bool>(saveBundle));
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const QString text = QString::fromStdString(internal::diagnostics::reportText(report, Audience::Window));
    QObject::connect(copy, &QPushButton::clicked, dialog, [notice, text] {
        QGuiApplication::clipboard()->setText(text);
        notice->setText(QStringLiteral("The report is on the clipboard."));
        notice->show();
    });
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, suggestedBundle, saveBundle] {
        chooseBundleFile(dialog, suggestedBundle, saveBundle);
    });

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(heading);
    layout->addWidget(table, 1);
    layout->addWidget(notice);
    layout->addWidget(buttons);
    QSize size = kDialogSize;
    if (parent != nullptr) size = size.boundedTo(parent->window()->size());
    dialog->resize(size);
    dialog->open();
    return dialog;
}

}  // namespace gui::screens
