// The logs tab: its widgets, the hand-over of lines from the reader's thread,
// and following the end of the list.
#include "gui/screens/logs_view.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "gui/screens/fixed_font.hpp"
#include "gui/screens/output_line.hpp"
#include "gui/screens/state_colours.hpp"
#include "internal/common/atomic_file.hpp"

namespace gui::screens {

using internal::common::LogBuffer;

// ---- LogLinesModel ----

LogLinesModel::LogLinesModel(QObject* parent, std::size_t capacity)
    : QAbstractListModel(parent), buffer_(capacity) {}

bool LogLinesModel::matches(const std::string& line) const {
    return QString::fromStdString(line).contains(filter_, Qt::CaseInsensitive);
}

const std::string& LogLinesModel::lineOfRow(int row) const {
    const auto index = static_cast<std::size_t>(row);
    if (filter_.isEmpty()) return buffer_.line(index);
    return buffer_.line(static_cast<std::size_t>(matching_[index] - buffer_.first()));
}

void LogLinesModel::append(std::vector<std::string> lines, std::uint64_t droppedBefore) {
    const std::size_t capacity = buffer_.capacity();
    if (lines.size() > capacity) {
        const std::size_t skipped = lines.size() - capacity;
        droppedBefore += skipped;
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skipped));
    }
    // Lines lost on the way are newer than any held: those go too, so that the
    // only gap is where the marker says, before the first line.
    std::size_t evict = droppedBefore > 0                          ? buffer_.size()
                        : buffer_.size() + lines.size() > capacity ? buffer_.size() + lines.size() - capacity
                                                                   : 0;
    const std::uint64_t keptFrom = buffer_.first() + evict;
    std::size_t removedRows = evict;
    if (!filter_.isEmpty()) {
        removedRows = static_cast<std::size_t>(
            std::find_if(matching_.begin(), matching_.end(), [&](std::uint64_t n) { return n >= keptFrom; }) -
            matching_.begin());
    }
    if (removedRows > 0) beginRemoveRows(QModelIndex(), 0, static_cast<int>(removedRows) - 1);
    buffer_.dropOldest(evict);
    if (!filter_.isEmpty())
        matching_.erase(matching_.begin(), matching_.begin() + static_cast<std::ptrdiff_t>(removedRows));
    if (removedRows > 0) endRemoveRows();

    const std::uint64_t firstNew = buffer_.first() + buffer_.size() + droppedBefore;
    std::vector<std::uint64_t> newMatches;
    if (!filter_.isEmpty()) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (matches(lines[i])) newMatches.push_back(firstNew + i);
    }
    const std::size_t added = filter_.isEmpty() ? lines.size() : newMatches.size();
    const int rows = rowCount();
    if (added > 0) beginInsertRows(QModelIndex(), rows, rows + static_cast<int>(added) - 1);
    buffer_.append(std::move(lines), droppedBefore);
    matching_.insert(matching_.end(), newMatches.begin(), newMatches.end());
    if (added > 0) endInsertRows();
}

void LogLinesModel::clear() {
    beginResetModel();
    buffer_.clear();
    matching_.clear();
    endResetModel();
}

