// The "Container Status" tab: the summary of the installation record, a line
// for what stands between the window and the engine, the table of the
// installation's containers as the engine reports them, and "Refresh Status".
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "internal/docker/containers.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gui::screens {

class ContainerTable;

class StatusView : public QWidget {
    Q_OBJECT
public:
    explicit StatusView(QWidget* parent);

    // Replaces the whole summary text.
    void setSummary(const QString& text);
    // Replaces the table's rows.
    void setContainers(const std::vector<internal::docker::ContainerInfo>& containers);
    // One line above the table (an unreachable engine, an empty list); an
    // empty text hides it.
    void setNotice(const QString& text);
    void setRefreshEnabled(bool enabled);

    QPlainTextEdit* summaryArea() const { return summary_; }
    QLabel* notice() const { return notice_; }
    ContainerTable* table() const { return table_; }
    QPushButton* refreshButton() const { return refresh_; }

signals:
    void refreshRequested();

private:
    QPlainTextEdit* summary_;
    QLabel* notice_;
    ContainerTable* table_;
    QPushButton* refresh_;
};

}  // namespace gui::screens
