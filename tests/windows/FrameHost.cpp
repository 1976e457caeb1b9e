// qiv-frame-host: drives the plugin library through plugMain the way an FFGL
// host does and writes what it renders, so that the Windows DLL (run under
// Wine) and the Linux library can be compared frame by frame.
//
//   qiv-frame-host --plugin LIB --out DIR [--frames N] [--size WxH] [--params N]
//                  [--set INDEX=VALUE]...
//       checks the identity block, the parameter table (N parameters, 23
//       unless told otherwise), instance creation, the settings (code 8, read
//       back through code 9) and destruction; renders N frames of the keyed
//       test figure with the host-driven clock and writes DIR/params.txt and
//       DIR/frame_NN.pam; then checks that a second instance renders the same
//       first frame, and that the library unloads.
//   qiv-frame-host --compare DIR_A DIR_B [--tolerance T]
//       compares two such folders: identical parameter tables, and frames
//       whose channels differ by at most T (of 255).

#include "HostContext.h"
#include "PluginLibrary.h"
#include "TestFigure.h"
#include "host/FunctionCodes.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Host records, as an FFGL 2.1 host lays them out in 64-bit memory.
struct Viewport {
    // CreateInstance fills this with origin 0,0 and the surface size, the same rectangle
    // StateIntact later expects in GL_VIEWPORT.
    std::uint32_t x, y, width, height;
};
// Describes one input texture. The two sizes may differ in principle; InputRecord sets them equal
// because its texture has no padding around the image.
struct TextureRecord {
    std::uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
// Points at an array of pointers to records, not at an array of records. The 4-byte count is
// followed by 4 bytes of padding, which puts the pointer at offset 8 and the framebuffer at 16.
struct FrameData {
    std::uint32_t inputCount;
    const TextureRecord* const* inputs;
    std::uint32_t hostFramebuffer;
};
struct BeatInfo {
    float bpm, barPhase;
};
// One 64-bit slot carries the value; for a float its bits sit in the low half, as Bits lays them
// out. Padding after the index brings the slot to offset 8.
struct ParamAssignment {
    std::uint32_t index;
    std::uint64_t value;
};
// These structs cross into the library as bare addresses, so nothing checks their shape at run
// time. A target that lays them out differently stops the build here instead of feeding the plugin
// misplaced fields.
static_assert(sizeof(Viewport) == 16 && sizeof(TextureRecord) == 20);
static_assert(offsetof(FrameData, inputs) == 8 && offsetof(FrameData, hostFramebuffer) == 16);
static_assert(sizeof(BeatInfo) == 8);
static_assert(offsetof(ParamAssignment, value) == 8 && sizeof(ParamAssignment) == 16);

// Thirty-two one bits, zero-extended: the checks compare it with the whole 64-bit answer.
constexpr std::uint64_t kFailure = 0xFFFFFFFFu;
// Turns a frame number into host time: frame 15 is 0.5 seconds. Both sides of a comparison must
// use the same rate, or the test figure differs.
constexpr double kFrameRate = 30.0;

// For these two kinds DescribeParams reads the default as a text address; for other kinds it reads
// it as float bits.
constexpr std::uint32_t kKindText = 100;
constexpr std::uint32_t kKindFile = 14;

// The caller sets the index and passes the address; the bounds are read from the same struct after
// the call. They start at zero, so a plugin that writes nothing is listed as 0..0.
struct RangeQuery {
    std::uint32_t index;
    float min, max;
};

// Packs a float for a plugMain argument by copying its bits, not converting its value: 0.5 becomes
// 0x3F000000, with the upper 32 bits zero. The copy through memcpy keeps clear of aliasing rules.
std::uint64_t Bits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The pointed-to object must outlive the plugMain call that receives the number; callers here pass
// locals of the calling function.
std::uint64_t Address(const void* p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Reinterprets the number without copying the text. Zero becomes a null pointer, so callers test
// for it before using the result as a string.
const char* TextAt(std::uint64_t value)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(value));
}

// The inverse of Bits. Only the low 32 bits count; whatever is in the upper half is dropped.
float FloatBits(std::uint64_t value)
{
    const std::uint32_t low = static_cast<std::uint32_t>(value);
    float f;
    std::memcpy(&f, &low, sizeof f);
    return f;
}