void LogLinesModel::setFilter(const QString& text) {
    if (text == filter_) return;
    beginResetModel();
    filter_ = text;
    matching_.clear();
    if (!filter_.isEmpty())
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (matches(buffer_.line(i))) matching_.push_back(buffer_.first() + i);
    endResetModel();
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(filter_.isEmpty() ? buffer_.size() : matching_.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return QString::fromStdString(lineOfRow(index.row()));
    return {};
}

QStringList LogLinesModel::shownLines() const {
    QStringList shown;
    const int rows = rowCount();
    shown.reserve(rows);
    for (int row = 0; row < rows; ++row) shown << QString::fromStdString(lineOfRow(row));
    return shown;
}

// ---- LogsView ----

// Lines on their way from the reader's thread; bounded like the list, so a
// window that cannot keep up holds no more than the list would.
struct LogsView::Pending {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::uint64_t dropped = 0;
    bool posted = false;
};

namespace {

const QString kAllServices = QStringLiteral("All services");

}  // namespace

LogsView::LogsView(CommandSource commands, QWidget* parent)
    : QWidget(parent),
      commands_(std::move(commands)),
      model_(new LogLinesModel(this)),
      services_(new QComboBox(this)),
      filter_(new QLineEdit(this)),
      follow_(new QCheckBox(QStringLiteral("&Follow"), this)),
      save_(new QPushButton(QStringLiteral("Save As..."), this)),
      timestamps_(new QCheckBox(QStringLiteral("&Timestamps"), this)),
      since_(new QLineEdit(this)),
      tail_(new QLineEdit(QString::fromUtf8(kTail), this)),
      optionsProblem_(new QLabel(this)),
      dropped_(new QLabel(this)),
      status_(new QLabel(this)),
      list_(new QListView(this)) {
    setObjectName(QStringLiteral("logsView"));
    services_->setObjectName(QStringLiteral("logsService"));
    services_->addItem(kAllServices);
    services_->setAccessibleName(QStringLiteral("Service"));
    services_->setAccessibleDescription(QStringLiteral("Whose log is shown"));
    auto* serviceLabel = new QLabel(QStringLiteral("&Service:"), this);
    serviceLabel->setBuddy(services_);

    filter_->setObjectName(QStringLiteral("logsFilter"));
    filter_->setPlaceholderText(QStringLiteral("Show only lines holding this text"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setAccessibleDescription(QStringLiteral("Show only the log lines holding this text"));
    auto* filterLabel = new QLabel(QStringLiteral("F&ilter:"), this);
    filterLabel->setBuddy(filter_);

    follow_->setObjectName(QStringLiteral("logsFollow"));
    follow_->setChecked(true);
    follow_->setAccessibleName(QStringLiteral("Follow"));
    follow_->setAccessibleDescription(
        QStringLiteral("Keep the newest line in view; scrolling up pauses it, the bottom resumes it"));
    save_->setObjectName(QStringLiteral("logsSave"));
    save_->setAccessibleName(QStringLiteral("Save As..."));
    save_->setAccessibleDescription(QStringLiteral("Write the lines shown to a file"));

    timestamps_->setObjectName(QStringLiteral("logsTimestamps"));
    timestamps_->setAccessibleName(QStringLiteral("Timestamps"));
    timestamps_->setAccessibleDescription(QStringLiteral("Begin each line with the time docker received it"));
    since_->setObjectName(QStringLiteral("logsSince"));
    since_->setPlaceholderText(QStringLiteral("10m, 2h30m or 2024-05-01T10:00:00Z"));
    since_->setAccessibleName(QStringLiteral("Since"));
    since_->setAccessibleDescription(QStringLiteral(
        "Only lines newer than this: a duration like 10m or 1h30m, a Unix time, or a date; empty for all"));
    auto* sinceLabel = new QLabel(QStringLiteral("Si&nce:"), this);
    sinceLabel->setBuddy(since_);
    tail_->setObjectName(QStringLiteral("logsTail"));
    tail_->setAccessibleName(QStringLiteral("Tail"));
    tail_->setAccessibleDescription(QStringLiteral("How many of each service's last lines to show, or all"));
    // Nine digits or "all": the field is as wide as that.
    tail_->setMaximumWidth(tail_->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 16);
    auto* tailLabel = new QLabel(QStringLiteral("T&ail:"), this);
    tailLabel->setBuddy(tail_);
    optionsProblem_->setObjectName(QStringLiteral("logsOptionsProblem"));
    optionsProblem_->setAccessibleName(QStringLiteral("Log options problem"));
    optionsProblem_->setTextFormat(Qt::PlainText);
    optionsProblem_->setWordWrap(true);
    optionsProblem_->hide();

    dropped_->setObjectName(QStringLiteral("logsDropped"));
    dropped_->setAccessibleName(QStringLiteral("Dropped lines"));
    dropped_->hide();
    status_->setObjectName(QStringLiteral("logsStatus"));
    status_->setAccessibleName(QStringLiteral("Log status"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    list_->setObjectName(QStringLiteral("logsLines"));
    list_->setAccessibleName(QStringLiteral("Log lines"));
    list_->setModel(model_);
    // Every row one line of one height: the list lays out 20,000 rows without measuring each.
    list_->setUniformItemSizes(true);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    useFixedPitchFontWhenShown(list_);

    auto* controls = new QHBoxLayout;
    controls->addWidget(serviceLabel);
    controls->addWidget(services_, 1);
    controls->addWidget(filterLabel);
    controls->addWidget(filter_, 2);
    controls->addWidget(follow_);
    controls->addWidget(save_);
    auto* options = new QHBoxLayout;
    options->addWidget(sinceLabel);
    options->addWidget(since_, 1);
    options->addWidget(tailLabel);
    options->addWidget(tail_);
    options->addWidget(timestamps_);
    options->addWidget(optionsProblem_, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(options);
    layout->addWidget(dropped_);
    layout->addWidget(list_, 1);
    layout->addWidget(status_);
    setTabOrder(services_, filter_);
    setTabOrder(filter_, follow_);
    setTabOrder(follow_, save_);
    setTabOrder(save_, since_);
    setTabOrder(since_, tail_);
    setTabOrder(tail_, timestamps_);
    setTabOrder(timestamps_, list_);

    connect(services_, &QComboBox::currentIndexChanged, this, [this] { restart(); });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setFilter(text);
        if (following()) list_->scrollToBottom();
    });
    connect(follow_, &QCheckBox::toggled, this, &LogsView::followToggled);
    connect(timestamps_, &QCheckBox::toggled, this, &LogsView::optionsEdited);
    connect(since_, &QLineEdit::editingFinished, this, &LogsView::optionsEdited);
    connect(tail_, &QLineEdit::editingFinished, this, &LogsView::optionsEdited);
    connect(save_, &QPushButton::clicked, this, &LogsView::saveAs);
    QScrollBar* bar = list_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LogsView::scrolled);
    // The list lays out new rows later than they arrive: the end is followed when the range grows.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!following()) return;
        scrolling_ = true;
        bar->setValue(maximum);
        scrolling_ = false;
    });
}

LogsView::~LogsView() {
    // The fields lose their focus as they go, after this view's own members:
    // their editingFinished must not reach it then.
    for (QObject* field :
         {static_cast<QObject*>(since_), static_cast<QObject*>(tail_), static_cast<QObject*>(timestamps_)})
        QObject::disconnect(field, nullptr, this, nullptr);
    stopReading();
}

void LogsView::setServices(const QStringList& services) {
    const QString current = service();
    QStringList names = services;
    names.removeAll(QString());
    if (!current.isEmpty() && !names.contains(current)) names << current;
    names.sort();
    names.removeDuplicates();
    const QSignalBlocker blocker(services_);
    services_->clear();
    services_->addItem(kAllServices);
    services_->addItems(names);
    services_->setCurrentIndex(current.isEmpty() ? 0 : services_->findText(current));
}

void LogsView::showService(const QString& service) {
    if (service.isEmpty()) {
        services_->setCurrentIndex(0);
        return;
    }
    if (services_->findText(service) < 0) {
        const QSignalBlocker blocker(services_);
        services_->addItem(service);
    }
    // The same service again reads nothing anew; another restarts through the signal.
    services_->setCurrentIndex(services_->findText(service));
}

QString LogsView::service() const {
    return services_->currentIndex() <= 0 ? QString() : services_->currentText();
}

bool LogsView::following() const { return follow_->isChecked(); }

bool LogsView::reading() const { return reader_ && reader_->running(); }

void LogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    offerClearButton();
    if (!reader_) startReading();
}

