#pragma once
// The 64-bit values plugMain takes and answers: float bits in the low half,
// pointers, uint32 indices, and the success and failure answers.

#include <cstdint>
#include <cstring>

#include "host/HostRecords.h"

namespace host {

constexpr uint64_t Success = FF_RESULT_SUCCESS;
constexpr uint64_t Failure = FF_RESULT_FAILURE;

inline uint64_t FloatValue(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

inline float ValueFloat(uint64_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    float result = 0.0f;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

inline uint64_t PointerValue(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

template <typename T>
T* ValuePointer(uint64_t value)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

inline uint32_t ValueIndex(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

}  // namespace host
