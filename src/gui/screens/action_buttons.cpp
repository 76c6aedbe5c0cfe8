// The seven action buttons, their grid and their enabled states.
#include <QGridLayout>
#include <QPushButton>

#include "gui/screens/main_window.hpp"
#include "gui/screens/velun_gui.hpp"

namespace gui::screens {

QWidget* VelunGUI::createActionButtons() {
    auto* grid = new QWidget(window);
    grid->setObjectName(QStringLiteral("buttonGrid"));
    const auto makeButton = [this, grid](const char* objectName, const char* label, void (VelunGUI::*handler)()) {
        auto* button = new QPushButton(QString::fromUtf8(label), grid);
        button->setObjectName(QString::fromUtf8(objectName));
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return button;
    };
    installButton = makeButton("installButton", "Install VELUN", &VelunGUI::handleInstall);
    startButton = makeButton("startButton", "Start VELUN", &VelunGUI::handleStart);
    stopButton = makeButton("stopButton", "Stop VELUN", &VelunGUI::handleStop);
    removeButton = makeButton("removeButton", "Remove VELUN", &VelunGUI::handleRemove);
    statusButton = makeButton("statusButton", "Refresh Status", &VelunGUI::handleStatus);
    updateButton = makeButton("updateButton", "Update VELUN", &VelunGUI::handleUpdate);
    openBrowserButton = makeButton("openBrowserButton", "Open VELUN", &VelunGUI::handleOpenBrowser);

    updateButtonStates();

    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(installButton, 0, 0);
    layout->addWidget(startButton, 0, 1);
    layout->addWidget(openBrowserButton, 0, 2);
    layout->addWidget(updateButton, 1, 0);
    layout->addWidget(stopButton, 1, 1);
    layout->addWidget(removeButton, 1, 2);
    for (int column = 0; column < 3; ++column) layout->setColumnStretch(column, 1);
    // "Refresh Status" keeps its place in the record and the enable rules, but
    // the status summary refreshes itself after every workflow, so it is not shown.
    statusButton->hide();
    return grid;
}

void VelunGUI::setButtonStates(const workflows::ButtonStates& states) {
    onGuiThread([this, states] {
        if (!installButton) return;
        installButton->setEnabled(states.install);
        startButton->setEnabled(states.start);
        stopButton->setEnabled(states.stop);
        removeButton->setEnabled(states.remove);
        statusButton->setEnabled(states.refresh);
        updateButton->setEnabled(states.update);
        openBrowserButton->setEnabled(states.open);
    });
}

}  // namespace gui::screens
