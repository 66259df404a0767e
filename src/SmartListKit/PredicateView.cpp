/*
 * Shows one row model and writes the user's choices back into it; the handlers leave the value
 * display alone, and refresh() reads the model again after each changed(). shapeOf() tells which
 * controls the condition needs, rebuildValueControls() makes them, and refresh() fills them in.
 * Menu choices replace the condition itself, while the keyword field and the date picker write
 * only the model's buffers. Clicks on remove and add go out through the two callbacks.
 */
#include "SmartListKit/PredicateView.h"

#include "SmartListKit/RoundButton.h"
#include "SmartListKit/SmartListKitStrings.h"
#include "SmartListKit/SmartListVocabulary.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

// The model must not be null. The refresh() at the end builds the first value controls, so the
// applications, the kind button and the value layout have to be in place before it.
PredicateView::PredicateView(std::shared_ptr<PredicateTypeModel> model, QList<AppBundle> appBundles,
                             std::function<void(const std::shared_ptr<PredicateTypeModel> &)> onDeletePredicate,
                             std::function<void()> onAddPredicate, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_appBundles(std::move(appBundles)),
      m_onDeletePredicate(std::move(onDeletePredicate)), m_onAddPredicate(std::move(onAddPredicate))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_kindButton = makePullDownButton(QStringLiteral("kindButton"));
    auto *kindMenu = new QMenu(m_kindButton);
    for (const PredicateType &type : PredicateType::defaultPredicateTypes()) {
        // Choosing a kind always takes its default condition, also for the row's own kind.
        kindMenu->addAction(description(type), this, [this, type] { m_model->setPredicateType(type); });
    }
    m_kindButton->setMenu(kindMenu);
    layout->addWidget(m_kindButton, 0, Qt::AlignVCenter);

    m_valueArea = new QWidget(this);
    m_valueLayout = new QHBoxLayout(m_valueArea);
    m_valueLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_valueArea, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    m_removeButton = new RoundButton(
        RoundButton::ButtonType::remove,
        [this] {
            // Calling an empty std::function throws, so a view made without a callback ignores the
            // click.
            if (m_onDeletePredicate)
                m_onDeletePredicate(m_model);
        },
        this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    layout->addWidget(m_removeButton, 0, Qt::AlignVCenter);
    m_addButton = new RoundButton(
        RoundButton::ButtonType::add,
        [this] {
            if (m_onAddPredicate)
                m_onAddPredicate();
        },
        this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    layout->addWidget(m_addButton, 0, Qt::AlignVCenter);

    // The row can outlive this view, as the model's list shares it. With the view as receiver, the
    // connection ends when the view is destroyed.
    connect(m_model.get(), &PredicateTypeModel::changed, this, &PredicateView::refresh);
    refresh();
}

void PredicateView::setDisableAdd(bool disable)
{
    m_addButton->setEnabled(!disable);
}

void PredicateView::setDisableRemove(bool disable)
{
    m_removeButton->setEnabled(!disable);
}

// A creation date has two shapes because only a fixed date shows a picker; moving from "is today"
// to a fixed date therefore rebuilds the controls although the kind stays the same.
PredicateView::ValueShape PredicateView::shapeOf(const PredicateType &type)
{
    switch (type.codingKey()) {
    case PredicateType::CodingKeys::appBundleID:
        return ValueShape::application;
    case PredicateType::CodingKeys::creationDate:
        return type.creationDateValue().isDynamicDate() ? ValueShape::relativeDate : ValueShape::fixedDate;
    case PredicateType::CodingKeys::uniformType:
        return ValueShape::contentType;
    case PredicateType::CodingKeys::containText:
        return ValueShape::keywords;
    }
    return ValueShape::application;
}

// InstantPopup opens the menu on the press itself, without a separate click action. The button
// starts as a child of the row; the value button is moved into the value area by its caller.
QToolButton *PredicateView::makePullDownButton(const QString &objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Replaces the value controls with those of the given shape. They come without their current
// value, so refresh() has to fill them in afterwards.
void PredicateView::rebuildValueControls(ValueShape shape)
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget waits for the event loop because the change may come from an action in the menu of
    // the very button being replaced.
    while (QLayoutItem *item = m_valueLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared before anything new is made, so that no pointer refers to a control on its way out.
    // refresh() also relies on a null m_datePicker to know that the shape has no picker.
    m_valueButton = nullptr;
    m_datePicker = nullptr;
    m_keywordField = nullptr;
    m_shape = shape;

    // Keywords have no menu, so this shape returns early and m_valueButton stays null.
    if (shape == ValueShape::keywords) {
        m_keywordField = new QLineEdit(m_valueArea);
        m_keywordField->setObjectName(QStringLiteral("keywordField"));
        //% "Keywords..."
        m_keywordField->setPlaceholderText(smartListKitText(QT_TRID_NOOP("predicate.keywords")));
        m_keywordField->setMinimumWidth(220);
        connect(m_keywordField, &QLineEdit::textEdited, this,
                [this](const QString &text) { m_model->setPlaceholderText(text); });
        m_valueLayout->addWidget(m_keywordField);
        return;
    }

    m_valueButton = makePullDownButton(QStringLiteral("valueButton"));
    m_valueButton->setParent(m_valueArea);
    auto *menu = new QMenu(m_valueButton);
    switch (shape) {
    case ValueShape::application:
        for (const AppBundle &bundle : m_appBundles) {
            const QString bundleID = bundle.bundleID;
            menu->addAction(bundle.icon, bundle.name, this,
                            [this, bundleID] { m_model->setPredicateType(PredicateType::appBundleID(bundleID)); });
        }
        break;
    // Both date shapes get the same menu, which lets the user go from a relative date to a fixed
    // one and back.
    case ValueShape::relativeDate:
    case ValueShape::fixedDate:
        for (DynamicDateType date : allDynamicDateTypes()) {
            menu->addAction(description(date), this, [this, date] {
                m_model->setPredicateType(PredicateType::creationDate(CreationDateType::dynamicDate(date)));
            });
        }
        menu->addSeparator();
        // The null date only serves to fetch the label, since description() does not read the date
        // of a fixed one. The action itself starts from the row's date buffer: the day picked
        // earlier, or the initial moment if none was.
        menu->addAction(description(CreationDateType::staticDate(QDateTime())), this, [this] {
            m_model->setPredicateType(
                PredicateType::creationDate(CreationDateType::staticDate(m_model->placeholderDate())));
        });
        break;
    case ValueShape::contentType:
        for (const ContentType &type : contentTypes()) {
            const QString uniformType = type.uniformType;
            menu->addAction(type.description, this, [this, uniformType] {
                m_model->setPredicateType(PredicateType::uniformType(uniformType));
            });
        }
        break;
    case ValueShape::keywords:
        break;
    }
    m_valueButton->setMenu(menu);
    m_valueLayout->addWidget(m_valueButton);

    if (shape == ValueShape::fixedDate) {
        m_datePicker = new QDateEdit(m_valueArea);
        m_datePicker->setObjectName(QStringLiteral("datePicker"));
        m_datePicker->setCalendarPopup(true);
        // The default range of a QDateEdit begins in 1752, and an earlier date would be moved into
        // it; year 100 is the lowest the control accepts.
        m_datePicker->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
        // The picker edits the row's date buffer only; the condition takes it when the rule is saved.
        connect(m_datePicker, &QDateEdit::dateChanged, this, [this](QDate date) {
            // Only the day changes and the local time of day is kept: with 3 May 14:30 in the
            // buffer, picking 5 May gives 5 May 14:30. The comparison also stops a loop, because
            // setDate() in refresh() signals here too, with the day the buffer already has.
            const QDateTime current = m_model->placeholderDate().toLocalTime();
            if (current.date() != date)
                m_model->setPlaceholderDate(QDateTime(date, current.time()));
        });
        m_valueLayout->addWidget(m_datePicker);
    }
}

void PredicateView::refresh()
{
    const PredicateType &type = m_model->predicateType();
    m_kindButton->setText(description(type));

    const ValueShape shape = shapeOf(type);
    // m_shape is empty at first, so the first call always builds. Later calls rebuild only on a
    // change of shape, for example from "is today" to a fixed date but not from "is today" to "is
    // yesterday".
    if (m_shape != shape)
        rebuildValueControls(shape);

    switch (shape) {
    case ValueShape::application: {
        // An identifier that matches no listed application is shown as it is, so a condition
        // naming an absent application stays readable.
        QString title = type.textValue();
        for (const AppBundle &bundle : m_appBundles) {
            if (bundle.bundleID == type.textValue()) {
                title = bundle.name;
                break;
            }
        }
        m_valueButton->setText(title);
        break;
    }
    case ValueShape::relativeDate:
    case ValueShape::fixedDate:
        m_valueButton->setText(description(type.creationDateValue()));
        // The day is taken in local time, as in the picker's handler; otherwise a moment near
        // midnight stored in UTC could show as the neighbouring day and be written back.
        if (m_datePicker) {
            const QDate day = m_model->placeholderDate().toLocalTime().date();
            if (m_datePicker->date() != day)
                m_datePicker->setDate(day);
        }
        break;
    // Works as for applications: an identifier outside contentTypes() stands as its own title.
    case ValueShape::contentType: {
        QString title = type.textValue();
        for (const ContentType &content : contentTypes()) {
            if (content.uniformType == type.textValue()) {
                title = content.description;
                break;
            }
        }
        m_valueButton->setText(title);
        break;
    }
    case ValueShape::keywords:
        // Typing writes the buffer, which calls back here at once. The texts are equal then, and
        // skipping setText() keeps the cursor from jumping to the end.
        if (m_keywordField->text() != m_model->placeholderText())
            m_keywordField->setText(m_model->placeholderText());
        break;
    }
}
