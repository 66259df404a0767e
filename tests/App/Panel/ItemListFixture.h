// A real store with seeded items, settings in memory, a fake clock and the shared panel state, for tests of the
// item list.
#pragma once

#include "App/Core/Settings.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <memory>

class ItemListFixture : public StoreFixture
{
protected:
    struct InMemorySettings
    {
        explicit InMemorySettings(Platform &platform)
        {
            platform.setSharedDefaults(std::make_unique<UserDefaults>());
            platform.sharedDefaults().registerDefaults(defaultSettings());
        }
    };

    // Saves one item per text, the last one newest.
    void seed(const QStringList &texts)
    {
        const int first = m_seeded;
        m_seeded += int(texts.size());
        runTask([&](ManagedObjectContext *context) {
            for (int i = 0; i < texts.size(); ++i)
                makeItem(context, texts.at(i), at(first + i));
            context->save();
        });
        settle();
    }

    // firstPageSize 0 keeps the list's own.
    std::unique_ptr<PasteItemViewController> makeItemList(int firstPageSize = 0, QSize size = QSize(360, 640))
    {
        auto list = std::make_unique<PasteItemViewController>();
        list->context = viewContext();
        list->windowViewModel = &viewModel;
        list->resize(size);
        if (firstPageSize > 0)
            list->fetchedResultsController()->setFirstPageSize(firstPageSize);
        list->loadViewIfNeeded();
        settle();
        return list;
    }

    // Lets the whole result of a long list be read in the background and applied.
    bool settleUntilWhole(PasteItemViewController &list)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            settle();
            if (!list.fetchedResultsController()->isReadingWholeResult()) {
                settle();
                return true;
            }
            QThread::msleep(1);
        }
        return false;
    }

    // Lets queued work and the short delays after loading run.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            drainMainQueue();
            clock.advance(0.05);
        }
        drainMainQueue();
    }

    static QStringList shownTexts(const PasteItemViewController &list)
    {
        QStringList texts;
        const PasteItemModel *model = list.itemModel();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.append(model->fields(row) ? model->fields(row)->text : QString());
        return texts;
    }

    static QList<int> selectedRows(const PasteItemViewController &list)
    {
        return list.collectionView()->selectedRows();
    }

    static void select(PasteItemViewController &list, const QList<int> &rows)
    {
        list.collectionView()->clearSelection();
        for (int row : rows)
            list.collectionView()->selectItemManually(row, FirstResponderCollectionView::ScrollPosition::none, true);
    }

    FakeClock clock;
    Platform platform;
    InMemorySettings settings{platform};
    WindowViewModel viewModel;

private:
    int m_seeded = 0;
};
