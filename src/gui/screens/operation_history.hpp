// The operations the Task Output tab keeps: each one's lines (its marked log
// lines and what it printed, in the order they came) under a heading with the
// time it began, its name and how it ended. Bounded: the newest operations,
// each with its newest lines, each line cut to a length.
#pragma once

#include <QString>
#include <QTime>
#include <cstddef>
#include <deque>

namespace gui::screens {

class OperationHistory {
public:
    static constexpr std::size_t kMaxOperations = 20;
    static constexpr std::size_t kMaxLinesPerOperation = 1000;
    static constexpr qsizetype kMaxLineLength = 2000;

    // Opens an operation; the one before, still open, ends without an outcome
    // of its own. The name comes with its first line when `name` is empty.
    void begin(const QTime& started, const QString& name = {});
    // Adds one line to the open operation, else to the last one (a line that
    // comes after its operation ended, such as the closing status's), else to
    // one opened for it, named "Output". True when only the newest operation's end changed,
    // so the view may append the line instead of showing the text anew.
    bool add(const QString& line);
    // Ends the open operation with `outcome` ("succeeded", "failed", ...).
    void finish(const QString& outcome);
    bool open() const { return !operations_.empty() && operations_.back().outcome.isEmpty(); }

    // All of it, oldest operation first, each under its heading.
    QString text() const;
    // The newest operation alone, with its heading.
    QString newestText() const;
    // The line add() last appended, as the view shows it.
    const QString& lastLine() const { return lastLine_; }

private:
    struct Operation {
        QTime started;
        QString name;
        QString outcome;  // empty while it runs
        std::deque<QString> lines;
        std::size_t dropped = 0;  // its earliest lines no longer kept
    };
    static QString heading(const Operation& operation);
    static void render(const Operation& operation, QString& text);

    std::deque<Operation> operations_;
    QString lastLine_;
};

}  // namespace gui::screens
