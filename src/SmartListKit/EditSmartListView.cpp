/*
 * Builds the editor's widgets once, then leaves it to refresh() to bring them in line with the
 * model. Edits to the name, the any/all choice and the list of rows copy a value out of the model,
 * alter the copy and set it back; the widgets follow when the model emits objectWillChange. Each
 * condition row is shown by a PredicateView, which calls back here to add or remove a row because
 * both concern the whole list.
 */
#include "SmartListKit/EditSmartListView.h"

#include "SmartListKit/PredicateView.h"
#include "SmartListKit/SmartListKitStrings.h"
#include "SmartListKit/SmartListVocabulary.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A rule whose conditions must all hold has at most one row of each kind.
bool rowsAtAllLimit(const SmartListModelProtocol &model)
{
    // If allCodingKeys() lists four kinds, four rows under "all" stop further adding, while the
    // same four rows under "any" do not. The test is >= because rows made under "any" can
    // outnumber the kinds once the user switches to "all"; this view drops no rows on that switch.
    return model.filterRule().composeType == ComposeType::all &&
           model.predicateTypeModels().size() >= PredicateType::allCodingKeys().size();
}

QPushButton *makeButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumWidth(80);
    // Neither button answers Return.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
} // namespace

// The model must not be null, since it is used at once for the applications. Later it may be
// destroyed before the editor: the QPointer then turns null, which refresh() tests. All widgets
// have to exist before the refresh() at the end, because it writes to the name field, the compose
// button, the Save button and the rows' layout.
EditSmartListView::EditSmartListView(SmartListModelProtocol *smartListModel, QWidget *parent)
    : QWidget(parent), m_model(smartListModel)
{
    // Read once for the editor's life: every row offers the same applications.
    m_appBundles = m_model->getAllApplications();

    auto *layout = new QVBoxLayout(this);
    setMinimumSize(640, 270);

    auto *nameLine = new QHBoxLayout;
    //% "Smart List Name"
    auto *nameLabel = new QLabel(smartListKitText(QT_TRID_NOOP("smart-list.name")), this);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    nameLabel->setBuddy(m_nameField);
    // textEdited reports only the user's typing, not setText(), so the text refresh() puts in the
    // field does not come back here as another edit.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        FilterRule rule = m_model->filterRule();
        rule.ruleName = text;
        m_model->setFilterRule(rule);
    });
    nameLine->addWidget(nameLabel);
    nameLine->addWidget(m_nameField, 1);
    layout->addLayout(nameLine);

    auto *headerLine = new QHBoxLayout;
    //% "Contains messages that match"
    headerLine->addWidget(new QLabel(smartListKitText(QT_TRID_NOOP("smart-list.contains-messages-that-match")), this));
    m_composeButton = new QToolButton(this);
    m_composeButton->setObjectName(QStringLiteral("composeButton"));
    m_composeButton->setPopupMode(QToolButton::InstantPopup);
    m_composeButton->setFocusPolicy(Qt::StrongFocus);
    auto *composeMenu = new QMenu(m_composeButton);
    for (ComposeType type : allComposeTypes()) {
        composeMenu->addAction(description(type), this, [this, type] {
            FilterRule rule = m_model->filterRule();
            rule.composeType = type;
            m_model->setFilterRule(rule);
        });
    }
    m_composeButton->setMenu(composeMenu);
    headerLine->addWidget(m_composeButton);
    //% "of the following conditions:"
    headerLine->addWidget(new QLabel(smartListKitText(QT_TRID_NOOP("smart-list.of-the-following-conditions:")), this));
    headerLine->addStretch(1);
    layout->addLayout(headerLine);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("conditionArea"));
    // Lets the scroll area size m_rowsArea to its viewport, so the rows widen with the window.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    // The style sheet finds the area by the object name set above; change one without the other
    // and the border is lost.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#conditionArea { border: 1px solid rgba(128, 128, 128, 77); }"));
    m_rowsArea = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsArea);
    // This stretch takes the spare height and keeps the rows at the top. Rows are inserted in
    // front of it, so a row's index in the layout equals its index in the model's list.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_rowsArea);
    layout->addWidget(scroll, 1);

    auto *buttonLine = new QHBoxLayout;
    buttonLine->addStretch(1);
    //% "Cancel"
    auto *cancelButton =
        makeButton(smartListKitText(QT_TRID_NOOP("common.cancel")), QStringLiteral("cancelButton"), this);
    connect(cancelButton, &QPushButton::clicked, this, [this] { m_model->cancel(); });
    buttonLine->addWidget(cancelButton);
    //% "Save"
    m_saveButton = makeButton(smartListKitText(QT_TRID_NOOP("common.save")), QStringLiteral("saveButton"), this);
    // Goes through saveEditedRule() and not straight to save(), because typed keywords and picked
    // days sit in the rows' buffers until then.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_model->saveEditedRule(); });
    buttonLine->addWidget(m_saveButton);
    layout->addLayout(buttonLine);

    // The first refresh() is called by hand, as no signal announces the state the model already
    // has.
    connect(m_model, &SmartListModelProtocol::objectWillChange, this, &EditSmartListView::refresh);
    refresh();
}

