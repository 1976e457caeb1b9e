#pragma once
// Host records as raw bytes, written and read at the offsets a host uses, so
// the tests check the plugin against the layout and not against its own
// structures.

#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t Size>
class HostBytes {
public:
    HostBytes() { std::memset(bytes, 0, Size); }

    void PutU32(size_t offset, uint32_t v) { Put(offset, v); }
    void PutF32(size_t offset, float v) { Put(offset, v); }
    void PutF64(size_t offset, double v) { Put(offset, v); }
    void PutU64(size_t offset, uint64_t v) { Put(offset, v); }
    void PutPointer(size_t offset, const void* p) { Put(offset, reinterpret_cast<uint64_t>(p)); }

    uint32_t U32(size_t offset) const { return Get<uint32_t>(offset); }
    float F32(size_t offset) const { return Get<float>(offset); }
    uint64_t U64(size_t offset) const { return Get<uint64_t>(offset); }

    // The value handed to plugMain.
    uint64_t Address() const { return reinterpret_cast<uint64_t>(bytes); }
    const unsigned char* Data() const { return bytes; }

private:
    template <typename T>
    void Put(size_t offset, T v)
    {
        static_assert(sizeof(T) <= Size);
        std::memcpy(bytes + offset, &v, sizeof(T));
    }
    template <typename T>
    T Get(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes + offset, sizeof(T));
        return v;
    }

    alignas(8) unsigned char bytes[Size];
};

inline uint64_t FloatArg(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

inline float ResultFloat(uint64_t result)
{
    const auto bits = static_cast<uint32_t>(result);
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

constexpr uint64_t HostFailure = 0xFFFFFFFFull;
