// The yardstick of the start-up figure: a Qt Widgets window of the same shape
// as VELUN Manager's (title, 900 x 600, tabs) with nothing behind it, reporting
// its first expose the same way.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>

#include "gui/app/shown_reporter.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VELUN Manager"));
    window.resize(900, 600);
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QLabel(QStringLiteral("Control Panel"), tabs), QStringLiteral("Control Panel"));
    tabs->addTab(new QLabel(QStringLiteral("Container Status"), tabs), QStringLiteral("Container Status"));
    tabs->addTab(new QLabel(QStringLiteral("Task Output"), tabs), QStringLiteral("Task Output"));
    window.setCentralWidget(tabs);
    gui::app::reportWhenShown(&window);
    window.show();
    return application.exec();
}
