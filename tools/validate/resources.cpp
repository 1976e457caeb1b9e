// What a plugin holds: its exported symbols, its live GL objects and the
// process's memory.

#include "tools/validate/validate.h"

#include <GL/glew.h>
#include <elf.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// The address sanitizer keeps freed blocks in quarantine, so under it the
// bytes in use come from its own allocator. Weak: absent in a plain build.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace validate {

bool ReadExports(const std::string& path, std::vector<std::string>& names, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto fail = [&](const char* why) {
        *error = why;
        return false;
    };
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return fail("not an ELF file");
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
        if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings))
            continue;
        if (symbols.sh_offset + symbols.sh_size > bytes.size() || strings.sh_offset + strings.sh_size > bytes.size())
            return fail("truncated symbol table");
        for (size_t s = 1; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + s * sizeof symbol, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                symbol.st_name >= strings.sh_size)
                continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
        return true;
    }
    return fail("no dynamic symbol table");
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
        if (highest > limit / 2 && limit < (1u << 22))
            limit *= 2;
    }
    return count;
}

GLboolean GLAPIENTRY IsSampler(GLuint name) { return glIsSampler(name); }

}  // namespace

uint32_t GLObjectCount::Total() const
{
    uint32_t total = 0;
    for (const auto& [kind, count] : byKind)
        total += count;
    return total;
}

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
    count.byKind["programs"] = CountNames(glIsProgram);
    count.byKind["shaders"] = CountNames(glIsShader);
    count.byKind["queries"] = CountNames(glIsQuery);
    count.byKind["samplers"] = CountNames(IsSampler);
    count.byKind["program pipelines"] = CountNames(glIsProgramPipeline);
    count.byKind["transform feedbacks"] = CountNames(glIsTransformFeedback);
    return count;
}

uint64_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

uint64_t ResidentBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace validate
