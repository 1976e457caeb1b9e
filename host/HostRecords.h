#pragma once
// The records the host and the plugin exchange through plugMain, laid out as
// the host lays them out in its own memory (64-bit, natural alignment). The
// offsets are checked at compile time: a host reads these bytes directly.

#include <cstddef>
#include <cstdint>

// Answers of the host-facing operations: 0 for success, 0xFFFFFFFF for
// failure (zero-extended to 64 bits at the entry point).
using FFResult = uint32_t;
constexpr FFResult FF_RESULT_SUCCESS = 0;
constexpr FFResult FF_RESULT_FAILURE = 0xFFFFFFFFu;

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TextureRecord {
    uint32_t width;           // used width
    uint32_t height;          // used height
    uint32_t hardwareWidth;   // allocated width
    uint32_t hardwareHeight;  // allocated height
    uint32_t handle;          // GL texture name
};

struct FrameData {
    uint32_t inputCount;
    TextureRecord** inputs;    // inputCount pointers
    uint32_t hostFramebuffer;  // the framebuffer the host has bound for output
};

struct ParamAssignment {
    uint32_t index;
    uint64_t value;  // float bits in the low half, or a pointer to a text
};

struct BeatInfo {
    float bpm;
    float barPhase;
};

struct HostInfo {
    const char* name;
    const char* version;
};

struct ElementAddress {
    uint32_t index;
    uint32_t element;
};

struct ElementAssignment {
    uint32_t index;
    uint32_t element;
    float value;
};

struct RangeQuery {
    uint32_t index;  // in
    float min;       // out
    float max;       // out
};

struct ThumbnailQuery {
    uint32_t width;   // out
    uint32_t height;  // out
    void* pixels;     // in, width * height * 4 bytes, may be null
};

struct ParamEventEntry {
    uint32_t index;
    uint64_t flags;
};

struct EventQuery {
    uint32_t count;            // in: capacity of entries; out: entries written or pending
    ParamEventEntry* entries;  // may be null
};

struct TextQuery {
    uint32_t index;
    char* buffer;
    uint32_t size;  // bytes
};

static_assert(sizeof(void*) == 8, "the host records are laid out for 64-bit hosts");

static_assert(offsetof(Viewport, width) == 8 && offsetof(Viewport, height) == 12 && sizeof(Viewport) == 16);
static_assert(offsetof(TextureRecord, hardwareWidth) == 8 && offsetof(TextureRecord, handle) == 16 &&
              sizeof(TextureRecord) == 20);
static_assert(offsetof(FrameData, inputs) == 8 && offsetof(FrameData, hostFramebuffer) == 16 &&
              sizeof(FrameData) == 24);
static_assert(offsetof(ParamAssignment, value) == 8 && sizeof(ParamAssignment) == 16);
static_assert(offsetof(BeatInfo, barPhase) == 4 && sizeof(BeatInfo) == 8);
static_assert(offsetof(HostInfo, version) == 8 && sizeof(HostInfo) == 16);
static_assert(offsetof(ElementAddress, element) == 4 && sizeof(ElementAddress) == 8);
static_assert(offsetof(ElementAssignment, element) == 4 && offsetof(ElementAssignment, value) == 8 &&
              sizeof(ElementAssignment) == 12);
static_assert(offsetof(RangeQuery, min) == 4 && offsetof(RangeQuery, max) == 8 && sizeof(RangeQuery) == 12);
static_assert(offsetof(ThumbnailQuery, height) == 4 && offsetof(ThumbnailQuery, pixels) == 8 &&
              sizeof(ThumbnailQuery) == 16);
static_assert(offsetof(ParamEventEntry, flags) == 8 && sizeof(ParamEventEntry) == 16);
static_assert(offsetof(EventQuery, entries) == 8 && sizeof(EventQuery) == 16);
static_assert(offsetof(TextQuery, buffer) == 8 && offsetof(TextQuery, size) == 16 && sizeof(TextQuery) == 24);
