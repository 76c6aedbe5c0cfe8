// The action buttons and their grid.
#include "gui/screens/action_buttons.hpp"

#include <QGridLayout>
#include <QPushButton>

namespace gui::screens {

namespace {

// The label is the accessible name; the description says what a press does,
// which a screen reader reads after it.
QPushButton* actionButton(QWidget* parent, const char* objectName, const char* label,
                          const char* description) {
    auto* button = new QPushButton(QString::fromUtf8(label), parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setAccessibleDescription(QString::fromUtf8(description));
    return button;
}

}  // namespace

ActionButtons::ActionButtons(QWidget* parent)
    : QWidget(parent),
      install_(
          actionButton(this, "installButton", "Install VELUN",
                       "Download the deployment files into the working directory, start the containers and "
                       "add the host names to /etc/hosts")),
      start_(actionButton(this, "startButton", "Start VELUN", "Start the installation's containers")),
      open_(actionButton(this, "openBrowserButton", "Open VELUN", "Open the admin interface in the browser")),
      update_(
          actionButton(this, "updateButton", "Update VELUN",
                       "Download the newest deployment files, keeping the environment files and a backup")),
      stop_(actionButton(this, "stopButton", "Stop VELUN", "Stop the installation's containers")),
      remove_(actionButton(this, "removeButton", "Remove VELUN",
                           "Remove the containers, their data volumes, the host names and the installation")),
      backup_(actionButton(this, "backupButton", "Back Up...",
                           "Write the installation record, its files and the data volumes into one archive")),
      restore_(actionButton(this, "restoreButton", "Restore...",
                            "Put an installation, its files and its data volumes back from an archive")),
      diagnostics_(actionButton(this, "diagnosticsButton", "Diagnostics",
                                "Check Docker, the ports, the host names and the installation, and show what "
                                "is wrong with what to do about it")),
      rollback_(actionButton(this, "rollbackButton", "Roll Back",
                             "Return to the release before the last update, its files, images and data")) {
    setObjectName(QStringLiteral("buttonGrid"));
    connect(install_, &QPushButton::clicked, this, &ActionButtons::installPressed);
    connect(start_, &QPushButton::clicked, this, &ActionButtons::startPressed);
    connect(open_, &QPushButton::clicked, this, &ActionButtons::openBrowserPressed);
    connect(update_, &QPushButton::clicked, this, &ActionButtons::updatePressed);
    connect(stop_, &QPushButton::clicked, this, &ActionButtons::stopPressed);
    connect(remove_, &QPushButton::clicked, this, &ActionButtons::removePressed);
    connect(backup_, &QPushButton::clicked, this, &ActionButtons::backupPressed);
    connect(restore_, &QPushButton::clicked, this, &ActionButtons::restorePressed);
    connect(diagnostics_, &QPushButton::clicked, this, &ActionButtons::diagnosticsPressed);
    connect(rollback_, &QPushButton::clicked, this, &ActionButtons::rollbackPressed);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPushButton* const rows[2][3] = {{install_, start_, open_}, {update_, stop_, remove_}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            layout->addWidget(rows[row][column], row, column);
        }
    }
    layout->addWidget(backup_, 2, 0);
    layout->addWidget(restore_, 2, 1);
    layout->addWidget(diagnostics_, 2, 2);
    // Last in the grid, in the column of Update, the way back from it.
    layout->addWidget(rollback_, 3, 0);
    for (int column = 0; column < 3; ++column) layout->setColumnStretch(column, 1);
}

void ActionButtons::setStates(const workflows::ButtonStates& states) {
    install_->setEnabled(states.install);
    start_->setEnabled(states.start);
    stop_->setEnabled(states.stop);
    remove_->setEnabled(states.remove);
    update_->setEnabled(states.update);
    open_->setEnabled(states.open);
    backup_->setEnabled(states.backup);
    restore_->setEnabled(states.restore);
    diagnostics_->setEnabled(states.diagnostics);
    rollback_->setEnabled(states.rollback);
}

}  // namespace gui::screens
