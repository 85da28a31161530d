// The node index answers like a walk over the record list: the first record in
// creation order whose identifier equals the text, or whose identifier is
// empty and whose name equals it.
#include "address_space/NodeIndex.h"

#include <gtest/gtest.h>

#include <list>

namespace {

struct Record {
    QString identifier;
    QString name;
};

class NodeIndexTest : public ::testing::Test {
protected:
    Record* append(const QString& identifier, const QString& name)
    {
        records.push_back({identifier, name});
        index.add(&records.back());
        return &records.back();
    }

    void removeLast()
    {
        index.remove(&records.back());
        records.pop_back();
    }

    // What the index must answer: the first match of a walk from the front.
    Record* walk(const QString& text)
    {
        for (Record& record : records) {
            if (record.identifier == text || (record.identifier.isEmpty() && record.name == text))
                return &record;
        }
        return nullptr;
    }

    std::list<Record> records;
    BasicNodeIndex<Record> index;
};

TEST_F(NodeIndexTest, FindsByIdentifierOnlyWhenOneIsSet)
{
    Record* withIdentifier = append("Line1.Speed", "Speed");
    Record* withoutIdentifier = append("", "Pump");

    EXPECT_EQ(index.find("Line1.Speed"), withIdentifier);
    EXPECT_EQ(index.find("Speed"), nullptr);
    EXPECT_EQ(index.find("Pump"), withoutIdentifier);
    EXPECT_EQ(index.find("pump"), nullptr);
    EXPECT_EQ(index.find("Pump "), nullptr);
}

// The cycles look up an empty text when a mapping's sender is unknown: it
// reaches the first record without identifier, whatever its name.
TEST_F(NodeIndexTest, EmptyTextFindsFirstRecordWithoutIdentifier)
{
    append("Tag", "");
    Record* firstWithout = append("", "Pump");
    append("", "");
    EXPECT_EQ(index.find(""), firstWithout);
    removeLast();
    removeLast();
    EXPECT_EQ(index.find(""), nullptr);
}

TEST_F(NodeIndexTest, FirstCreatedRecordWinsForDuplicates)
{
    Record* firstById = append("Tag", "a");
    append("Tag", "b");
    Record* firstByName = append("", "Motor");
    append("", "Motor");

    EXPECT_EQ(index.find("Tag"), firstById);
    EXPECT_EQ(index.find("Motor"), firstByName);
}

TEST_F(NodeIndexTest, EarliestRecordWinsBetweenIdentifierAndNameMatch)
{
    Record* nameFirst = append("", "Both");
    append("Both", "x");
    Record* identifierFirst = append("Other", "y");
    append("", "Other");

    EXPECT_EQ(index.find("Both"), nameFirst);
    EXPECT_EQ(index.find("Other"), identifierFirst);
}

TEST_F(NodeIndexTest, RemovingTheLastRecordKeepsEarlierMatchesAndDropsItsOwn)
{
    Record* first = append("Tag", "a");
    append("Tag", "b");
    removeLast();
    EXPECT_EQ(index.find("Tag"), first);

    append("", "Tag");
    removeLast();
    EXPECT_EQ(index.find("Tag"), first);

    append("Fresh", "f");
    append("", "Lonely");
    removeLast();
    EXPECT_EQ(index.find("Lonely"), nullptr);
    removeLast();
    EXPECT_EQ(index.find("Fresh"), nullptr);

    // A record appended after a removal takes the removed one's place.
    Record* again = append("Fresh", "g");
    EXPECT_EQ(index.find("Fresh"), again);
}

TEST_F(NodeIndexTest, AgreesWithAWalkOverMixedRecords)
{
    const QStringList texts = {"A", "B", "C", ""};
    for (int i = 0; i < 40; ++i)
        append(i % 3 == 0 ? QString() : texts.at(i % 4), texts.at((i / 4) % 4));
    for (int removed = 0; removed < 40; ++removed) {
        for (const QString& text : texts)
            ASSERT_EQ(index.find(text), walk(text)) << "text " << text.toStdString() << " after " << removed;
        removeLast();
    }
}

}  // namespace
