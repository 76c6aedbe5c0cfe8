// The "Container Status" tab: the summary of the installation record, the
// last backup's line, a line for what stands between the window and the engine, the table of the
// installation's containers as the engine reports them, and "Refresh Status".
// The table is made on its first need (the tab first shown, containers to
// show, a caller asking for it): Qt's table costs the start more than the rest
// of the window's hidden pages, and the window is not to wait for it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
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
    // "Last backup: ..." under the summary; an empty text hides it.
    void setLastBackup(const QString& text);
    void setRefreshEnabled(bool enabled);
    // The host the table's menu opens a port bound to every address on.
    void setAnyHost(const QString& host);

    QPlainTextEdit* summaryArea() const { return summary_; }
    QLabel* notice() const { return notice_; }
    QLabel* lastBackup() const { return lastBackup_; }
    // The table, made now if it was not yet.
    ContainerTable* table();
    bool hasTable() const { return table_ != nullptr; }
    // Runs `wire` on the table once it is made (at once if it is), while `context` lives.
    void whenTableMade(QObject* context, std::function<void(ContainerTable*)> wire);
    QPushButton* refreshButton() const { return refresh_; }

signals:
    void refreshRequested();
    void tableMade(ContainerTable* table);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* summary_;
    QLabel* lastBackup_;
    QLabel* notice_;
    ContainerTable* table_ = nullptr;
    QPushButton* refresh_;
    QString anyHost_;
};

}  // namespace gui::screens