void LogsView::offerClearButton() {
    // Made on the first show, not with the view: Qt's clear button looks its
    // icon up in the icon theme and decodes it through every image-format
    // plugin installed, which the window's start would otherwise wait for.
    if (filter_->isClearButtonEnabled()) return;
    filter_->setClearButtonEnabled(true);
    // Qt's button has an icon and no text: nothing a screen reader could say.
    // It is the line edit's only action, and so its only tool button.
    for (QAction* action : filter_->actions()) {
        action->setText(QStringLiteral("Clear filter"));
        action->setToolTip(QStringLiteral("Clear filter"));
    }
    for (auto* button : filter_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        button->setAccessibleName(QStringLiteral("Clear filter"));
        button->setAccessibleDescription(QStringLiteral("Empty the filter and show every line again"));
    }
}

void LogsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides us too; only a tab left (or the window closed) ends the child.
    if (!event->spontaneous()) stopReading();
}

void LogsView::restart() {
    stopReading();
    model_->clear();
    showDropped();
    if (isVisible()) startReading();
}

void LogsView::stopReading() {
    if (!reader_) return;
    // Joined here: once this returns no batch is on its way and no child runs.
    (void)reader_->stop();
    reader_.reset();
    pending_.reset();
}

void LogsView::startReading() {
    const std::uint64_t generation = ++generation_;
    auto pending = std::make_shared<Pending>();
    pending_ = pending;
    reader_ = std::make_unique<internal::docker::LogReader>();
    const QString picked = service();
    internal::docker::LogOptions options = this->options();
    // A value docker would refuse is not asked for: the reading keeps to the last good ones.
    if (!internal::docker::validateLogOptions(options)) options = reading_;
    options.services = picked.isEmpty() ? std::vector<std::string>() : std::vector{picked.toStdString()};
    reading_ = options;
    const std::size_t capacity = model_->buffer().capacity();

    status_->setText(picked.isEmpty() ? QStringLiteral("Reading the log of all services...")
                                      : QStringLiteral("Reading the log of %1...").arg(picked));
    reader_->start([commands = commands_, options] { return commands(options); },
                   // On the reader's thread: only queue the lines, and wake the window once per batch it has
                   // not taken yet.
                   [this, pending, capacity](std::vector<internal::docker::LogLine>&& batch) {
                       std::lock_guard lock(pending->mutex);
                       for (auto& line : batch) pending->lines.push_back(std::move(line.text));
                       if (pending->lines.size() > capacity) {
                           const std::size_t excess = pending->lines.size() - capacity;
                           pending->lines.erase(pending->lines.begin(),
                                                pending->lines.begin() + static_cast<std::ptrdiff_t>(excess));
                           pending->dropped += excess;
                       }
                       if (pending->posted) return;
                       pending->posted = true;
                       QMetaObject::invokeMethod(
                           this,
                           [this, pending] {
                               if (pending == pending_) scheduleDrain();
                           },
                           Qt::QueuedConnection);
                   },
                   [this, generation](const internal::common::Result<void>& outcome) {
                       const QString reason = outcome ? QString() : shownText(outcome.error().message());
                       QMetaObject::invokeMethod(
                           this, [this, generation, reason] { ended(generation, reason); },
                           Qt::QueuedConnection);
                   });
}