// Returning false lets callers write "return Fail(...)" or "condition || Fail(...)". Functions
// that answer a number use the comma operator to replace the false with their own failure value.
bool Fail(const std::string& message)
{
    std::fprintf(stderr, "qiv-frame-host: %s\n", message.c_str());
    return false;
}

// Code 0: API 2.1, "QV27", the 16-character name without terminator, type 0.
bool CheckIdentity(PlugMainFunction plugMain)
{
    // The answer is used as an address, so both zero and the failure value must be ruled out
    // before the block is read.
    const std::uint64_t answer = plugMain(ffcode::GetInfo, 0, 0);
    if (answer == 0 || answer == kFailure)
        return Fail("code 0 answered no identity block");
    // Block layout as read here: major version at byte 0, minor at 4, unique id at 8 (4 bytes),
    // name at 12 (16 bytes), type at 28. The integers are copied out with memcpy, so the block
    // needs no particular alignment.
    const auto* block = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(answer));
    std::uint32_t apiMajor, apiMinor, type;
    std::memcpy(&apiMajor, block, 4);
    std::memcpy(&apiMinor, block + 4, 4);
    std::memcpy(&type, block + 28, 4);
    if (apiMajor != 2 || apiMinor != 1)
        return Fail("identity API version is " + std::to_string(apiMajor) + "." + std::to_string(apiMinor));
    if (std::memcmp(block + 8, "QV27", 4) != 0)
        return Fail("identity unique id is not QV27");
    // Compares exactly 16 bytes, since a string comparison would run on into the type field that
    // follows the name.
    if (std::memcmp(block + 12, "Qiv CurrentStone", 16) != 0)
        return Fail("identity name is not \"Qiv CurrentStone\"");
    if (type != 0)
        return Fail("identity plugin type is not 0 (effect)");
    return true;
}

// The parameter table as the host sees it, one line per parameter.
bool DescribeParams(PlugMainFunction plugMain, std::uint64_t expectedCount, std::string& table)
{
    // Asked with instance 0, like the other queries in this function: the table is read before an
    // instance exists. A failure answer also ends here, as it does not equal the expected count.
    const std::uint64_t count = plugMain(ffcode::GetNumParameters, 0, 0);
    if (count != expectedCount)
        return Fail("code 4 answered " + std::to_string(count) + " parameters, expected " +
                    std::to_string(expectedCount));
    // Compare matches this text byte for byte, so a change to its format makes folders written
    // earlier differ.
    std::ostringstream out;
    out << "parameters " << count << '\n';
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t name = plugMain(ffcode::GetParameterName, i, 0);
        const std::uint64_t kind = plugMain(ffcode::GetParameterType, i, 0);
        const std::uint64_t fallback = plugMain(ffcode::GetParameterDefault, i, 0);
        // The default is not checked, because zero is valid there: it means 0.0 for a float
        // parameter, and is printed as empty quotes for a text one.
        if (name == 0 || kind == kFailure)
            return Fail("parameter " + std::to_string(i) + " has no name or kind");
        RangeQuery range{i, 0, 0};
        plugMain(ffcode::GetRange, Address(&range), 0);
        out << i << '\t' << TextAt(name) << "\tkind " << kind << "\tdefault ";
        if (kind == kKindText || kind == kKindFile) {
            out << '"' << (fallback ? TextAt(fallback) : "") << '"';
        } else {
            // Six significant digits: one third prints as 0.333333. Differences beyond that do not
            // show up in the table.
            char value[32];
            std::snprintf(value, sizeof value, "%.6g", FloatBits(fallback));
            out << value;
        }
        char bounds[64];
        std::snprintf(bounds, sizeof bounds, "\trange %.6g..%.6g", range.min, range.max);
        out << bounds << '\n';
    }
    // Assigned only once every parameter has been read, so a failure leaves the caller's string
    // untouched.
    table = out.str();
    return true;
}

// Binary mode keeps line breaks as single bytes on Windows too, which lets tables from both
// platforms compare equal. A file that cannot be opened leaves the stream in a failed state and
// takes the same error path as a failed write.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file) || Fail("cannot write " + path);
}

