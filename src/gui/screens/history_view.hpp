// The "History" tab: what ran in the working directory, newest first, one
// row a run (when it began, what it was, how it ended, how long it took, a
// backup's archive size, a failure's text), a line when there is none or the
// history cannot be read, and "Refresh History".
#pragma once

#include <QWidget>
#include <vector>

#include "internal/config/run_history.hpp"

class QLabel;
class QPushButton;
class QTableWidget;

namespace gui::screens {

class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(QWidget* parent);

    // Replaces the rows with `records` (oldest first, as the history holds them).
    void setRecords(const std::vector<internal::config::RunRecord>& records);
    // Why there are no rows (the history cannot be read); the rows are emptied.
    void setUnreadable(const QString& why);

    QTableWidget* table() const { return table_; }
    QLabel* notice() const { return notice_; }
    QPushButton* refreshButton() const { return refresh_; }

signals:
    void refreshRequested();

private:
    void setNotice(const QString& text);

    QLabel* notice_;
    QTableWidget* table_;
    QPushButton* refresh_;
};

}  // namespace gui::screens
