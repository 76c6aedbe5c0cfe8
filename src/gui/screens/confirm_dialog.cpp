// Layout of the confirmation dialog; Yes accepts, No and closing reject.
#include "gui/screens/confirm_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace gui::screens {

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& message, bool defaultNo)
    : QDialog(parent), yes_(new QPushButton(tr("Yes"), this)), no_(new QPushButton(tr("No"), this)) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's name is its title; the question is what a reader hears next.
    setAccessibleDescription(message);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(QStringLiteral("Question"));

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMinimumWidth(360);

    yes_->setObjectName(QStringLiteral("yesButton"));
    no_->setObjectName(QStringLiteral("noButton"));
    QPushButton* preferred = defaultNo ? no_ : yes_;
    QPushButton* other = defaultNo ? yes_ : no_;
    other->setAutoDefault(false);
    preferred->setDefault(true);
    QFont emphasised = preferred->font();
    emphasised.setBold(true);
    preferred->setFont(emphasised);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    // From the keyboard: Enter is the default ("Yes" unless asked otherwise),
    // Escape is "No" (reject), Tab goes from "No" to "Yes" as they are read.
    setTabOrder(no_, yes_);

    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addSpacing(12);
    body->addWidget(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(no_);
    buttons->addWidget(yes_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    preferred->setFocus();
}

}  // namespace gui::screens
