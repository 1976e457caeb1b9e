// What a plugin holds: its exported symbols, its live GL objects and the
// process's memory.

#include "tools/validate/validate.h"

#include <GL/glew.h>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <elf.h>
#include <malloc.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef _WIN32
// The address sanitizer keeps freed blocks in quarantine, so under it the
// bytes in use come from its own allocator. Weak: absent in a plain build.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace validate {

namespace {

// Copies a value out of the file bytes at any alignment, or returns false and leaves the value
// untouched. Testing the offset first keeps the subtraction from wrapping: with 10 bytes and
// offset 8, a uint32_t needs 4 but only 2 remain, so it fails. Bytes are taken in host order.
template <typename T>
bool At(const std::vector<char>& bytes, size_t offset, T& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof value)
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return true;
}

// The names in a 64-bit Windows DLL's export directory.
bool ReadPortableExecutableExports(const std::vector<char>& bytes, std::vector<std::string>& names, std::string* error)
{
    auto fail = [&](const char* why) {
        *error = why;
        return false;
    };
    uint32_t header = 0, signature = 0;
    uint16_t sections = 0, optionalSize = 0, magic = 0;
    // The DOS header holds the position of the PE header at 0x3C, and 0x4550 is the "PE" signature
    // followed by two zero bytes.
    if (!At(bytes, 0x3C, header) || !At(bytes, header, signature) || signature != 0x4550)
        return fail("an MZ file without a PE header");
    // These offsets count from the signature: the section count, the size of the optional header,
    // and the magic that opens the optional header at 24.
    if (!At(bytes, header + 6, sections) || !At(bytes, header + 20, optionalSize) || !At(bytes, header + 24, magic))
        return fail("truncated PE header");
    if (magic != 0x20B)
        return fail("not a 64-bit Windows DLL");
    uint32_t exportRva = 0, exportSize = 0;
    // In the 64-bit layout the data directories start 112 bytes into the optional header, and the
    // export entry comes first. Its size is read only to check that the entry is complete.
    if (!At(bytes, header + 24 + 112, exportRva) || !At(bytes, header + 24 + 116, exportSize) || exportRva == 0)
        return fail("no export directory");
    // The section table follows the optional header, whose size varies, so its start is computed
    // from the stored size.
    const size_t table = header + 24 + optionalSize;
    // An address in the loaded image, as an offset into the file.
    auto offset = [&](uint32_t rva, size_t& out) {
        for (uint16_t i = 0; i < sections; ++i) {
            uint32_t virtualSize = 0, address = 0, rawSize = 0, rawOffset = 0;
            const size_t at = table + size_t(i) * 40;
            if (!At(bytes, at + 8, virtualSize) || !At(bytes, at + 12, address) || !At(bytes, at + 16, rawSize) ||
                !At(bytes, at + 20, rawOffset))
                return false;
            // A section may be larger in memory than in the file or the reverse, so the larger
            // size bounds it. With address 0x2000 and raw offset 0x600, 0x2010 maps to 0x610. The
            // result can lie past the end of the file, so callers check it before reading.
            if (rva >= address && rva < address + std::max(virtualSize, rawSize)) {
                out = size_t(rva - address) + rawOffset;
                return true;
            }
        }
        return false;
    };
    size_t directory = 0, nameTable = 0;
    uint32_t count = 0, namesRva = 0;
    // Offsets 24 and 32 hold the number of names and the address of the name table. With no names
    // the table address is not resolved, and the result is success with nothing added. Functions
    // exported by ordinal alone have no entry here.
    if (!offset(exportRva, directory) || !At(bytes, directory + 24, count) || !At(bytes, directory + 32, namesRva) ||
        (count > 0 && !offset(namesRva, nameTable)))
        return fail("truncated export directory");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameRva = 0;
        size_t name = 0;
        if (!At(bytes, nameTable + size_t(i) * 4, nameRva) || !offset(nameRva, name) || name >= bytes.size())
            return fail("truncated export names");
        // The length is capped at the end of the file, so a name without a terminator cannot run
        // past the buffer.
        names.emplace_back(bytes.data() + name, strnlen(bytes.data() + name, bytes.size() - name));
    }
    return true;
}

}  // namespace

