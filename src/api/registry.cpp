#include "api/registry.h"

#include "imaging/ParallelRows.h"
#include "instance/Kymlor.h"

#include <new>

CSdkChain::~CSdkChain()
{
    std::lock_guard lock(Lock());
    CSDKDATA* node = Current();
    for (int32_t i = 0; i < Count(); ++i, node = node->next) {
        if (node->instance)
            new std::shared_ptr<CKymlor>(std::move(node->instance)); // deliberately kept
    }
}

namespace api {

CSdkChain& sdkChain()
{
    static CSdkChain chain;
    return chain;
}

uint32_t drawHandleValue(uint32_t count)
{
    // The linear congruential generator of the C runtime's rand(), kept per
    // thread so that threads neither share nor race on one state.
    thread_local uint32_t seed = 1;
    seed = seed * 214013u + 2531011u;
    const uint32_t random = (seed >> 16) & 0x7FFFu;
    return platform::tickCount() + random + count;
}

int32_t createHandle(CSdkChain& chain, HWND notifyWindow)
{
    std::shared_ptr<CKymlor> instance;
    try {
        instance = std::make_shared<CKymlor>();
    } catch (...) {
        return 0;
    }
    int32_t handle;
    {
        // Drawing and inserting form one step, so that two threads cannot
        // both claim a value; 0 and values in use are drawn again.
        std::lock_guard lock(chain.Lock());
        do {
            handle = static_cast<int32_t>(drawHandleValue(static_cast<uint32_t>(chain.Count())));
        } while (handle == 0 || chain.Holds(handle));
        chain.Insert(CSDKDATA{handle, instance, nullptr, nullptr});
    }
    instance.reset();
    // The handle is handed out even when initialisation fails: the instance
    // keeps the error it recorded.
    if (const std::shared_ptr<CKymlor> registered = findInstance(chain, handle)) {
        try {
            registered->Initialize(notifyWindow);
        } catch (...) {
        }
    }
    return handle;
}

int32_t releaseHandle(CSdkChain& chain, int32_t handle)
{
    std::shared_ptr<CKymlor> instance;
    {
        std::lock_guard lock(chain.Lock());
        CSDKDATA* record = chain.Find(handle);
        if (!record)
            return 0;
        instance = std::move(record->instance);
        chain.RemoveCurrent();
    }
    // Destroyed here, outside the registry lock, unless a call on another
    // thread still holds it; the last of those destroys it.
    instance.reset();
    // With the last handle gone the image helpers end too, so that no thread
    // of the library runs while the application unloads it. A later handle
    // starts them again.
    if (chain.Count() == 0)
        imaging::StopPipelineWorkers();
    return 1;
}

std::shared_ptr<CKymlor> findInstance(CSdkChain& chain, int32_t handle)
{
    std::lock_guard lock(chain.Lock());
    CSDKDATA* record = chain.Find(handle);
    return record ? record->instance : nullptr;
}

} // namespace api
