// Filling the container table.
#include "gui/screens/container_table.hpp"

#include <QHeaderView>

#include "gui/screens/output_line.hpp"
#include <algorithm>

namespace gui::screens {

namespace {

enum Column { kService, kName, kImage, kState, kHealth, kPorts, kUpFor, kReplicas, kNode, kColumnCount };

// Docker's texts, escaped: a line feed or an override in a name must not draw
// a row of its own or turn the cell around.
QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(shownText(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(item->text());
    return item;
}

// Running reads as good news, a stopped or failing container as bad; anything
// between keeps the ordinary colour.
QColor stateColour(const std::string& state, const std::string& health) {
    if (state == "running" && health != "unhealthy") return QColor(0x1e, 0x7b, 0x34);
    if (state == "exited" || state == "dead" || health == "unhealthy") return QColor(0xb0, 0x20, 0x20);
    return {};
}

}  // namespace

QString upFor(const std::string& status) {
    const QString text = QString::fromStdString(status).trimmed();
    // A Swarm task says it as "Running 3 minutes ago".
    static const QString kRunning = QStringLiteral("Running "), kAgo = QStringLiteral(" ago");
    if (text.startsWith(kRunning) && text.endsWith(kAgo))
        return text.mid(kRunning.size(), text.size() - kRunning.size() - kAgo.size()).trimmed();
    if (!text.startsWith(QStringLiteral("Up "))) return {};
    QString rest = text.mid(3);
    // "(healthy)", "(Paused)" and the like are said in other columns.
    if (const qsizetype open = rest.indexOf(QStringLiteral(" (")); open >= 0) rest.truncate(open);
    return rest.trimmed();
}

ContainerTable::ContainerTable(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
    setObjectName(QStringLiteral("containerTable"));
    setHorizontalHeaderLabels({QStringLiteral("Service"), QStringLiteral("Container"), QStringLiteral("Image"),
                               QStringLiteral("State"), QStringLiteral("Health"), QStringLiteral("Ports"),
                               QStringLiteral("Up For"), QStringLiteral("Replicas"), QStringLiteral("Node")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(kPorts, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    // A Compose installation has neither; a Swarm stack's list shows them.
    setColumnHidden(kReplicas, true);
    setColumnHidden(kNode, true);
}

void ContainerTable::showContainers(const std::vector<internal::docker::ContainerInfo>& containers) {
    setRowCount(static_cast<int>(containers.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const auto& container = containers[static_cast<std::size_t>(row)];
        setItem(row, kService, cell(container.service));
        setItem(row, kName, cell(container.name));
        setItem(row, kImage, cell(container.image));
        auto* state = cell(container.state);
        if (const QColor colour = stateColour(container.state, container.health); colour.isValid()) {
            state->setForeground(colour);
        }
        setItem(row, kState, state);
        // A container without a health check has no health to show, not an unknown one.
        setItem(row, kHealth, cell(container.health.empty() ? std::string("none") : container.health));
        setItem(row, kPorts, cell(container.ports));
        // Escaped before it is read, so that bytes that are not UTF-8 are shown as the other cells show them.
        setItem(row, kUpFor, cell(upFor(internal::common::printable(container.status)).toStdString()));
        setItem(row, kReplicas, cell(container.replicas));
        setItem(row, kNode, cell(container.node));
    }
    const bool stack = std::ranges::any_of(containers, [](const internal::docker::ContainerInfo& container) {
        return !container.node.empty() || !container.replicas.empty();
    });
    setColumnHidden(kReplicas, !stack);
    setColumnHidden(kNode, !stack);
}

}  // namespace gui::screens
