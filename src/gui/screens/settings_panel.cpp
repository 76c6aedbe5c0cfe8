// The settings panel: working directory (with a folder chooser), base domain,
// IP address, where a new installation runs, and the verbose switch. Every edit goes straight to the settings;
// nothing is checked or saved here.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/screens/main_window.hpp"
#include "gui/screens/velun_gui.hpp"

namespace gui::screens {

namespace {

// An entry showing `text` whose later edits are handed to `store`. The text is
// set before the connection, so building the panel writes no setting.
QLineEdit* settingEntry(QWidget* parent, const QString& objectName, const std::string& text,
                        std::function<void(const std::string&)> store) {
    auto* entry = new QLineEdit(QString::fromStdString(text), parent);
    entry->setObjectName(objectName);
    QObject::connect(entry, &QLineEdit::textChanged, entry,
                     [store = std::move(store)](const QString& value) { store(value.toStdString()); });
    return entry;
}

}  // namespace

QWidget* VelunGUI::createSettingsPanel() {
    const workflows::Settings current = manager_.settings();
    auto* panel = new QWidget(window);

    auto* workDirEntry = settingEntry(panel, QStringLiteral("workDirEntry"), current.workDir,
                                      [this](const std::string& value) { manager_.setWorkDir(value); });
    auto* browseButton = new QPushButton(QStringLiteral("Browse"), panel);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    connect(browseButton, &QPushButton::clicked, this, [this, workDirEntry] {
        auto* chooser = new QFileDialog(window);
        chooser->setObjectName(QStringLiteral("folderChooser"));
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        // Start where the current setting points, or next to it when it does not exist yet.
        const QFileInfo chosen(workDirEntry->text());
        if (chosen.isDir()) {
            chooser->setDirectory(chosen.absoluteFilePath());
        } else if (chosen.absoluteDir().exists()) {
            chooser->setDirectory(chosen.absolutePath());
        }
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // Setting the entry's text stores the folder through its change action.
        connect(chooser, &QFileDialog::fileSelected, workDirEntry,
                [workDirEntry](const QString& folder) { workDirEntry->setText(folder); });
        chooser->open();
    });
    auto* baseUrlEntry = settingEntry(panel, QStringLiteral("baseUrlEntry"), current.baseURL,
                                      [this](const std::string& value) { manager_.setBaseURL(value); });
    auto* ipAddressEntry = settingEntry(panel, QStringLiteral("ipAddressEntry"), current.ipAddress,
                                        [this](const std::string& value) { manager_.setIpAddress(value); });
    // Read by the install only: an installed platform follows its record.
    auto* runOnChoice = new QComboBox(panel);
    runOnChoice->setObjectName(QStringLiteral("runOnChoice"));
    runOnChoice->addItems({QStringLiteral("this machine (Compose)"), QStringLiteral("Swarm cluster")});
    runOnChoice->setCurrentIndex(current.swarm ? 1 : 0);
    runOnChoice->setToolTip(QStringLiteral(
        "Where the next install runs. A Swarm cluster is reached through the engine DOCKER_HOST names, which must "
        "be a Swarm manager; the IP address is then any node's address (Swarm's routing mesh answers on every node)."));
    connect(runOnChoice, &QComboBox::currentIndexChanged, this, [this](int index) { manager_.setSwarm(index == 1); });
    auto* verboseCheck = new QCheckBox(QStringLiteral("Verbose Output"), panel);
    verboseCheck->setObjectName(QStringLiteral("verboseCheck"));
    verboseCheck->setChecked(current.verbose);
    connect(verboseCheck, &QCheckBox::toggled, this, [this](bool checked) { manager_.setVerbose(checked); });

    auto* workDirRow = new QHBoxLayout;
    workDirRow->setContentsMargins(0, 0, 0, 0);
    workDirRow->addWidget(workDirEntry, 1);
    workDirRow->addWidget(browseButton);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("Working Directory:"), workDirRow);
    form->addRow(QStringLiteral("Base URL:"), baseUrlEntry);
    form->addRow(QStringLiteral("IP Address:"), ipAddressEntry);
    form->addRow(QStringLiteral("Run on:"), runOnChoice);
    form->addRow(QStringLiteral("Options:"), verboseCheck);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Settings"), panel));
    layout->addLayout(form);
    return panel;
}

}  // namespace gui::screens
