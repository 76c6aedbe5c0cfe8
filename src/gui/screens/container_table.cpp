// Filling the container table.
#include "gui/screens/container_table.hpp"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QShowEvent>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "gui/screens/container_menu.hpp"
#include "gui/screens/output_line.hpp"
#include "gui/screens/state_colours.hpp"
#include "internal/docker/container_words.hpp"
#include "workflows/installation_kind.hpp"

namespace gui::screens {

namespace {

enum Column {
    kService,
    kName,
    kImage,
    kState,
    kHealth,
    kPorts,
    kUpFor,
    kCpu,
    kMemory,
    kReplicas,
    kNode,
    kColumnCount
};

// Docker's texts, escaped: a line feed or an override in a name must not draw
// a row of its own or turn the cell around. Every cell of a row carries the
// row's service and state as its accessible description: a screen reader
// walking the table says which container and how it is, whichever cell it is
// on. The whole value is the tooltip, for a column too narrow to show it.
QTableWidgetItem* cell(const std::string& text, const QString& rowDescription) {
    auto* item = new QTableWidgetItem(shownText(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(item->text());
    item->setData(Qt::AccessibleDescriptionRole, rowDescription);
    return item;
}

constexpr int kLongColumns[] = {kName, kImage, kPorts};

// A Compose installation has neither Replicas nor Node; a Swarm stack's list
// shows them. They are left out of the model, not hidden: a hidden column is
// still there for assistive technology, which would read out its empty cells.
constexpr int kComposeColumnCount = kReplicas;

QStringList columnTitles() {
    return {QStringLiteral("Service"),  QStringLiteral("Container"), QStringLiteral("Image"),
            QStringLiteral("State"),    QStringLiteral("Health"),    QStringLiteral("Ports"),
            QStringLiteral("Up For"),   QStringLiteral("CPU"),       QStringLiteral("Memory"),
            QStringLiteral("Replicas"), QStringLiteral("Node")};
}

QString rowDescription(const internal::docker::ContainerInfo& container) {
    QStringList words;
    words << (container.service.empty() ? shownText(container.name) : shownText(container.service));
    words << (container.state.empty() ? QStringLiteral("state unknown")
                                      : shownText(internal::docker::stateWord(container)));
    if (const std::string health = internal::docker::healthWord(container);
        health != internal::docker::kNoHealth)
        words << QString::fromStdString(health);
    return words.join(QStringLiteral(", "));
}

}  // namespace

QColor stateColour(const internal::docker::ContainerInfo& container, const QPalette& palette) {
    // The state's word is in the cell beside its colour: the colour only underlines it.
    const std::string& state = container.state;
    const bool unhealthy = container.health == "unhealthy";
    if (state == "running" && !unhealthy) return goodColour(palette);
    // A clean exit (a one-shot done, a service stopped by asking) is no failure.
    const bool failed =
        state == "dead" || (state == "exited" && internal::docker::exitStatusOf(container) != 0);
    if (failed || unhealthy) return badColour(palette);
    return {};
}

ContainerTable::ContainerTable(QWidget* parent) : QTableWidget(0, kComposeColumnCount, parent) {
    setObjectName(QStringLiteral("containerTable"));
    setAccessibleName(QStringLiteral("Containers"));
    setAccessibleDescription(QStringLiteral(
        "The installation's containers as the engine reports them, one row each: service, container, image, "
        "state, health, published ports, how long it has been up, and the CPU and memory it uses"));
    // Tab leaves the table; the arrow keys walk its cells.
    setTabKeyNavigation(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalHeaderLabels(columnTitles());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    // The short columns take what their words need; the long ones share the
    // rest (fitLongColumns) and cut their values short ("…"), whose whole text
    // is the tooltip, so that no column is pushed out of sight at the window's size.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const int column : kLongColumns)
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    upForTick_.setInterval(kUpForTickMs);
    connect(&upForTick_, &QTimer::timeout, this, &ContainerTable::countUpFor);
}

void ContainerTable::showContainers(const std::vector<internal::docker::ContainerInfo>& containers) {
    const bool stack = workflows::listsStack(containers);
    const int columns = stack ? kColumnCount : kComposeColumnCount;
    if (columnCount() != columns) {
        setColumnCount(columns);
        setHorizontalHeaderLabels(columnTitles());
        // Assistive technology keeps the cells it has met by their place:
        // with other columns every place is another cell, so it forgets them.
        reset();
    }
    setRowCount(static_cast<int>(containers.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const auto& container = containers[static_cast<std::size_t>(row)];
        const QString description = rowDescription(container);
        setItem(row, kService, cell(container.service, description));
        setItem(row, kName, cell(container.name, description));
        setItem(row, kImage, cell(container.image, description));
        setItem(row, kState, cell(internal::docker::stateWord(container), description));
        // A container without a health check has no health to show, not an unknown one.
        setItem(row, kHealth, cell(internal::docker::healthWord(container), description));
        setItem(row, kPorts, cell(container.ports, description));
        // Filled by countUpFor, from the status escaped as every cell is.
        setItem(row, kUpFor, cell({}, description));
        setItem(row, kCpu, cell({}, description));
        setItem(row, kMemory, cell({}, description));
        if (!stack) continue;
        setItem(row, kReplicas, cell(container.replicas, description));
        setItem(row, kNode, cell(container.node, description));
    }
    containers_ = containers;
    upAtListing_.clear();
    for (const auto& container : containers_)
        upAtListing_.push_back(internal::docker::upSeconds(internal::common::printable(container.status)));
    listedAt_.start();
    countUpFor();
    updateSeen();
    fillStats();
    colourStates();
    fitLongColumns();
}

void ContainerTable::countUpFor() {
    const std::int64_t elapsed = listedAt_.isValid() ? listedAt_.elapsed() / 1000 : 0;
    for (int row = 0; row < rowCount() && row < static_cast<int>(upAtListing_.size()); ++row) {
        QTableWidgetItem* item = this->item(row, kUpFor);
        const auto& up = upAtListing_[static_cast<std::size_t>(row)];
        const QString shown =
            up ? QString::fromStdString(internal::docker::humanDuration(*up + elapsed)) : QString();
        // Changed in place, and only when the words change: a reader on the cell stays on it.
        if (item == nullptr || item->text() == shown) continue;
        item->setText(shown);
        item->setToolTip(shown);
    }
}

void ContainerTable::showStats(const std::vector<internal::docker::ContainerStats>& stats) {
    stats_ = stats;
    fillStats();
    // The figures' widths change with each sample; the long columns share what is left.
    fitLongColumns();
}

void ContainerTable::fillStats() {
    for (int row = 0; row < rowCount() && row < static_cast<int>(containers_.size()); ++row) {
        const auto* figures = internal::docker::statsOf(containers_[static_cast<std::size_t>(row)], stats_);
        for (const auto& [column, text] : {std::pair{kCpu, figures ? figures->cpu : std::string()},
                                           std::pair{kMemory, figures ? figures->memory : std::string()}}) {
            QTableWidgetItem* item = this->item(row, column);
            const QString shown = shownText(text);
            // Changed in place: the cell a reader is on stays the same cell.
            if (item == nullptr || item->text() == shown) continue;
            item->setText(shown);
            item->setToolTip(shown);
        }
    }
}

void ContainerTable::showEvent(QShowEvent* event) {
    QTableWidget::showEvent(event);
    unmapped_ = false;
    // Minimising is said to the window alone.
    window()->installEventFilter(this);
    updateSeen();
}

void ContainerTable::hideEvent(QHideEvent* event) {
    QTableWidget::hideEvent(event);
    if (event->spontaneous()) unmapped_ = true;
    updateSeen();
}

bool ContainerTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowStateChange) updateSeen();
    return QTableWidget::eventFilter(watched, event);
}

void ContainerTable::updateSeen() {
    const bool seen = isVisible() && !unmapped_ && !window()->isMinimized();
    // Counted on only while someone can see it, and only while anything is up.
    const bool counting =
        seen && std::ranges::any_of(upAtListing_, [](const auto& up) { return up.has_value(); });
    if (counting && !upForTick_.isActive()) {
        countUpFor();
        upForTick_.start();
    } else if (!counting) {
        upForTick_.stop();
    }
    if (seen == seen_) return;
    seen_ = seen;
    emit seenChanged(seen_);
}

bool ContainerTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) fitLongColumns();
    return QTableWidget::viewportEvent(event);
}

void ContainerTable::fitLongColumns() {
    // Shared out as water fills vessels: a column that needs less than an
    // equal share gets what it needs, and the others share what it leaves,
    // so a short container name does not hold room a long list of ports lacks.
    const QHeaderView* header = horizontalHeader();
    int room = viewport()->width();
    for (int column = 0; column < columnCount(); ++column) {
        if (std::ranges::find(kLongColumns, column) == std::ranges::end(kLongColumns))
            room -= std::max(sizeHintForColumn(column), header->sectionSizeHint(column));
    }
    struct Share {
        int column;
        int need;
        int width = 0;
    };
    std::vector<Share> shares;
    for (const int column : kLongColumns)
        shares.push_back({column, std::max(sizeHintForColumn(column), header->sectionSizeHint(column))});
    std::vector<Share*> open;
    for (Share& share : shares) open.push_back(&share);
    int left = std::max(room, 0);
    for (bool settled = true; !open.empty() && settled;) {
        settled = false;
        const int equal = left / static_cast<int>(open.size());
        for (auto it = open.begin(); it != open.end();) {
            if ((*it)->need > equal) {
                ++it;
                continue;
            }
            (*it)->width = (*it)->need;
            left -= (*it)->need;
            it = open.erase(it);
            settled = true;
        }
    }
    if (open.empty()) {
        // Room to spare: every long column gets its part of it.
        for (std::size_t i = 0; i < shares.size(); ++i)
            shares[i].width += left / static_cast<int>(shares.size()) +
                               (i + 1 == shares.size() ? left % static_cast<int>(shares.size()) : 0);
    } else {
        for (std::size_t i = 0; i < open.size(); ++i)
            open[i]->width = left / static_cast<int>(open.size()) +
                             (i + 1 == open.size() ? left % static_cast<int>(open.size()) : 0);
    }
    for (const Share& share : shares) {
        // Never narrower than its title: too narrow a window scrolls instead.
        horizontalHeader()->resizeSection(share.column,
                                          std::max(share.width, header->sectionSizeHint(share.column)));
    }
}

void ContainerTable::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    // A desktop switched to a dark theme while the window is open.
    if (event->type() == QEvent::PaletteChange) colourStates();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitLongColumns();
}

