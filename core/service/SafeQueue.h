// A locked first-in-first-out queue: the send queue between the encoders and the service loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

template <typename T>
class SafeQueue {
public:
    void Push(const T& element) { Emplace(element); }
    void Push(T&& element) { Emplace(std::move(element)); }

    int32_t Size() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<int32_t>(mElements.size());
    }

    bool Empty() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mElements.empty();
    }

    // Waits while the queue is empty. The reference stays valid until the element is
    // removed, so only the one consumer may use it.
    T& Front() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return !mElements.empty(); });
        return mElements.front();
    }

    // Waits while the queue is empty, then removes the first element.
    void Pop() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return !mElements.empty(); });
        mElements.pop_front();
    }

    // Takes the first element out, if there is one, in one step; never waits.
    bool TryPop(T& out) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mElements.empty()) {
            return false;
        }
        out = std::move(mElements.front());
        mElements.pop_front();
        return true;
    }

    // Returns how many elements it removed.
    size_t Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        const size_t removed = mElements.size();
        mElements.clear();
        return removed;
    }

private:
    template <typename U>
    void Emplace(U&& element) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mElements.push_back(std::forward<U>(element));
        }
        mCondition.notify_one();
    }

    std::deque<T> mElements;
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
};
