// Finds a node's binding record by the text the host cycles use: the first
// record, in creation order, whose identifier equals the text, or whose
// identifier is empty and whose name equals it. Two hash maps kept beside the
// record list answer this without walking the list.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

template <typename Record>
class BasicNodeIndex {
public:
    // Call right after appending record to the end of the list.
    void add(Record* record)
    {
        const Entry entry{nextOrder_++, record};
        // An empty identifier equals the empty text too, whatever the name.
        if (!byIdentifier_.contains(record->identifier))
            byIdentifier_.insert(record->identifier, entry);
        if (record->identifier.isEmpty() && !byName_.contains(record->name))
            byName_.insert(record->name, entry);
    }

    // Call before removing the last record of the list.
    void remove(const Record* record)
    {
        eraseIfPointsTo(byIdentifier_, record->identifier, record);
        eraseIfPointsTo(byName_, record->name, record);
    }

    Record* find(const QString& text) const
    {
        const Entry byIdentifier = byIdentifier_.value(text);
        const Entry byName = byName_.value(text);
        if (byIdentifier.record && byName.record)
            return byIdentifier.order < byName.order ? byIdentifier.record : byName.record;
        return byIdentifier.record ? byIdentifier.record : byName.record;
    }

private:
    struct Entry {
        std::uint64_t order = 0;
        Record* record = nullptr;
    };

    static void eraseIfPointsTo(QHash<QString, Entry>& map, const QString& key, const Record* record)
    {
        auto it = map.find(key);
        if (it != map.end() && it->record == record)
            map.erase(it);
    }

    QHash<QString, Entry> byIdentifier_;
    QHash<QString, Entry> byName_;
    std::uint64_t nextOrder_ = 0;
};
