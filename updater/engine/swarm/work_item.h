// Runs a member function with its arguments on the system thread pool,
// holding a reference on the object until the call has returned. A failure
// to queue drops the reference at once and returns the folded system error.
#pragma once

#include <tuple>
#include <utility>

#include "platform/thread/pool.h"
#include "updater/engine/runtime/result.h"

namespace updater {

template <class T, class... P, class... A>
HRESULT PostWorkItem(T* object, void (T::*fn)(P...), A&&... args) {
    object->AddRef();
    if (platform::QueueWork([object, fn, tuple = std::make_tuple(std::forward<A>(args)...)]() mutable {
            std::apply([&](auto&... a) { (object->*fn)(a...); }, tuple);
            object->Release();
        }))
        return S_OK;
    HRESULT hr = HResultFromLastError();
    object->Release();
    return Failed(hr) ? hr : E_OUTOFMEMORY;
}

}  // namespace updater
