// Qt 5 locks QMutex inside the uninstrumented Qt library, so ThreadSanitizer
// sees no ordering between threads that take one and reports every guarded
// access as a race. These definitions take precedence over the library's for
// this program: they forward to it and tell the sanitizer about the lock.
// Linked into every test program of a ThreadSanitizer build, and only there.
#include <QMutex>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {
template <typename Function>
Function qtMutexFunction(const char* mangledName)
{
    static_assert(sizeof(Function) == sizeof(void*), "plain function pointer");
    void* address = dlsym(RTLD_NEXT, mangledName);
    if (!address)
        std::abort();
    Function function;
    std::memcpy(&function, &address, sizeof(function));
    return function;
}
}  // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtMutexFunction<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    const bool annotated = !isRecursive();
    if (annotated)
        __tsan_mutex_pre_lock(this, 0);
    real(this);
    if (annotated)
        __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtMutexFunction<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool annotated = !isRecursive();
    if (annotated)
        __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = real(this, timeout);
    if (annotated)
        __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = qtMutexFunction<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    const bool annotated = !isRecursive();
    if (annotated)
        __tsan_mutex_pre_unlock(this, 0);
    real(this);
    if (annotated)
        __tsan_mutex_post_unlock(this, 0);
}
