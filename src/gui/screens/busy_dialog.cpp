// Layout of the busy dialog.
#include "gui/screens/busy_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui::screens {

BusyDialog::BusyDialog(QWidget* parent, const QString& title, const QString& buttonLabel,
                       const QString& message)
    : QDialog(parent) {
    setObjectName(QStringLiteral("busyDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // Wide enough that the title is not cut off in the title bar.
    setMinimumWidth(380);

    auto* layout = new QVBoxLayout(this);
    if (!message.isEmpty()) {
        auto* text = new QLabel(message, this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no known end: the bar runs back and forth
    bar->setTextVisible(false);
    layout->addWidget(bar);

    if (!buttonLabel.isEmpty()) {
        button_ = new QPushButton(buttonLabel, this);
        button_->setObjectName(QStringLiteral("busyButton"));
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(button_);
        row->addStretch();
        layout->addLayout(row);
        connect(button_, &QPushButton::clicked, this, &QDialog::close);
    }
}

}  // namespace gui::screens
