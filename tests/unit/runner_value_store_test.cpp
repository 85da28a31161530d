// The host's value store: its change count tells readers when a look-up may
// answer differently, so it must grow with every change and only then.
#include "runner/ValueStore.h"

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A fixed timestamp, so "same text and time" really repeats an earlier value exactly.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

RecordValue value(const QString& text, const QDateTime& time = t0)
{
    return RecordValue::of({text, time});
}

TEST(ValueStoreChangeCount, GrowsWithEveryChangeAndOnlyThen)
{
    ValueStore store;
    QString error;
    ASSERT_TRUE(store.open(QString(), &error)) << error.toStdString();
    struct Step {
        const char* label;
        std::function<void()> change;
        bool grows;
    };
    // Each step says whether the change count must grow. Repeating the same text with the same
    // time is no change, while the same text at a later time is one.
    const Step steps[] = {
        {"new name", [&] { store.setByName("Speed", value("1")); }, true},
        {"same text and time", [&] { store.setByName("Speed", value("1")); }, false},
        {"same text, later time", [&] { store.setByName("Speed", value("1", t0.addSecs(1))); }, true},
        {"new text", [&] { store.setByName("Speed", value("2", t0.addSecs(1))); }, true},
        {"new ids",
         [&] {
             store.setByIds({1, 2, 3}, value("2"));
         },
         true},
        {"same ids value",
         [&] {
             store.setByIds({1, 2, 3}, value("2"));
         },
         false},
    };
    // Each step is compared with the count just before it, so only a strict increase matters, not
    // its size.
    for (const Step& step : steps) {
        const quint64 before = store.changeCount();
        step.change();
        EXPECT_EQ(store.changeCount() > before, step.grows) << step.label;
    }
    EXPECT_EQ(store.byName("Speed")->text, "2");
    // The count must not be zero once changes have happened.
    EXPECT_NE(store.changeCount(), 0u);
}

TEST(ValueStoreChangeCount, GrowsWhenAStoreIsSwappedInOrLoaded)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("values.db");
    QString error;
    {
        ValueStore saved;
        ASSERT_TRUE(saved.open(file, &error)) << error.toStdString();
        saved.setByName("Speed", value("7"));
        ASSERT_TRUE(saved.flush(&error)) << error.toStdString();
    }
    ValueStore store;
    ASSERT_TRUE(store.open(QString(), &error));
    ValueStore loaded;
    const quint64 beforeLoad = loaded.changeCount();
    // Opening a file that holds a value must raise the count even though no set call was made.
    ASSERT_TRUE(loaded.open(file, &error)) << error.toStdString();
    EXPECT_GT(loaded.changeCount(), beforeLoad);

    const quint64 beforeSwap = store.changeCount();
    // Swapping must raise the receiving store's count, and the store then answers with the
    // swapped-in value "7".
    store.swap(loaded);
    EXPECT_GT(store.changeCount(), beforeSwap);
    EXPECT_EQ(store.byName("Speed")->text, "7");
}

}  // namespace
