// The entry's decisions made before Qt starts: the informational options and
// whether the environment names a display the chosen platform can use.
#include <QTest>
#include <map>
#include <sstream>

#include "build_settings.hpp"
#include "gui/app/command_line.hpp"
#include "gui/app/display_check.hpp"

class EntryOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void informationalOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("outputStart");
        QTest::newRow("no arguments") << QStringList{} << false << "";
        const QString version = QString("velun-manager (VELUN Manager) %1\n")
                                    .arg(QString::fromUtf8(build_settings::kVersion.data()));
        QTest::newRow("version") << QStringList{"--version"} << true << version;
        QTest::newRow("-V as velun has it") << QStringList{"-V"} << true << version;
        QTest::newRow("-v is not the version") << QStringList{"-v"} << false << "";
        QTest::newRow("help") << QStringList{"--help"} << true << "Usage: velun-manager";
        QTest::newRow("Qt option left to Qt") << QStringList{"-platform", "offscreen"} << false << "";
        QTest::newRow("after the end of options") << QStringList{"--", "--version"} << false << "";
    }

    void informationalOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answered);
        QFETCH(QString, outputStart);
        std::vector<std::string> storage = {"velun-manager"};
        for (const QString& argument : arguments) storage.push_back(argument.toStdString());
        std::vector<const char*> argv;
        for (const auto& argument : storage) argv.push_back(argument.c_str());

        std::ostringstream out;
        const auto status = gui::app::answerInformationalOption(int(argv.size()), argv.data(), out);
        QCOMPARE(status.has_value(), answered);
        if (answered) QCOMPARE(*status, 0);
        QVERIFY(QString::fromStdString(out.str()).startsWith(outputStart));
    }

    // What Qt leaves in argv once it has taken its own options.
    void leftoverArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("the end of options") << QStringList{"--"} << "";
        QTest::newRow("an unknown option")
            << QStringList{"--bogus"} << "velun-manager: unknown option '--bogus'\n";
        QTest::newRow("a word") << QStringList{"--", "notes.txt"}
                                << "velun-manager: unexpected argument 'notes.txt'\n";
        QTest::newRow("shown escaped")
            << QStringList{"-\x1b[2J"} << "velun-manager: unknown option '-\\x1b[2J'\n";
    }

    void leftoverArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        std::vector<std::string> storage = {"velun-manager"};
        for (const QString& argument : arguments) storage.push_back(argument.toStdString());
        std::vector<const char*> argv;
        for (const auto& argument : storage) argv.push_back(argument.c_str());

        std::ostringstream err;
        const auto status = gui::app::refuseUnknownArguments(int(argv.size()), argv.data(), err);
        QCOMPARE(status.has_value(), !said.isEmpty());
        if (said.isEmpty()) return;
        QCOMPARE(*status, 2);
        const QString text = QString::fromStdString(err.str());
        QVERIFY2(text.startsWith(said + "Usage: velun-manager [--version] [--help]"), qPrintable(text));
    }

    void missingDisplay_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("missing");
        // An empty column means the variable is unset.
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "" << true;
        QTest::newRow("X display") << ":0"
                                   << ""
                                   << "" << false;
        QTest::newRow("Wayland display") << ""
                                         << "wayland-0"
                                         << "" << false;
        QTest::newRow("offscreen needs none") << ""
                                              << ""
                                              << "offscreen" << false;
        QTest::newRow("xcb without X display") << ""
                                               << "wayland-0"
                                               << "xcb" << true;
        QTest::newRow("wayland without Wayland display") << ":0"
                                                         << ""
                                                         << "wayland" << true;
        QTest::newRow("list with a usable fallback") << ":0"
                                                     << ""
                                                     << "wayland;xcb" << false;
    }

    void missingDisplay() {
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, platform);
        QFETCH(bool, missing);
        const std::map<std::string, QString> environment = {
            {"DISPLAY", display}, {"WAYLAND_DISPLAY", waylandDisplay}, {"QT_QPA_PLATFORM", platform}};
        const auto problem = gui::app::missingDisplay([&](const char* name) -> std::optional<std::string> {
            const QString& value = environment.at(name);
            if (value.isEmpty()) return std::nullopt;
            return value.toStdString();
        });
        QCOMPARE(problem.has_value(), missing);
        if (missing) QCOMPARE(*problem, std::string(gui::app::kNoDisplayMessage));
    }
};

QTEST_GUILESS_MAIN(EntryOptionsTest)
#include "entry_options_test.moc"
