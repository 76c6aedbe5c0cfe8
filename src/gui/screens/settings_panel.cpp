// Layout of the settings panel and its folder chooser.
#include "gui/screens/settings_panel.hpp"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "internal/hosts/input_checks.hpp"

namespace gui::screens {

namespace {

// An entry showing `text`, named for the tests and, with what it is for, for
// the accessibility tree: a screen reader would otherwise say only "text".
QLineEdit* settingEntry(QWidget* parent, const QString& objectName, const std::string& text,
                        const QString& accessibleName, const QString& description) {
    auto* entry = new QLineEdit(QString::fromStdString(text), parent);
    entry->setObjectName(objectName);
    entry->setAccessibleName(accessibleName);
    entry->setAccessibleDescription(description);
    return entry;
}

// A row of the form whose label announces `field` as what it names.
// A row without a text (a check box that says what it is) gets no label at all:
// an empty one would be a nameless object to a screen reader.
void addFormRow(QFormLayout* form, const QString& text, QWidget* field, QLayout* row = nullptr) {
    if (text.isEmpty() && row == nullptr) {
        form->addRow(static_cast<QWidget*>(nullptr), field);
        return;
    }
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    if (row != nullptr) {
        form->addRow(label, row);
    } else {
        form->addRow(label, field);
    }
}

// The field and, under it, the line that says why its value would be refused.
QLayout* fieldWithProblem(QWidget* field, QLabel* problem) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(field);
    column->addWidget(problem);
    return column;
}

QLabel* problemLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setHidden(true);
    return label;
}

}  // namespace

void SettingsPanel::markProblem(QLineEdit* entry, QLabel* problem, const QString& description,
                                const internal::common::Result<void>& valid) {
    const bool refused = !valid.has_value();
    entry->setProperty("invalid", refused);
    // The mark a sighted user sees in the field; the line under it says why, in words.
    if (refused && entry->actions().isEmpty()) {
        entry->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
    } else if (!refused) {
        for (QAction* action : entry->actions()) {
            entry->removeAction(action);
            delete action;
        }
    }
    const QString why = refused ? QString::fromStdString(valid.error().message()) : QString();
    problem->setText(why);
    problem->setHidden(!refused);
    // Light red on a dark theme, dark red on a light one, as the container table's failed states.
    QPalette palette = problem->palette();
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    palette.setColor(QPalette::WindowText, dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x20, 0x20));
    problem->setPalette(palette);
    entry->setAccessibleDescription(refused ? description + QStringLiteral(". ") + why : description);
}

