// The settings panel: working directory (with a folder chooser), base domain,
// IP address, where a new installation runs, the verbose switch and how long a
// start waits for the platform to be ready. It keeps nothing: every edit leaves
// as a signal, and whoever owns the settings stores it. A base domain or an IP
// address the install would refuse is marked, with the reason under the field.
#pragma once

#include <QString>
#include <QWidget>

#include "internal/common/error.hpp"
#include "workflows/manager.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace gui::screens {

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    // Shows `current`; building the panel emits nothing.
    SettingsPanel(const workflows::Settings& current, QWidget* parent);

    // The widest a field grows, in average characters of its font.
    static constexpr int kWidestFieldCharacters = 80;

signals:
    // Each carries the field's whole new text or state, on every change.
    void workDirEdited(const QString& value);
    void baseUrlEdited(const QString& value);
    void ipAddressEdited(const QString& value);
    void verboseToggled(bool checked);
    // Whether the next install goes to a Swarm cluster rather than this machine.
    void swarmChosen(bool swarm);
    // Whether the window looks for a newer release at start; whether an update takes a snapshot first.
    void updateCheckToggled(bool checked);
    void snapshotToggled(bool checked);
    // How long install, start and update wait for the platform, in seconds (0: no wait).
    void waitTimeoutEdited(int seconds);

private:
    // The folder chooser over the window; a chosen folder replaces the entry's text.
    void chooseFolder();
    // Marks `entry` and shows the reason in `problem` when `valid` failed; clears both when not.
    void markProblem(QLineEdit* entry, QLabel* problem, const QString& description,
                     const internal::common::Result<void>& valid);

    QLineEdit* workDir_;
};

}  // namespace gui::screens
