// The "Container Status" tab: the summary of the installation record, a line
// for what stands between the window and the engine, the table of the
// installation's containers as the engine reports them, and "Refresh Status".
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gui::screens {

class StatusView : public QWidget {
    Q_OBJECT
public:
    explicit StatusView(QWidget* parent);

    // Replaces the whole summary text.
    void setSummary(const QString& text);
    // One line above the table (an unreachable engine, an empty list); an
    // empty text hides it.
    void setNotice(const QString& text);
    void setRefreshEnabled(bool enabled);

    QPlainTextEdit* summaryArea() const { return summary_; }
    QLabel* notice() const { return notice_; }
    QPushButton* refreshButton() const { return refresh_; }

signals:
    void refreshRequested();

private:
    QPlainTextEdit* summary_;
    QLabel* notice_;
    QPushButton* refresh_;
};

}  // namespace gui::screens