SettingsPanel::SettingsPanel(const workflows::Settings& current, QWidget* parent)
    : QWidget(parent),
      workDir_(settingEntry(this, QStringLiteral("workDirEntry"), current.workDir,
                            QStringLiteral("Working Directory"),
                            QStringLiteral("The folder that holds the installation record and the deployment "
                                           "files"))) {
    auto* browseButton = new QPushButton(QStringLiteral("Browse"), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setAccessibleDescription(
        QStringLiteral("Choose the working directory in a folder chooser"));
    auto* baseUrl =
        settingEntry(this, QStringLiteral("baseUrlEntry"), current.baseURL, QStringLiteral("Base URL"),
                     QStringLiteral("The platform's base domain; the admin interface is "
                                    "admin. followed by it"));
    auto* ipAddress =
        settingEntry(this, QStringLiteral("ipAddressEntry"), current.ipAddress, QStringLiteral("IP Address"),
                     QStringLiteral("The address the platform's host names point to in /etc/hosts"));
    // Read by the install only: an installed platform follows its record.
    auto* runOn = new QComboBox(this);
    runOn->setObjectName(QStringLiteral("runOnChoice"));
    runOn->setAccessibleName(QStringLiteral("Run on"));
    auto* verbose = new QCheckBox(QStringLiteral("Verbose Output"), this);
    verbose->setObjectName(QStringLiteral("verboseCheck"));
    verbose->setAccessibleDescription(
        QStringLiteral("Show every step's progress and Docker's own output in the Task Output tab"));
    verbose->setChecked(current.verbose);
    runOn->addItems({QStringLiteral("this machine (Compose)"), QStringLiteral("Swarm cluster")});
    runOn->setCurrentIndex(current.swarm ? 1 : 0);
    auto* waitTimeout = new QSpinBox(this);
    waitTimeout->setObjectName(QStringLiteral("waitTimeoutSpin"));
    waitTimeout->setAccessibleName(QStringLiteral("Wait for Ready"));
    waitTimeout->setAccessibleDescription(
        QStringLiteral("How long install, start and update wait for every service to be ready, in seconds; "
                       "0 does not wait"));
    waitTimeout->setRange(0, workflows::kMaxWaitTimeoutSeconds);
    waitTimeout->setSuffix(QStringLiteral(" s"));
    // Typing a number of seconds should not wait on each keystroke's value.
    waitTimeout->setKeyboardTracking(false);
    waitTimeout->setValue(current.waitTimeoutSeconds);
    // The box's own entry takes the focus: a screen reader must hear the same name there.
    if (auto* entry = waitTimeout->findChild<QLineEdit*>())
        entry->setAccessibleName(waitTimeout->accessibleName());
    runOn->setToolTip(
        QStringLiteral("Where the next install runs. A Swarm cluster is reached through the engine "
                       "DOCKER_HOST names, which must "
                       "be a Swarm manager; the IP address is then any node's address (Swarm's routing mesh "
                       "answers on every node)."));

    auto* updateCheck = new QCheckBox(QStringLiteral("Check for updates at start"), this);
    updateCheck->setObjectName(QStringLiteral("updateCheckCheck"));
    updateCheck->setAccessibleDescription(QStringLiteral(
        "Once a day at start, compare the installed files with the repository's in the background"));
    updateCheck->setChecked(true);
    auto* snapshot = new QCheckBox(QStringLiteral("Snapshot before update"), this);
    snapshot->setObjectName(QStringLiteral("snapshotCheck"));
    snapshot->setAccessibleDescription(
        QStringLiteral("Before an update, save the platform's data so that Roll Back can put it back"));
    snapshot->setChecked(current.updateSnapshot);
    connect(updateCheck, &QCheckBox::toggled, this, &SettingsPanel::updateCheckToggled);
    connect(snapshot, &QCheckBox::toggled, this, &SettingsPanel::snapshotToggled);

    // Connected after the texts are set, so building the panel stores nothing.
    connect(workDir_, &QLineEdit::textChanged, this, &SettingsPanel::workDirEdited);
    connect(baseUrl, &QLineEdit::textChanged, this, &SettingsPanel::baseUrlEdited);
    connect(ipAddress, &QLineEdit::textChanged, this, &SettingsPanel::ipAddressEdited);
    // Checked as typed (and as the record supplied them), by the same check the install makes.
    auto* baseUrlProblem = problemLabel(this, QStringLiteral("baseUrlProblem"));
    auto* ipAddressProblem = problemLabel(this, QStringLiteral("ipAddressProblem"));
    auto checkBaseUrl = [this, baseUrl, baseUrlProblem, description = baseUrl->accessibleDescription()] {
        markProblem(baseUrl, baseUrlProblem, description,
                    internal::hosts::checkBaseDomain(baseUrl->text().toStdString()));
    };
    auto checkIpAddress = [this, ipAddress, ipAddressProblem,
                           description = ipAddress->accessibleDescription()] {
        markProblem(ipAddress, ipAddressProblem, description,
                    internal::hosts::checkIpAddress(ipAddress->text().toStdString()));
    };
    connect(baseUrl, &QLineEdit::textChanged, this, checkBaseUrl);
    connect(ipAddress, &QLineEdit::textChanged, this, checkIpAddress);
    checkBaseUrl();
    checkIpAddress();
    connect(verbose, &QCheckBox::toggled, this, &SettingsPanel::verboseToggled);
    connect(runOn, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit swarmChosen(index == 1); });
    connect(browseButton, &QPushButton::clicked, this, &SettingsPanel::chooseFolder);
    connect(waitTimeout, &QSpinBox::valueChanged, this, &SettingsPanel::waitTimeoutEdited);

    auto* workDirRow = new QHBoxLayout;
    workDirRow->setContentsMargins(0, 0, 0, 0);
    workDirRow->addWidget(workDir_, 1);
    workDirRow->addWidget(browseButton);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    addFormRow(form, QStringLiteral("Working Directory:"), workDir_, workDirRow);
    addFormRow(form, QStringLiteral("Base URL:"), baseUrl, fieldWithProblem(baseUrl, baseUrlProblem));
    addFormRow(form, QStringLiteral("IP Address:"), ipAddress, fieldWithProblem(ipAddress, ipAddressProblem));
    addFormRow(form, QStringLiteral("Run on:"), runOn);
    addFormRow(form, QStringLiteral("Options:"), verbose);
    addFormRow(form, QString(), updateCheck);
    addFormRow(form, QString(), snapshot);
    addFormRow(form, QStringLiteral("Wait for Ready:"), waitTimeout);
    // Keyboard order is reading order: down the form, the chooser after its entry.
    setTabOrder(workDir_, browseButton);
    setTabOrder(browseButton, baseUrl);
    setTabOrder(baseUrl, ipAddress);
    setTabOrder(ipAddress, runOn);
    setTabOrder(runOn, verbose);
    setTabOrder(verbose, updateCheck);
    setTabOrder(updateCheck, snapshot);
    setTabOrder(snapshot, waitTimeout);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Settings"), this));
    layout->addLayout(form);

    // On a wide screen the fields end where a long path still fits, instead
    // of running across the whole window away from their labels.
    const int widest = fontMetrics().averageCharWidth() * kWidestFieldCharacters;
    for (QWidget* field :
         {static_cast<QWidget*>(workDir_), static_cast<QWidget*>(baseUrl), static_cast<QWidget*>(ipAddress),
          static_cast<QWidget*>(runOn), static_cast<QWidget*>(waitTimeout)})
        field->setMaximumWidth(widest);
    // The chooser stays beside its entry, at its own size.
    browseButton->setSizePolicy(QSizePolicy::Fixed, browseButton->sizePolicy().verticalPolicy());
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
