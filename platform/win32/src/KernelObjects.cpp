/*
 * Implements the waitable objects and the handle table behind the Win32 kernel calls. Each object
 * guards its state with its own mutex_ and wakes waiters through changed_. HandleTable maps
 * handles to owning pointers and names to weak ones, so a name lasts only while some handle or
 * running thread holds its object. Each thread keeps a thread_local list of the mutexes it has
 * acquired, and that list is abandoned when the thread ends. Anything that may destroy an object
 * runs with the table's lock released, because the destructor takes that lock through ForgetName.
 */
#include "KernelObjects.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace vsk::win32 {
namespace {

// The mutexes a thread owns, so that they can be abandoned when it ends.
class OwnedMutexes {
public:
    // Runs when the thread's thread_local storage is destroyed, so threads not started through
    // _beginthreadex also abandon the mutexes they still own.
    ~OwnedMutexes() { AbandonAll(); }
    void Add(std::weak_ptr<MutexObject> mutex) { owned_.push_back(std::move(mutex)); }
    void Remove(const MutexObject* mutex) {
        owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                    [mutex](const std::weak_ptr<MutexObject>& entry) {
                                        auto alive = entry.lock();
                                        return !alive || alive.get() == mutex;
                                    }),
                     owned_.end());
    }
    void AbandonAll() {
        // The list is moved out and emptied before any mutex is touched; clear() makes the
        // moved-from vector certainly empty.
        auto owned = std::move(owned_);
        owned_.clear();
        const auto self = std::this_thread::get_id();
        for (auto& entry : owned) {
            if (auto mutex = entry.lock()) mutex->Abandon(self);
        }
    }

private:
    std::vector<std::weak_ptr<MutexObject>> owned_;
};

thread_local OwnedMutexes t_ownedMutexes;

}  // namespace

void AbandonMutexesOfThisThread() { t_ownedMutexes.AbandonAll(); }

KernelObject::~KernelObject() {
    if (!name_.empty()) HandleTable::Instance().ForgetName(name_);
}

bool KernelObject::WaitUntil(std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                             const std::function<bool()>& ready) {
    // INFINITE is handled apart so that it means no time-out rather than about 49.7 days; with 0
    // the predicate is tested once and the call returns at once.
    if (milliseconds == INFINITE) {
        changed_.wait(lock, ready);
        return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

DWORD EventObject::Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitUntil(lock, milliseconds, [this] { return signalled_; })) return WAIT_TIMEOUT;
    // An auto-reset event lets one waiter through per Set: the first to take the lock clears the
    // flag, and the others woken by notify_all find it false and keep waiting.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
}

void EventObject::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void EventObject::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

DWORD MutexObject::Wait(DWORD milliseconds) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    // A recursive acquisition by the owner only raises the count and is not added to the owned
    // list again.
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return WAIT_OBJECT_0;
    }
    if (!WaitUntil(lock, milliseconds, [this] { return count_ == 0; })) return WAIT_TIMEOUT;
    owner_ = self;
    count_ = 1;
    // Only the first wait that takes an abandoned mutex reports WAIT_ABANDONED.
    const bool abandoned = abandoned_;
    abandoned_ = false;
    // The owned list is thread_local, so it needs no lock; shared_from_this requires this object
    // to be held by a shared_ptr.
    lock.unlock();
    t_ownedMutexes.Add(std::static_pointer_cast<MutexObject>(shared_from_this()));
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool MutexObject::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        // Each Wait needs its own Release; the mutex is freed only when the count reaches 0.
        if (--count_ > 0) return true;
        owner_ = std::thread::id();
        changed_.notify_all();
    }
    t_ownedMutexes.Remove(this);
    return true;
}

void MutexObject::Abandon(std::thread::id owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A mutex that was released and then taken by another thread since the list was made is left
    // alone.
    if (count_ == 0 || owner_ != owner) return;
    owner_ = std::thread::id();
    count_ = 0;
    abandoned_ = true;
    changed_.notify_all();
}

DWORD ThreadObject::Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return WaitUntil(lock, milliseconds, [this] { return finished_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void ThreadObject::Finish(DWORD exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    exitCode_ = exitCode;
    changed_.notify_all();
}

DWORD ThreadObject::ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

HandleTable& HandleTable::Instance() {
    // Never destroyed: threads may still close handles while the process exits.
    static HandleTable* table = new HandleTable();
    return *table;
}

HANDLE HandleTable::InsertLocked(std::shared_ptr<KernelObject> object) {
    // Handles start at 4 and step by 4, so none is null or INVALID_HANDLE_VALUE and none is
    // reused: the first three are 4, 8 and 12.
    const auto handle = reinterpret_cast<HANDLE>(nextHandle_);
    nextHandle_ += 4;
    handles_.emplace(handle, std::move(object));
    return handle;
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    return InsertLocked(std::move(object));
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
}

bool HandleTable::Close(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // dropped after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    // The last owner's destructor calls ForgetName, which takes this same non-recursive mutex.
    object = std::move(it->second);
    handles_.erase(it);
    return true;
}

size_t HandleTable::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.size();
}

HANDLE HandleTable::OpenOrCreate(const std::wstring& name, ObjectKind kind,
                                 const std::function<std::shared_ptr<KernelObject>()>& create) {
    std::shared_ptr<KernelObject> existing;  // dropped after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(name);
    if (it != names_.end()) {
        if ((existing = it->second.lock())) {
            if (existing->Kind() != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            SetLastError(ERROR_ALREADY_EXISTS);
            return InsertLocked(std::move(existing));
        }
    }
    auto object = create();
    object->SetName(name);
    names_[name] = object;
    SetLastError(ERROR_SUCCESS);
    return InsertLocked(std::move(object));
}

void HandleTable::ForgetName(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(name);
    // Erased only when expired: between an object's death and its destructor a new object may have
    // taken the name, and that entry must stay.
    if (it != names_.end() && it->second.expired()) names_.erase(it);
}

}  // namespace vsk::win32
