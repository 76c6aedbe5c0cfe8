// Layout of the settings panel and its folder chooser.
#include "gui/screens/settings_panel.hpp"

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

namespace gui::screens {

namespace {

// An entry showing `text`, named for the tests and the accessibility tree.
QLineEdit* settingEntry(QWidget* parent, const QString& objectName, const std::string& text) {
    auto* entry = new QLineEdit(QString::fromStdString(text), parent);
    entry->setObjectName(objectName);
    return entry;
}

}  // namespace

SettingsPanel::SettingsPanel(const workflows::Settings& current, QWidget* parent)
    : QWidget(parent), workDir_(settingEntry(this, QStringLiteral("workDirEntry"), current.workDir)) {
    auto* browseButton = new QPushButton(QStringLiteral("Browse"), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    auto* baseUrl = settingEntry(this, QStringLiteral("baseUrlEntry"), current.baseURL);
    auto* ipAddress = settingEntry(this, QStringLiteral("ipAddressEntry"), current.ipAddress);
    auto* verbose = new QCheckBox(QStringLiteral("Verbose Output"), this);
    verbose->setObjectName(QStringLiteral("verboseCheck"));
    verbose->setChecked(current.verbose);
    // Read by the install only: an installed platform follows its record.
    auto* runOn = new QComboBox(this);
    runOn->setObjectName(QStringLiteral("runOnChoice"));
    runOn->addItems({QStringLiteral("this machine (Compose)"), QStringLiteral("Swarm cluster")});
    runOn->setCurrentIndex(current.swarm ? 1 : 0);
    runOn->setToolTip(QStringLiteral(
        "Where the next install runs. A Swarm cluster is reached through the engine DOCKER_HOST names, which must "
        "be a Swarm manager; the IP address is then any node's address (Swarm's routing mesh answers on every node)."));

    // Connected after the texts are set, so building the panel stores nothing.
    connect(workDir_, &QLineEdit::textChanged, this, &SettingsPanel::workDirEdited);
    connect(baseUrl, &QLineEdit::textChanged, this, &SettingsPanel::baseUrlEdited);
    connect(ipAddress, &QLineEdit::textChanged, this, &SettingsPanel::ipAddressEdited);
    connect(verbose, &QCheckBox::toggled, this, &SettingsPanel::verboseToggled);
    connect(runOn, &QComboBox::currentIndexChanged, this, [this](int index) { emit swarmChosen(index == 1); });
    connect(browseButton, &QPushButton::clicked, this, &SettingsPanel::chooseFolder);

    auto* workDirRow = new QHBoxLayout;
    workDirRow->setContentsMargins(0, 0, 0, 0);
    workDirRow->addWidget(workDir_, 1);
    workDirRow->addWidget(browseButton);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("Working Directory:"), workDirRow);
    form->addRow(QStringLiteral("Base URL:"), baseUrl);
    form->addRow(QStringLiteral("IP Address:"), ipAddress);
    form->addRow(QStringLiteral("Run on:"), runOn);
    form->addRow(QStringLiteral("Options:"), verbose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Settings"), this));
    layout->addLayout(form);
}

void SettingsPanel::chooseFolder() {
    auto* chooser = new QFileDialog(window());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    // Start where the current setting points, or next to it when it does not exist yet.
    const QFileInfo chosen(workDir_->text());
    if (chosen.isDir()) {
        chooser->setDirectory(chosen.absoluteFilePath());
    } else if (chosen.absoluteDir().exists()) {
        chooser->setDirectory(chosen.absolutePath());
    }
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Setting the entry's text stores the folder through its change signal.
    connect(chooser, &QFileDialog::fileSelected, workDir_, &QLineEdit::setText);
    chooser->open();
}

}  // namespace gui::screens
