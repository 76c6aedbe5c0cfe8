// The grid of the placed action buttons, rows of three equal columns:
// Install, Start, Open above Update, Stop, Remove, and Back Up, Restore and
// Diagnostics last. A press leaves as a signal;
// "Refresh Status" lives on the "Container Status" tab (StatusView).
#pragma once

#include <QWidget>

#include "workflows/ui.hpp"

class QPushButton;

namespace gui::screens {

class ActionButtons : public QWidget {
    Q_OBJECT
public:
    explicit ActionButtons(QWidget* parent);

    // Enables the six buttons as `states` says (its `refresh` is not theirs).
    void setStates(const workflows::ButtonStates& states);

    QPushButton* installButton() const { return install_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* openBrowserButton() const { return open_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* backupButton() const { return backup_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* diagnosticsButton() const { return diagnostics_; }
    QPushButton* rollbackButton() const { return rollback_; }

signals:
    void installPressed();
    void startPressed();
    void openBrowserPressed();
    void updatePressed();
    void stopPressed();
    void removePressed();
    void backupPressed();
    void restorePressed();
    void diagnosticsPressed();
    void rollbackPressed();

private:
    QPushButton* install_;
    QPushButton* start_;
    QPushButton* open_;
    QPushButton* update_;
    QPushButton* stop_;
    QPushButton* remove_;
    QPushButton* backup_;
    QPushButton* restore_;
    QPushButton* diagnostics_;
    QPushButton* rollback_;
};

}  // namespace gui::screens