// Walks the layout and not m_rowViews, because a hash has no order. The trailing stretch has no
// widget, so its cast gives null and it is skipped.
QList<PredicateView *> EditSmartListView::predicateViews() const
{
    QList<PredicateView *> views;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto *view = qobject_cast<PredicateView *>(m_rowsLayout->itemAt(i)->widget()))
            views.append(view);
    }
    return views;
}

// Compares the shared pointers, not the conditions: of two rows with equal conditions only the one
// clicked goes.
void EditSmartListView::removePredicate(const std::shared_ptr<PredicateTypeModel> &row)
{
    PredicateTypeModelList rows = m_model->predicateTypeModels();
    rows.removeIf([&row](const auto &candidate) { return candidate == row; });
    m_model->setPredicateTypeModels(rows);
}

// Under "all" the new row takes a kind that is still missing, and the list is written back
// unchanged if none is; under "any" a row is always added.
void EditSmartListView::addPredicate()
{
    const bool distinctKinds = m_model->filterRule().composeType == ComposeType::all;
    PredicateTypeModelList rows = m_model->predicateTypeModels();
    appendDefaultPredicate(rows, distinctKinds);
    m_model->setPredicateTypeModels(rows);
}

void EditSmartListView::refresh()
{
    if (!m_model)
        return;
    const FilterRule rule = m_model->filterRule();
    // setText() moves the cursor to the end even when the text is the same. Since each keystroke
    // leads back here through the model, the comparison keeps the cursor in place while the user
    // types in the middle of the name.
    if (m_nameField->text() != rule.ruleName)
        m_nameField->setText(rule.ruleName);
    m_composeButton->setText(description(rule.composeType));
    // Only an empty name blocks saving; a name of spaces counts as a name.
    m_saveButton->setEnabled(!rule.ruleName.isEmpty());

    // Rows are matched to their views by the row object, so a row keeps its view (and its focus and half-typed
    // text) while others are added or removed.
    const PredicateTypeModelList rows = m_model->predicateTypeModels();
    // take() removes every matched entry, so what is left in m_rowViews after the loop belongs to
    // rows that are gone. With A, B, C shown and A, C, D in the model, A and C keep their views, D
    // gets a new one and B is left over. A raw pointer can be the key because each view shares
    // ownership of its row, so the address is not reused while the view exists.
    QHash<PredicateTypeModel *, PredicateView *> kept;
    for (const auto &row : rows) {
        PredicateView *view = m_rowViews.take(row.get());
        if (!view) {
            view = new PredicateView(
                row, m_appBundles, [this](const std::shared_ptr<PredicateTypeModel> &r) { removePredicate(r); },
                [this] { addPredicate(); }, m_rowsArea);
        }
        kept.insert(row.get(), view);
    }
    for (PredicateView *gone : std::as_const(m_rowViews)) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        // The removal may have started from a click on this view's own remove button, whose
        // handler is still running, so the view is deleted only once control returns to the event
        // loop. Hiding it takes it off the screen until then.
        gone->deleteLater();
    }
    m_rowViews = kept;

    const bool disableAdd = rowsAtAllLimit(*m_model);
    // A single remaining row cannot be removed.
    const bool disableRemove = rows.size() < 2;
    for (int index = 0; index < rows.size(); ++index) {
        PredicateView *view = m_rowViews.value(rows[index].get());
        // The views of removed rows have left the layout by now, so the indexes can be compared.
        // After B goes from A, B, C, C already stands at 1 and is not touched; a new view has
        // index -1 and is inserted at its place.
        if (m_rowsLayout->indexOf(view) != index) {
            m_rowsLayout->removeWidget(view);
            m_rowsLayout->insertWidget(index, view);
        }
        view->show();
        view->setDisableAdd(disableAdd);
        view->setDisableRemove(disableRemove);
    }
}
