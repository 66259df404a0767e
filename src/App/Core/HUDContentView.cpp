/*
 * Builds a single centred, enlarged label inside fixed margins and publishes it through
 * titleLabel, with no text of its own.
 */
#include "App/Core/HUDContentView.h"

#include <QLabel>
#include <QVBoxLayout>

HUDContentView::HUDContentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HUDContentView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 14, 24, 14);
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    // A 10-point default font becomes 14 points.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    titleLabel = label;
}
