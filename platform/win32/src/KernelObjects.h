// Kernel objects behind Win32 handles (events, mutexes, threads) and the process's handle table.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace vsk::win32 {

enum class ObjectKind { Event, Mutex, Thread };

class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind Kind() const { return kind_; }
    void SetName(std::wstring name) { name_ = std::move(name); }

    // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT.
    virtual DWORD Wait(DWORD milliseconds) = 0;

protected:
    // Waits until ready() holds; false on time-out. lock holds mutex_.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD milliseconds, const std::function<bool()>& ready);

    std::mutex mutex_;
    std::condition_variable changed_;

private:
    const ObjectKind kind_;
    std::wstring name_;
};

class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool signalled)
        : KernelObject(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}
    DWORD Wait(DWORD milliseconds) override;
    void Set();
    void Reset();

private:
    const bool manualReset_;
    bool signalled_;
};

class MutexObject final : public KernelObject {
public:
    MutexObject() : KernelObject(ObjectKind::Mutex) {}
    DWORD Wait(DWORD milliseconds) override;
    // False when the calling thread does not own the mutex.
    bool Release();
    // Called for a thread that ends while it owns the mutex.
    void Abandon(std::thread::id owner);

private:
    std::thread::id owner_;
    unsigned count_ = 0;
    bool abandoned_ = false;
};

class ThreadObject final : public KernelObject {
public:
    ThreadObject() : KernelObject(ObjectKind::Thread) {}
    DWORD Wait(DWORD milliseconds) override;
    void Finish(DWORD exitCode);
    DWORD ExitCode();

private:
    bool finished_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

// Releases, as abandoned, the mutexes the calling thread still owns. Runs when a thread ends.
void AbandonMutexesOfThisThread();

class HandleTable {
public:
    static HandleTable& Instance();

    HANDLE Insert(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> Find(HANDLE handle) const;
    bool Close(HANDLE handle);
    size_t Count() const;

    // Opens the object of that name, or makes one with create() when none is alive. Sets
    // ERROR_ALREADY_EXISTS for an existing object; null when the name belongs to another kind.
    HANDLE OpenOrCreate(const std::wstring& name, ObjectKind kind,
                        const std::function<std::shared_ptr<KernelObject>()>& create);
    void ForgetName(const std::wstring& name);

private:
    HandleTable() = default;
    HANDLE InsertLocked(std::shared_ptr<KernelObject> object);

    mutable std::mutex mutex_;
    uintptr_t nextHandle_ = 4;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> handles_;
    std::unordered_map<std::wstring, std::weak_ptr<KernelObject>> names_;
};

}  // namespace vsk::win32