// Appends the names a plugin exports by parsing the file, without loading it. A file that cannot
// be opened reads as empty and fails the format checks below. On failure, names may already hold
// some entries.
bool ReadExports(const std::string& path, std::vector<std::string>& names, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto fail = [&](const char* why) {
        *error = why;
        return false;
    };
    // Tested before the platform split, so a Windows DLL can be inspected on other systems too.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return ReadPortableExecutableExports(bytes, names, error);
#ifdef _WIN32
    return fail("not a Windows DLL");
#else
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return fail("neither an ELF file nor a Windows DLL");
    if (bytes[EI_CLASS] != ELFCLASS64)
        return fail("not a 64-bit ELF file");
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    auto section = [&](size_t index, Elf64_Shdr& out) {
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || at + sizeof out > bytes.size())
            return false;
        std::memcpy(&out, bytes.data() + at, sizeof out);
        return true;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols, strings;
        // A symbol table's sh_link is the index of the section that holds its strings.
        if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings))
            continue;
        if (symbols.sh_offset + symbols.sh_size > bytes.size() || strings.sh_offset + strings.sh_size > bytes.size())
            return fail("truncated symbol table");
        // Entry 0 is the reserved null symbol, so the walk starts at 1.
        for (size_t s = 1; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + s * sizeof symbol, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports, and local ones are not visible to a loader; neither
            // counts as an export.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                symbol.st_name >= strings.sh_size)
                continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
        // The first dynamic symbol table settles the answer, even if it yields no names.
        return true;
    }
    return fail("no dynamic symbol table");
#endif
}

namespace {

using IsObject = GLboolean(GLAPIENTRY*)(GLuint);

// Counts names 1..limit that are objects; the limit doubles while objects are
// found in its upper half, so a plugin that leaks names upwards is followed.
uint32_t CountNames(IsObject isObject)
{
    uint32_t count = 0, highest = 0;
    uint32_t limit = 2048;
    for (uint32_t name = 1; name <= limit; ++name) {
        if (!isObject(name))
            continue;
        ++count;
        highest = name;
        // An object at name 1025 raises the limit from 2048 to 4096. Growth stops at 4194304,
        // which bounds the loop even if every name is an object.
        if (highest > limit / 2 && limit < (1u << 22))
            limit *= 2;
    }
    return count;
}

GLboolean GLAPIENTRY IsSampler(GLuint name)
{
    return glIsSampler(name);
}

}  // namespace

uint32_t GLObjectCount::Total() const
{
    uint32_t total = 0;
    for (const auto& [kind, count] : byKind)
        total += count;
    return total;
}

// Gives text such as "3 (3 textures)". Kinds with a count of zero are left out, so an empty count
// reads "0 ()".
std::string GLObjectCount::Describe() const
{
    std::ostringstream out;
    out << Total() << " (";
    bool first = true;
    for (const auto& [kind, count] : byKind) {
        if (count == 0)
            continue;
        out << (first ? "" : ", ") << count << " " << kind;
        first = false;
    }
    out << ")";
    return out.str();
}

// Counts whatever is visible in the current context, whoever made it, so a plugin's own share
// shows only as the difference between two counts. The keys are the words Describe prints.
GLObjectCount CountLiveGLObjects()
{
    // A name the plugin made but never bound is not an object yet (glIs*
    // answers false), and costs the driver nothing either.
    GLObjectCount count;
    count.byKind["textures"] = CountNames(glIsTexture);
    count.byKind["buffers"] = CountNames(glIsBuffer);
    count.byKind["framebuffers"] = CountNames(glIsFramebuffer);
    count.byKind["renderbuffers"] = CountNames(glIsRenderbuffer);
    count.byKind["vertex arrays"] = CountNames(glIsVertexArray);
    // Programs and shaders share one name space, but each query answers true only for its own
    // kind, so nothing is counted twice.
    count.byKind["programs"] = CountNames(glIsProgram);
    count.byKind["shaders"] = CountNames(glIsShader);
    count.byKind["queries"] = CountNames(glIsQuery);
    count.byKind["samplers"] = CountNames(IsSampler);
    count.byKind["program pipelines"] = CountNames(glIsProgramPipeline);
    count.byKind["transform feedbacks"] = CountNames(glIsTransformFeedback);
    return count;
}

#ifdef _WIN32

// The process's private bytes: the heap and everything else it committed.
uint64_t HeapInUse()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    // The size tells the call that the longer structure was passed, the one that has PrivateUsage.
    // The structure starts zeroed, so a failed call yields 0.
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage;
}

uint64_t ResidentBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

#else

uint64_t HeapInUse()
{
    // A weak symbol that was not linked has a null address, so it must be tested before the call.
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and are missing from uordblks, so hblkhd is added to
    // include them.
    return info.uordblks + info.hblkhd;
}

uint64_t ResidentBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long size = 0, resident = 0;
    // The first two fields are the total and resident sizes in pages, so 2500 resident pages of
    // 4096 bytes give 10240000. A result of 0 means the figure could not be read.
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

#endif

}  // namespace validate