// Writes RGBA8 rows (bottom-up, as read back) top-down as a PAM image.
bool WritePam(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba)
{
    std::string bytes = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // Computed as size_t, so the row offsets below are too. A 160-pixel row takes 640 bytes, and
    // the last of 90 rows starts at 56960.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = height - 1; row >= 0; --row)
        bytes.append(reinterpret_cast<const char*>(&rgba[row * rowBytes]), rowBytes);
    return WriteFile(path, bytes);
}

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Fails silently, because Compare uses a missing file to find the end of the sequence. Only the
// width and height are taken from the header; other lines are skipped.
bool ReadPam(const std::string& path, Image& image)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    // getline also consumes the line break after ENDHDR, leaving the stream at the first pixel
    // byte. The rfind calls with position 0 are prefix tests.
    while (std::getline(file, line) && line != "ENDHDR") {
        if (line.rfind("WIDTH ", 0) == 0)
            image.width = std::atoi(line.c_str() + 6);
        else if (line.rfind("HEIGHT ", 0) == 0)
            image.height = std::atoi(line.c_str() + 7);
    }
    image.rgba.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The payload must match the header exactly: 160x90 needs 57600 bytes. Truncated files,
    // trailing bytes and a header without ENDHDR are all rejected.
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// The number is padded to two digits but not cut: frame 3 gives /frame_03.pam, frame 100 gives
// /frame_100.pam. Writer and reader share this function, so their names agree.
std::string FramePath(const std::string& folder, int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%02d.pam", frame);
    return folder + name;
}

// The host's side of a frame: the input texture and the framebuffer it
// hands the plugin, and a check that the plugin left the host's GL state as
// it found it.
class HostSurface {
public:
    // Needs a current context and loaded entry points. It leaves the framebuffer bound and the
    // viewport set on purpose: CreateInstance runs StateIntact before any UploadInput has set
    // them.
    bool Create(int w, int h)
    {
        width = w;
        height = h;
        glGenTextures(1, &inputTexture);
        glBindTexture(GL_TEXTURE_2D, inputTexture);
        // A null pointer allocates storage only; UploadInput supplies the pixels for each frame.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minification filter expects mipmaps. This texture has one level, so without
        // this line it would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenTextures(1, &outputTexture);
        glBindTexture(GL_TEXTURE_2D, outputTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, w, h);
        return complete || Fail("host framebuffer is incomplete");
    }

