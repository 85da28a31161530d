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
    void reserve(std::size_t records)
    {
        ordered_.reserve(records);
        byIdentifier_.reserve(static_cast<int>(records));
    }

    // Call right after appending record to the end of the list.
    void add(Record* record)
    {
        const Position position = static_cast<Position>(ordered_.size());
        // Whether find() answers this record for its identifier: no earlier
        // record is found by that text, by identifier or by name.
        bool answers = false;
        // An empty identifier equals the empty text too, whatever the name.
        const auto byIdentifier = byIdentifier_.find(record->identifier);
        if (byIdentifier == byIdentifier_.end()) {
            byIdentifier_.insert(record->identifier, position);
            answers = !record->identifier.isEmpty() && !byName_.contains(record->identifier);
        }
        ordered_.push_back({record, answers});
        if (record->identifier.isEmpty() && !byName_.contains(record->name))
            byName_.insert(record->name, position);
    }

    // Call before removing the last record of the list.
    void remove(const Record* record)
    {
        if (ordered_.empty() || ordered_.back().record != record)
            return;
        const Position last = static_cast<Position>(ordered_.size() - 1);
        eraseIfAt(byIdentifier_, record->identifier, last);
        eraseIfAt(byName_, record->name, last);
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
        const Position found = hashed(text);
        if (found == none)
            return nullptr;
        next_ = found + std::size_t{1};
        return ordered_[found].record;
    }

private:
    // A record's place in creation order; a removed record's place goes to
    // the next one added, and nothing then still points to it.
    using Position = std::uint32_t;
    static constexpr Position none = UINT32_MAX;
    struct Slot {
        Record* record;
        bool answersForIdentifier;
    };

    // The earlier of the records found by identifier and by name.
    Position hashed(const QString& text) const
    {
        const Position byIdentifier = byIdentifier_.value(text, none);
        const Position byName = byName_.value(text, none);
        return byIdentifier < byName ? byIdentifier : byName;
    }

    static void eraseIfAt(QHash<QString, Position>& map, const QString& key, Position position)
    {
        auto it = map.find(key);
        if (it != map.end() && it.value() == position)
            map.erase(it);
    }

    QHash<QString, Position> byIdentifier_;
    QHash<QString, Position> byName_;
    std::vector<Slot> ordered_;  // creation order
    mutable std::size_t next_ = 0;
};
