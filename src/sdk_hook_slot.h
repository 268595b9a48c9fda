/*
 * sdk_hook_slot.h - one replaceable table of functions (the SDK's hook and operation tables):
 * the table a test stored with Set, or the defaults until then and again after Set(nullptr).
 */
#ifndef SDK_HOOK_SLOT_H
#define SDK_HOOK_SLOT_H

#include <mutex>

template <typename Table, Table (*Default)(void)>
class SdkHookSlot {
public:
    void Set(const Table *pstTable)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = pstTable != nullptr;
        table_ = pstTable != nullptr ? *pstTable : Table{};
    }

    Table Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_ ? table_ : Default();
    }

private:
    std::mutex mutex_;
    bool set_ = false;
    Table table_{};
};

#endif /* SDK_HOOK_SLOT_H */
