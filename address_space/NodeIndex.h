// Finds a node's binding record by the text the host cycles use: the first
// record, in creation order, whose identifier equals the text, or whose
// identifier is empty and whose name equals it. Two hash maps kept beside the
// record list answer this without walking the list.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Record>
class BasicNodeIndex {
public:
    // Call right after appending record to the end of the list.
    void add(Record* record)
    {
        const Entry entry{nextOrder_++, record, ordered_.size()};
        // Whether find() answers this record for its identifier: no earlier
        // record is found by that text, by identifier or by name.
        const bool answers = !record->identifier.isEmpty() && !byIdentifier_.contains(record->identifier) &&
                             !byName_.contains(record->identifier);
        ordered_.push_back({record, answers});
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
        if (!ordered_.empty() && ordered_.back().record == record)
            ordered_.pop_back();
        next_ = 0;
    }

    // The host cycles ask for the records in creation order, so the record
    // after the last one found is tried first: at a hundred thousand records
    // a hash look-up mostly waits on memory. Callers serialise find() (the
    // worker's mutexCallback), which moves that guess.
    Record* find(const QString& text) const
    {
        if (next_ < ordered_.size()) {
            const Slot& guess = ordered_[next_];
            if (guess.answersForIdentifier && guess.record->identifier == text) {
                ++next_;
                return guess.record;
            }
        }
        const Entry found = hashed(text);
        next_ = found.record ? found.position + 1 : next_;
        return found.record;
    }

private:
    struct Entry {
        std::uint64_t order = 0;
        Record* record = nullptr;
        std::size_t position = 0;  // in ordered_
    };
    struct Slot {
        Record* record;
        bool answersForIdentifier;
    };

    Entry hashed(const QString& text) const
    {
        const Entry byIdentifier = byIdentifier_.value(text);
        const Entry byName = byName_.value(text);
        if (byIdentifier.record && byName.record)
            return byIdentifier.order < byName.order ? byIdentifier : byName;
        return byIdentifier.record ? byIdentifier : byName;
    }

    static void eraseIfPointsTo(QHash<QString, Entry>& map, const QString& key, const Record* record)
    {
        auto it = map.find(key);
        if (it != map.end() && it->record == record)
            map.erase(it);
    }

    QHash<QString, Entry> byIdentifier_;
    QHash<QString, Entry> byName_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Slot> ordered_;  // creation order
    mutable std::size_t next_ = 0;
};
