// The bounded record of operations behind the Task Output tab.
#include "gui/screens/operation_history.hpp"

namespace gui::screens {

namespace {

// Lines dropped at once when an operation grows past its bound, so that the
// view shows its text anew once in a while rather than at every line.
constexpr std::size_t kDropBatch = OperationHistory::kMaxLinesPerOperation / 5;
// The name an operation takes from its first line, without its marker.
constexpr qsizetype kMaxNameLength = 80;

QString nameFrom(const QString& line) {
    // The markers are an emoji (with its variation selector) and one or two blanks.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    QString name = blank > 0 && blank <= 3 ? line.mid(blank).trimmed() : line.trimmed();
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.size() > kMaxNameLength) name = name.left(kMaxNameLength) + QStringLiteral("...");
    return name.isEmpty() ? QStringLiteral("Operation") : name;
}

}  // namespace

void OperationHistory::begin(const QTime& started, const QString& name) {
    if (open()) operations_.back().outcome = QStringLiteral("ended");
    operations_.push_back({started, name, {}, {}, 0});
    while (operations_.size() > kMaxOperations) operations_.pop_front();
}

bool OperationHistory::add(const QString& line) {
    bool appended = !operations_.empty();
    // Printed before any operation began (nothing of ours does): kept all the same.
    if (operations_.empty()) begin(QTime::currentTime(), QStringLiteral("Output"));
    Operation& operation = operations_.back();
    if (operation.name.isEmpty()) {
        operation.name = nameFrom(line);
        appended = false;  // the heading now has its name
    }
    lastLine_ = line.size() > kMaxLineLength ? line.left(kMaxLineLength) + QStringLiteral(" [...]") : line;
    operation.lines.push_back(lastLine_);
    if (operation.lines.size() > kMaxLinesPerOperation) {
        operation.lines.erase(operation.lines.begin(), operation.lines.begin() + kDropBatch);
        operation.dropped += kDropBatch;
        appended = false;
    }
    return appended;
}

void OperationHistory::finish(const QString& outcome) {
    if (open()) operations_.back().outcome = outcome;
}

QString OperationHistory::heading(const Operation& operation) {
    return QStringLiteral("=== %1 %2: %3 ===")
        .arg(operation.started.toString(QStringLiteral("HH:mm:ss")),
             operation.name.isEmpty() ? QStringLiteral("Operation") : operation.name,
             operation.outcome.isEmpty() ? QStringLiteral("running") : operation.outcome);
}

void OperationHistory::render(const Operation& operation, QString& text) {
    if (!text.isEmpty()) text += QLatin1String("\n\n");
    text += heading(operation);
    if (operation.dropped > 0) text += QStringLiteral("\n[%1 earlier lines not kept]").arg(operation.dropped);
    for (const QString& line : operation.lines) text += QLatin1Char('\n') + line;
}

QString OperationHistory::text() const {
    QString text;
    for (const Operation& operation : operations_) render(operation, text);
    return text;
}

QString OperationHistory::newestText() const {
    QString text;
    if (!operations_.empty()) render(operations_.back(), text);
    return text;
}

}  // namespace gui::screens
