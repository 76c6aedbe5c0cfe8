// The "Logs" tab: the containers' logs as docker writes them, for every
// service or one picked, followed as they grow. Following pauses while the
// operator scrolls up and resumes at the bottom; a filter shows only the lines
// holding a text; "Save As..." writes what is shown; the options `velun logs`
// has (timestamps, since, tail) choose what docker is asked for, a value it
// would refuse marked beside the fields. The reading runs off the
// GUI thread (internal::docker::LogReader) and lines reach the list in batches,
// so a flood of output never holds up the window; only the newest lines are
// kept (internal::common::LogBuffer). The log child runs only while the tab is
// shown, and is ended when it is hidden or the window goes.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/log_buffer.hpp"
#include "internal/docker/log_reader.hpp"
#include "internal/docker/logs.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace gui::screens {

// The kept lines as a list, all of them or those holding the filter text
// (case-insensitive), oldest first.
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogLinesModel(QObject* parent,
                           std::size_t capacity = internal::common::LogBuffer::kDefaultCapacity);

    // `droppedBefore` lines were lost on the way, ahead of `lines`.
    void append(std::vector<std::string> lines, std::uint64_t droppedBefore = 0);
    void clear();
    void setFilter(const QString& text);
    const QString& filter() const { return filter_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The rows as text, in order.
    QStringList shownLines() const;
    const internal::common::LogBuffer& buffer() const { return buffer_; }

private:
    bool matches(const std::string& line) const;
    const std::string& lineOfRow(int row) const;

    internal::common::LogBuffer buffer_;
    QString filter_;
    // With a filter, the numbers (LogBuffer::first() based) of the lines that hold it.
    std::deque<std::uint64_t> matching_;
};

class LogsView : public QWidget {
    Q_OBJECT
public:
    // Makes the log commands for the options; run on the reader's thread.
    using CommandSource = std::function<internal::common::Result<std::vector<internal::process::ProcessSpec>>(
        const internal::docker::LogOptions&)>;

    LogsView(CommandSource commands, QWidget* parent);
    // Ends the log child, if any.
    ~LogsView() override;

    // The services offered besides "All services" (the container table's).
    void setServices(const QStringList& services);
    // Picks `service` (offered from now on if it was not) and reads its log.
    void showService(const QString& service);
    // The picked service; empty for all of them.
    QString service() const;

    // Writes what the list shows (the marker of dropped lines first) to `path`,
    // replacing it whole.
    internal::common::Result<void> saveTo(const QString& path) const;

    // Ends the child and starts it again (the service or the installation changed).
    void restart();
    // Ends the child; nothing is left running.
    void stopReading();
    bool reading() const;

    bool following() const;
    LogLinesModel* lines() const { return model_; }
    QListView* list() const { return list_; }
    QComboBox* serviceBox() const { return services_; }
    QLineEdit* filterBox() const { return filter_; }
    QCheckBox* followBox() const { return follow_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return status_; }
    QCheckBox* timestampsBox() const { return timestamps_; }
    QLineEdit* sinceBox() const { return since_; }
    QLineEdit* tailBox() const { return tail_; }
    // Why the Since or Tail field's value is refused; hidden while both are fine.
    QLabel* optionsProblem() const { return optionsProblem_; }
    // The options the next reading asks docker for, from the controls.
    internal::docker::LogOptions options() const;

    // The lines asked for when the view opens; older ones come with --since from a terminal.
    static constexpr const char* kTail = "1000";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Pending;
    // Qt's clear button in the filter, named; made when the view is first shown.
    void offerClearButton();
    void startReading();
    void scheduleDrain();
    void drain();
    void ended(std::uint64_t generation, const QString& reason);
    void scrolled(int value);
    void followToggled(bool on);
    void saveAs();
    void showDropped();
    // Checks Since and Tail; reads again when they are fine and differ from the reading's.
    void optionsEdited();

    CommandSource commands_;
    LogLinesModel* model_;
    QComboBox* services_;
    QLineEdit* filter_;
    QCheckBox* follow_;
    QPushButton* save_;
    QCheckBox* timestamps_;
    QLineEdit* since_;
    QLineEdit* tail_;
    QLabel* optionsProblem_;
    // The options of the reading under way, so that an edit that changes nothing reads nothing anew.
    internal::docker::LogOptions reading_{.follow = true, .tail = kTail};
    QLabel* dropped_;
    QLabel* status_;
    QListView* list_;
    std::unique_ptr<internal::docker::LogReader> reader_;
    std::shared_ptr<Pending> pending_;
    std::uint64_t generation_ = 0;
    bool scrolling_ = false;  // we move the scroll bar ourselves
    QElapsedTimer lastDrain_;
    // Lines reach the list at most this often.
    static constexpr qint64 kBatchMs = 40;
};

}  // namespace gui::screens