void LogsView::scheduleDrain() {
    // Each hand-over costs the list a layout of all its rows: under a flood,
    // fewer and larger batches keep the window's share small.
    const qint64 since = lastDrain_.isValid() ? lastDrain_.elapsed() : kBatchMs;
    if (since >= kBatchMs) {
        drain();
        return;
    }
    QTimer::singleShot(static_cast<int>(kBatchMs - since), this, [this, pending = pending_] {
        if (pending == pending_) drain();
    });
}

void LogsView::drain() {
    lastDrain_.start();
    std::vector<std::string> lines;
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(pending_->mutex);
        lines.assign(std::make_move_iterator(pending_->lines.begin()),
                     std::make_move_iterator(pending_->lines.end()));
        pending_->lines.clear();
        dropped = std::exchange(pending_->dropped, 0);
        pending_->posted = false;
    }
    const bool first = model_->buffer().size() == 0 && model_->buffer().dropped() == 0;
    model_->append(std::move(lines), dropped);
    showDropped();
    if (first) {
        const QString picked = service();
        status_->setText(following()
                             ? (picked.isEmpty() ? QStringLiteral("Following the log of all services")
                                                 : QStringLiteral("Following the log of %1").arg(picked))
                             : status_->text());
    }
}

void LogsView::ended(std::uint64_t generation, const QString& reason) {
    if (generation != generation_) return;
    // The last lines are taken before saying it ended.
    if (pending_) drain();
    status_->setText(reason.isEmpty() ? QStringLiteral("The log ended.")
                                      : QStringLiteral("Could not read the logs: %1").arg(reason));
}