void ContainerTable::colourStates() {
    for (int row = 0; row < rowCount() && row < static_cast<int>(containers_.size()); ++row) {
        QTableWidgetItem* state = item(row, kState);
        if (state == nullptr) continue;
        const QColor colour = stateColour(containers_[static_cast<std::size_t>(row)], palette());
        if (colour.isValid()) {
            state->setForeground(colour);
        } else {
            state->setData(Qt::ForegroundRole, QVariant());
        }
    }
}

void ContainerTable::contextMenuEvent(QContextMenuEvent* event) {
    // The keyboard's menu is for the row the keyboard is on; the mouse's for the row under it.
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    // A scroll area's own events from its viewport keep the viewport's coordinates.
    const int row = mouse ? rowAt(event->pos().y()) : currentRow();
    if (row < 0) return;
    if (mouse) setCurrentCell(row, std::max(currentColumn(), 0));
    openMenu(row, mouse ? event->globalPos() : QPoint());
    event->accept();
}

void ContainerTable::keyPressEvent(QKeyEvent* event) {
    // Both ways a keyboard asks for a menu, whether or not the platform makes them a menu event.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && currentRow() >= 0) {
        openMenu(currentRow());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

QMenu* ContainerTable::openMenu(int row) { return openMenu(row, QPoint()); }

QMenu* ContainerTable::openMenu(int row, const QPoint& at) {
    if (row < 0 || row >= static_cast<int>(containers_.size())) return nullptr;
    const auto& container = containers_[static_cast<std::size_t>(row)];
    QMenu* menu = makeContainerMenu(
        this, container, workflows::listsStack(containers_), anyHost_,
        {.serviceAction = [this](internal::docker::ServiceAction action,
                                 const QString& service) { emit serviceActionRequested(action, service); },
         .showLogs = [this](const QString& service) { emit logsRequested(service); },
         .openAddress = [this](const QString& address) { emit addressOpenRequested(address); }});
    // From the keyboard: below the row's first cell, where the reader's eye is.
    const QRect cellRect = visualRect(model()->index(row, 0));
    menu->popup(at.isNull() ? viewport()->mapToGlobal(cellRect.bottomLeft()) : at);
    return menu;
}

}  // namespace gui::screens
