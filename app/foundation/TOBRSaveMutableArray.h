#pragma once
// A lock-guarded array shared by the main thread, worker threads and the thread pool. Every
// operation is one critical section under the array's own (non-recursive) lock; reads hand out
// copies or single elements, never the inner array. Elements compare with ==; for shared pointers
// that is identity, as for platform objects.

#include "foundation/TOBRLogger.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

template <typename T>
class TOBRSaveMutableArray {
public:
    // Comparator of sortUsingComparator: negative, zero or positive like the platform's ordering.
    // It runs under the lock and must not call the same array.
    using Comparator = std::function<int(const T &, const T &)>;

    TOBRSaveMutableArray() = default;
    TOBRSaveMutableArray(const TOBRSaveMutableArray &) = delete;
    TOBRSaveMutableArray &operator=(const TOBRSaveMutableArray &) = delete;

    void addObject(const T &object)
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.push_back(object);
    }

    void addObjectsFromArray(const std::vector<T> &objects)
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.insert(items_.end(), objects.begin(), objects.end());
    }

    // Appends, in order, each element not yet present; the test runs against the growing array, so
    // an element repeated in the argument is added once.
    void addDiffObjectsFromArray(const std::vector<T> &objects)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const T &object : objects) {
            if (std::find(items_.begin(), items_.end(), object) == items_.end()) {
                items_.push_back(object);
            }
        }
    }

    void resetObjectsFromArray(const std::vector<T> &objects)
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_ = objects;
    }

    // Removes every equal element.
    void removeObject(const T &object)
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.erase(std::remove(items_.begin(), items_.end(), object), items_.end());
    }

    void removeObjectsInArray(const std::vector<T> &objects)
    {
        std::lock_guard<std::mutex> guard(lock_);
        removeAllOf(items_, objects);
    }

    void removeAllObjects()
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.clear();
    }

    void sortUsingComparator(const Comparator &comparator)
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::stable_sort(items_.begin(), items_.end(),
                         [&comparator](const T &a, const T &b) { return comparator(a, b) < 0; });
    }

    // Swaps two elements; both indexes must be below count (others are ignored).
    void exchangeObjectAtIndex(uint64_t index, uint64_t otherIndex)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < items_.size() && otherIndex < items_.size()) {
            std::swap(items_[index], items_[otherIndex]);
        }
    }

    // The element, or a default-constructed value (null for pointers) with the over-index message
    // logged when the index is not below the count.
    T objectAtIndex(uint64_t index) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index >= items_.size()) {
            appLog().error("array index={}, over err!", index);
            return T{};
        }
        return items_[index];
    }

    int64_t count() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int64_t>(items_.size());
    }

    bool containsObject(const T &object) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::find(items_.begin(), items_.end(), object) != items_.end();
    }

    // A snapshot; later changes do not show in it.
    std::vector<T> allObjects() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return items_;
    }

    // Elements from location up to location + length, stopping at the count.
    std::vector<T> objectsInRange(uint64_t location, uint64_t length) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<T> out;
        for (uint64_t i = location; i - location < length && i < items_.size(); ++i) {
            out.push_back(items_[i]);
        }
        return out;
    }

    // This array's elements, in order, less every element equal to one in the argument.
    std::vector<T> subObjectsInArray(const std::vector<T> &objects) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<T> copy = items_;
        removeAllOf(copy, objects);
        return copy;
    }

    // Equal counts and every element of the argument contained here; order and repetitions are
    // not compared.
    bool isEqualToArray(const std::vector<T> &objects) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (objects.size() != items_.size()) {
            return false;
        }
        return std::all_of(objects.begin(), objects.end(), [this](const T &object) {
            return std::find(items_.begin(), items_.end(), object) != items_.end();
        });
    }

    // "{", then " <element>" for each element, then "}".
    QString description() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        QString text = QStringLiteral("{");
        for (const T &item : items_) {
            text += QLatin1Char(' ') + describe(item);
        }
        return text + QLatin1Char('}');
    }

private:
    static void removeAllOf(std::vector<T> &from, const std::vector<T> &objects)
    {
        from.erase(std::remove_if(from.begin(), from.end(),
                                  [&objects](const T &item) {
                                      return std::find(objects.begin(), objects.end(), item) != objects.end();
                                  }),
                   from.end());
    }

    static QString describe(const T &item)
    {
        if constexpr (std::is_convertible_v<T, QString>) {
            return QString(item);
        } else if constexpr (std::is_arithmetic_v<T>) {
            return QString::number(item);
        } else if constexpr (requires { QString(*item); }) {
            return item ? QString(*item) : QStringLiteral("(null)");
        } else if constexpr (requires { item->description(); }) {
            return item ? QString(item->description()) : QStringLiteral("(null)");
        } else if constexpr (requires { item.description(); }) {
            return QString(item.description());
        } else {
            return QStringLiteral("<%1>").arg(reinterpret_cast<quintptr>(&item), 0, 16);
        }
    }

    mutable std::mutex lock_;
    std::vector<T> items_;
};