internal::docker::LogOptions LogsView::options() const {
    internal::docker::LogOptions options{.follow = true, .timestamps = timestamps_->isChecked()};
    const QString since = since_->text().trimmed();
    if (!since.isEmpty()) options.since = since.toStdString();
    const QString tail = tail_->text().trimmed();
    options.tail = tail.isEmpty() ? std::string(kTail) : tail.toStdString();
    const QString picked = service();
    if (!picked.isEmpty()) options.services = {picked.toStdString()};
    return options;
}

void LogsView::optionsEdited() {
    const internal::docker::LogOptions wanted = options();
    QString problem;
    QLineEdit* refused = nullptr;
    if (wanted.since && !internal::docker::isSinceTime(*wanted.since)) {
        problem = QStringLiteral(
                      "Since: '%1' is not a time (a duration like 10m or 1h30m, a Unix time, or a "
                      "date like 2024-05-01T10:00:00Z)")
                      .arg(shownText(*wanted.since));
        refused = since_;
    } else if (wanted.tail && !internal::docker::isTailCount(*wanted.tail)) {
        problem = QStringLiteral("Tail: '%1' is not a number of lines (up to nine digits) or all")
                      .arg(shownText(*wanted.tail));
        refused = tail_;
    }
    // The refused field's text in the failure colour, and why beside it.
    for (QLineEdit* field : {since_, tail_}) {
        QPalette palette = QApplication::palette(field);
        if (field == refused) palette.setColor(QPalette::Text, badColour(palette));
        field->setPalette(palette);
    }
    optionsProblem_->setText(problem);
    optionsProblem_->setVisible(refused != nullptr);
    if (refused != nullptr || wanted == reading_) return;
    restart();
}

void LogsView::showDropped() {
    const std::uint64_t dropped = model_->buffer().dropped();
    dropped_->setVisible(dropped > 0);
    if (dropped > 0)
        dropped_->setText(QString::fromStdString(internal::common::droppedMarker(dropped)) +
                          QStringLiteral(" (the newest %1 are kept)").arg(model_->buffer().capacity()));
}

void LogsView::scrolled(int value) {
    if (scrolling_) return;
    const bool atBottom = value >= list_->verticalScrollBar()->maximum();
    if (atBottom == following()) return;
    const QSignalBlocker blocker(follow_);
    follow_->setChecked(atBottom);
    status_->setText(atBottom
                         ? QStringLiteral("Following again")
                         : QStringLiteral("Paused while scrolled up; scroll to the bottom to follow again"));
}

void LogsView::followToggled(bool on) {
    if (!on) return;
    scrolling_ = true;
    list_->scrollToBottom();
    list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
    scrolling_ = false;
}

internal::common::Result<void> LogsView::saveTo(const QString& path) const {
    std::string content;
    if (const std::uint64_t dropped = model_->buffer().dropped(); dropped > 0)
        content += internal::common::droppedMarker(dropped) + "\n";
    for (const QString& line : model_->shownLines()) content += line.toStdString() + "\n";
    return internal::common::replaceFileContent(path.toStdString(), content);
}

void LogsView::saveAs() {
    const QString picked = service();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Log As"),
        QStringLiteral("velun-%1.log").arg(picked.isEmpty() ? QStringLiteral("all") : picked),
        QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    if (path.isEmpty()) return;
    if (auto saved = saveTo(path); !saved) {
        status_->setText(
            QStringLiteral("Could not save the log: %1").arg(shownText(saved.error().message())));
        return;
    }
    status_->setText(
        QStringLiteral("Saved %1 lines to %2").arg(model_->rowCount()).arg(shownText(path.toStdString())));
}

}  // namespace gui::screens