    // Expects width * height * 4 bytes. Besides the upload it binds the host framebuffer, sets the
    // viewport and clears to transparent, so nothing from the previous frame can stand in for
    // output the plugin failed to draw.
    void UploadInput(const std::vector<std::uint8_t>& rgba)
    {
        glBindTexture(GL_TEXTURE_2D, inputTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Compares against the state Create and UploadInput set up: their framebuffer for drawing and
    // reading, their viewport, texture unit 0 and no program. If the host starts to use a program
    // or another unit, the expectations here must change with it.
    bool StateIntact() const
    {
        GLint draw = 0, read = 0, program = 0, unit = 0, view[4] = {};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        glGetIntegerv(GL_VIEWPORT, view);
        if (draw != static_cast<GLint>(framebuffer) || read != static_cast<GLint>(framebuffer))
            return Fail("the plugin left another framebuffer bound");
        if (program != 0 || unit != GL_TEXTURE0)
            return Fail("the plugin left a program current or another texture unit active");
        if (view[0] != 0 || view[1] != 0 || view[2] != width || view[3] != height)
            return Fail("the plugin left another viewport");
        return true;
    }

    // Reads from whatever framebuffer is bound for reading. RenderOneFrame calls StateIntact
    // first, which establishes that this is the host's own.
    std::vector<std::uint8_t> ReadOutput() const
    {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        // Asks for rows without padding, matching the size of the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    TextureRecord InputRecord() const
    {
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), inputTexture};
    }

    GLuint Framebuffer() const { return framebuffer; }

private:
    int width = 0, height = 0;
    GLuint inputTexture = 0, outputTexture = 0, framebuffer = 0;
};

// Call with a context current. glewExperimental has to be set before glewInit, which consults it
// while loading entry points.
bool LoadHostGL()
{
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
#ifdef _WIN32
    return result == GLEW_OK;
#else
    // Under EGL there is no GLX display: the core entry points are loaded
    // before the window-system half of the initialisation gives up.
    return result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY;
#endif
}

// Counts pixels with any coverage; a blank output would make every
// comparison pass.
std::size_t CoveredPixels(const std::vector<std::uint8_t>& rgba)
{
    std::size_t covered = 0;
    // Starts at byte 3 and steps by 4, so only alpha is looked at; opaque black counts as covered.
    // The comparison adds 0 or 1.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        covered += rgba[i] != 0;
    return covered;
}

struct Setting {
    std::uint32_t index;
    float value;
};

// Code 8 for each setting, read back through code 9.
bool ApplySettings(PlugMainFunction plugMain, std::uint64_t instance, const std::vector<Setting>& settings)
{
    // Settings go in command-line order, so a repeated index ends with its last value. Each is
    // read back before the next is sent, and the bits must match exactly: a plugin that clamps or
    // rounds the value fails here.
    for (const Setting& setting : settings) {
        const ParamAssignment assignment{setting.index, Bits(setting.value)};
        if (plugMain(ffcode::SetParameter, Address(&assignment), instance) != 0)
            return Fail("code 8 refused parameter " + std::to_string(setting.index));
        if (plugMain(ffcode::GetParameter, setting.index, instance) != Bits(setting.value))
            return Fail("code 9 does not give back parameter " + std::to_string(setting.index));
    }
    return true;
}

// Defaults used when an option is not given; params is the count DescribeParams demands, not a
// limit.
struct HostOptions {
    std::string plugin, out;
    int frames = 6, width = 160, height = 90, params = 23;
    std::vector<Setting> settings;
};

// Sends the host time and beat for `frame`, hands the plugin the test figure
// and reads back what it drew.
bool RenderOneFrame(PlugMainFunction plugMain, std::uint64_t instance, HostSurface& surface, int width, int height,
                    int frame, std::vector<std::uint8_t>& pixels)
{
    // Time depends on the frame number alone, never on a real clock, so separate runs see
    // identical input.
    const double seconds = frame / kFrameRate;
    surface.UploadInput(DrawTestFigure(width, height, seconds));
    // At 120 beats per minute a four-beat bar lasts 2 seconds, hence the factor 0.5. Frame 75 is
    // 2.5 seconds, which gives 1.25 bars and a phase of 0.25.
    const BeatInfo beat{120.0f, static_cast<float>(std::fmod(seconds * 0.5, 1.0))};
    const TextureRecord input = surface.InputRecord();
    const TextureRecord* inputs[] = {&input};
    const FrameData data{1, inputs, surface.Framebuffer()};
    // Time and beat are sent before the draw call so that they are in place for this frame.
    if (plugMain(ffcode::SetTime, Address(&seconds), instance) != 0 ||
        plugMain(ffcode::SetBeatInfo, Address(&beat), instance) != 0)
        return Fail("code 20 or 38 failed");
    if (plugMain(ffcode::ProcessOpenGL, Address(&data), instance) != 0)
        return Fail("code 17 failed on frame " + std::to_string(frame));
    if (!surface.StateIntact())
        return false;
    // Replaced only when the frame succeeded; after a failure the caller still holds the previous
    // pixels.
    pixels = surface.ReadOutput();
    return true;
}

// Answers 0 on any failure. Once the library has handed out an instance, a failed state check or
// setting destroys it before returning, so the caller has cleanup to do only for a non-zero
// result.
std::uint64_t CreateInstance(PlugMainFunction plugMain, const HostSurface& surface, int width, int height,
                             const std::vector<Setting>& settings)
{
    const Viewport viewport{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const std::uint64_t instance = plugMain(ffcode::InstantiateGL, Address(&viewport), 0);
    if (instance == 0 || instance == kFailure)
        return Fail("code 18 did not create an instance"), 0;
    if (!surface.StateIntact() || !ApplySettings(plugMain, instance, settings)) {
        plugMain(ffcode::DeinstantiateGL, 0, instance);
        return 0;
    }
    return instance;
}

bool DestroyInstance(PlugMainFunction plugMain, std::uint64_t instance)
{
    return plugMain(ffcode::DeinstantiateGL, 0, instance) == 0 || Fail("code 19 did not destroy the instance");
}

// Everything that needs GL happens inside this function. The context is a local, so it goes out of
// scope before RunHost closes the library.
bool RenderFrames(PlugMainFunction plugMain, const HostOptions& options)
{
    const int width = options.width, height = options.height;
    std::string error;
    HostContext context;
    if (!context.Create(error))
        return Fail(error);
    if (!LoadHostGL())
        return Fail("cannot load the host's GL entry points");
    std::printf("GL: %s | %s\n", glGetString(GL_VERSION), glGetString(GL_RENDERER));

    HostSurface surface;
    if (!surface.Create(width, height))
        return false;
    std::uint64_t instance = CreateInstance(plugMain, surface, width, height, options.settings);
    if (instance == 0)
        return false;
    bool ok = true;
    std::vector<std::uint8_t> firstFrame, pixels;
    // The first failure ends the loop, but not the function: the instance still has to be
    // destroyed below.
    for (int frame = 0; frame < options.frames && ok; ++frame) {
        ok = RenderOneFrame(plugMain, instance, surface, width, height, frame, pixels) &&
             WritePam(FramePath(options.out, frame), width, height, pixels);
        if (frame == 0)
            firstFrame = pixels;
    }
    // Here pixels holds the last rendered frame, as the options guarantee at least one.
    if (ok && CoveredPixels(pixels) == 0)
        ok = Fail("the last frame is blank");
    // The call stands left of && so that it runs even when ok is already false; the other order
    // would skip the destruction after a failed frame.
    ok = DestroyInstance(plugMain, instance) && ok;

    // A second instance, made after the first is gone, starts from scratch:
    // its first frame is the first instance's first frame.
    instance = ok ? CreateInstance(plugMain, surface, width, height, options.settings) : 0;
    // Reached with 0 either because an earlier step failed or because the second creation did;
    // both have already printed their reason.
    if (instance == 0)
        return false;
    ok = RenderOneFrame(plugMain, instance, surface, width, height, 0, pixels);
    // Exact equality, with no tolerance: both frames come from the same library and the same GL
    // context.
    if (ok && pixels != firstFrame)
        ok = Fail("a second instance renders its first frame differently");
    ok = DestroyInstance(plugMain, instance) && ok;
    // Comes after both instances are destroyed and while the context still exists.
    if (plugMain(ffcode::Deinitialise, 0, 0) != 0)
        ok = Fail("code 2 did not de-initialise the library");
    return ok;
}

int RunHost(const HostOptions& options)
{
    PluginLibrary library;
    std::string error, table;
    if (!library.Open(options.plugin, error))
        return Fail(options.plugin + ": " + error), 1;
    library.setLogCallback(nullptr);
    // The steps run left to right and stop at the first failure. The table is written before
    // rendering starts, so params.txt is there even when a frame fails.
    if (!CheckIdentity(library.plugMain) ||
        !DescribeParams(library.plugMain, static_cast<std::uint64_t>(options.params), table) ||
        !WriteFile(options.out + "/params.txt", table) || !RenderFrames(library.plugMain, options))
        return 1;
    // Unloading runs the library's static destruction, which must need no GL.
    if (!library.Close())
        return Fail("the library could not be unloaded"), 1;
    std::printf("rendered %d frames of %dx%d into %s\n", options.frames, options.width, options.height,
                options.out.c_str());
    return 0;
}

// A missing file gives an empty string, which Compare reports as a missing table.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Returns the process exit code: 0 when tables match and all channels are within tolerance, 1
// otherwise.
int Compare(const std::string& a, const std::string& b, int tolerance)
{
    const std::string tableA = ReadText(a + "/params.txt");
    if (tableA.empty() || tableA != ReadText(b + "/params.txt"))
        return Fail("the parameter tables differ (or are missing)"), 1;
    int frames = 0, largest = 0;
    std::size_t differing = 0, pixels = 0;
    // Folder A sets the number of frames: the first one it lacks, or that cannot be read, ends the
    // loop. Numbering must therefore start at 0 and have no gaps.
    for (;; ++frames) {
        Image left, right;
        if (!ReadPam(FramePath(a, frames), left))
            break;
        if (!ReadPam(FramePath(b, frames), right) || right.width != left.width || right.height != left.height)
            return Fail("frame " + std::to_string(frames) + " is missing or has another size"), 1;
        for (std::size_t i = 0; i < left.rgba.size(); ++i) {
            // Widened to int before subtracting so that the sign survives: 3 against 250 gives
            // -247, then 247. Alpha is compared like the colours.
            const int d = std::abs(int(left.rgba[i]) - int(right.rgba[i]));
            largest = std::max(largest, d);
            differing += d > 0;
        }
        pixels += left.rgba.size() / 4;
    }
    // Without this an empty folder would pass, since largest would still be 0.
    if (frames == 0)
        return Fail("no frames in " + a), 1;
    std::printf(
        "compared %d frames: largest channel difference %d (tolerance %d), "
        "%zu of %zu channels differ\n",
        frames, largest, tolerance, differing, pixels * 4);
    // The single worst channel decides, not the number of differing ones: with a tolerance of 2,
    // one difference of 3 fails the run.
    return largest <= tolerance ? 0 : 1;
}

#ifdef _WIN32
// A crash must end the process with a failure code at once, never wait in a
// debugger or an error dialog.
LONG WINAPI ExitOnUnhandledException(EXCEPTION_POINTERS* info)
{
    // Falls back to 1 when there is no record, and the exit below does the same for a zero code,
    // so a crash cannot look like success.
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 1;
    std::fprintf(stderr, "qiv-frame-host: unhandled exception 0x%08lx\n", static_cast<unsigned long>(code));
    std::fflush(stderr);
    ExitProcess(code ? code : 1);
}
#endif

// Runs first in main, before the plugin library is opened, so the library finds the environment
// variable already set however early it reads it.
void PrepareProcess()
{
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ExitOnUnhandledException);
    _putenv("FX_ZAZU_CLOCK=1");
#else
    setenv("FX_ZAZU_CLOCK", "1", 1);
#endif
}

// Answers 2, which tells a wrong command line apart from a failed check, which answers 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: qiv-frame-host --plugin LIB --out DIR [--frames N] [--size WxH] [--params N]\n"
                 "                      [--set INDEX=VALUE]...\n"
                 "       qiv-frame-host --compare DIR_A DIR_B [--tolerance T]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareProcess();
    HostOptions options;
    std::string compareA, compareB;
    int tolerance = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, matches no branch and ends in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue)
            options.plugin = argv[++i];
        else if (arg == "--out" && hasValue)
            options.out = argv[++i];
        else if (arg == "--frames" && hasValue)
            options.frames = std::atoi(argv[++i]);
        else if (arg == "--set" && hasValue) {
            Setting setting{};
            // Both parts must parse: "3=0.5" sets parameter 3 to 0.5, while "3" or "3=" is
            // refused.
            if (std::sscanf(argv[++i], "%u=%f", &setting.index, &setting.value) != 2)
                return Usage();
            options.settings.push_back(setting);
        } else if (arg == "--params" && hasValue)
            options.params = std::atoi(argv[++i]);
        else if (arg == "--size" && hasValue)
            std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
        else if (arg == "--tolerance" && hasValue)
            tolerance = std::atoi(argv[++i]);
        else if (arg == "--compare" && i + 2 < argc) {
            compareA = argv[++i];
            compareB = argv[++i];
        } else
            return Usage();
    }
    // Comparing takes precedence: if --compare is given, the rendering options are ignored.
    if (!compareA.empty())
        return Compare(compareA, compareB, tolerance);
    // Sizes and frame count must be positive before they reach texture creation and the frame
    // loop. The parameter count is left to DescribeParams, which compares it with the library's
    // answer.
    if (options.plugin.empty() || options.out.empty() || options.frames < 1 || options.width < 1 || options.height < 1)
        return Usage();
    return RunHost(options);
}
