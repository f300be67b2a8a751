// kelvane-crashdump: the crash reporter's helper. The crashing program starts it from its
// signal handler and waits; it reads the program's threads through ptrace (libdw), appends the
// fault address and the symbolised call stack of the crashing thread to the open report, then
// writes the program's core as the ".dmp" with gdb when gdb is installed.
//
//   kelvane-crashdump PID TID PC-HEX REPORT-FD DUMP-PATH
//
// Exit status 0 when the call stack was written.
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// environ is passed to gdb so it runs with this helper's environment.
extern char** environ;

namespace {

constexpr int kMaxFrames = 64;
// gdb is polled every 100 ms, so 600 polls give 60 seconds.
constexpr int kGdbWaitSeconds = 60;
// Register 6 is read for each frame and shown in the Frame column of the stack.
constexpr unsigned kFrameRegister = 6;  // rbp in the DWARF numbering of x86-64

struct Frame {
    Dwarf_Addr pc = 0;
    // Symbol, section and source lookups use lookup, while the printed address stays pc.
    Dwarf_Addr lookup = 0;  // the address inside the call instruction for return addresses
    Dwarf_Word frame = 0;
};

// Callback for dwfl_getthread_frames. Aborting stops the walk when the pc cannot be read or 64
// frames are collected.
int CollectFrame(Dwfl_Frame* state, void* arg) {
    auto* frames = static_cast<std::vector<Frame>*>(arg);
    Frame f;
    bool activation = false;
    if (!dwfl_frame_pc(state, &f.pc, &activation)) return DWARF_CB_ABORT;
    // A non-activation pc is a return address. Subtracting 1 lands inside the call, so a call at
    // the very end of a function is still attributed to that function.
    f.lookup = activation ? f.pc : f.pc - 1;
    // If the register cannot be read, frame stays 0.
    dwfl_frame_reg(state, kFrameRegister, &f.frame);
    frames->push_back(f);
    return frames->size() >= kMaxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    // If demangling fails, the raw name is returned unchanged, which covers C symbols.
    return status == 0 && d ? d.get() : name;
}

std::string BaseName(const char* path) {
    if (!path) return "?";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string ModulePath(Dwfl_Module* m) {
    const char* mainfile = nullptr;
    const char* name = dwfl_module_info(m, nullptr, nullptr, nullptr, nullptr, nullptr, &mainfile, nullptr);
    // Prefers the module's file path, then its reported name, then "?".
    return mainfile ? mainfile : (name ? name : "?");
}

// "section:offset" of an address inside its module: 1-based ELF section index and offset.
bool SectionOf(Dwfl_Module* m, Dwarf_Addr address, unsigned& section, Dwarf_Addr& offset) {
    GElf_Addr addr = address;
    Dwarf_Addr bias = 0;
    // The call rewrites addr in place to an offset within the section that contains it.
    Elf_Scn* scn = dwfl_module_address_section(m, &addr, &bias);
    if (!scn) return false;
    section = static_cast<unsigned>(elf_ndxscn(scn));
    offset = addr;
    return true;
}

// Retries on EINTR and stops at the first error or zero-length write.
void Write(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Upper-case hex, zero-padded to width; width 0 means no padding.
std::string Hex(std::uint64_t v, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(v));
    return text;
}

// Builds one stack line: PC:frame, then module, symbol and offset. Without a symbol it shows
// section:offset and the module path; without a module it shows 0000:pc. The source file and line
// are appended when known.
std::string FrameLine(Dwfl* dwfl, const Frame& f) {
    std::string line = Hex(f.pc, 8) + ":" + Hex(f.frame, 8) + "  ";
    Dwfl_Module* m = dwfl_addrmodule(dwfl, f.lookup);
    GElf_Off offset = 0;
    GElf_Sym sym{};
    const char* symbol =
        m ? dwfl_module_addrinfo(m, f.lookup, &offset, &sym, nullptr, nullptr, nullptr) : nullptr;
    if (m && symbol) {
        line += BaseName(ModulePath(m).c_str()) + " " + Demangle(symbol) + "+" +
                Hex(offset + (f.pc - f.lookup), 0);
    } else {
        unsigned section = 0;
        Dwarf_Addr at = 0;
        if (m && SectionOf(m, f.lookup, section, at))
            line += Hex(section, 4) + ":" + Hex(at, 8) + " " + ModulePath(m);
        else
            line += "0000:" + Hex(f.pc, 8) + " ?";
    }
    if (m) {
        if (Dwfl_Line* src = dwfl_module_getsrc(m, f.lookup)) {
            int lineNo = 0;
            if (const char* file = dwfl_lineinfo(src, nullptr, &lineNo, nullptr, nullptr, nullptr))
                line += "  " + BaseName(file) + " line " + std::to_string(lineNo);
        }
    }
    return line + "\r\n";
}

bool WriteStack(pid_t pid, pid_t tid, Dwarf_Addr pc, int fd) {
    // Modules are found through the process's /proc maps, and debug info is searched in the
    // standard places.
    static char* debuginfoPath = nullptr;
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                             &debuginfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl) return false;
    bool ok = false;
    // Attaching stops the target's threads while they are unwound.
    if (dwfl_linux_proc_report(dwfl, pid) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0 &&
        dwfl_linux_proc_attach(dwfl, pid, false) == 0) {
        std::string fault = "\r\nFault address:  " + Hex(pc, 8);
        if (Dwfl_Module* m = dwfl_addrmodule(dwfl, pc)) {
            unsigned section = 0;
            Dwarf_Addr offset = 0;
            // The fault address gets section:offset and module when a module contains pc.
            if (SectionOf(m, pc, section, offset)) fault += " " + Hex(section, 2) + ":" + Hex(offset, 8);
            fault += " " + ModulePath(m);
        }
        Write(fd, fault + "\r\n");

        std::vector<Frame> frames;
        dwfl_getthread_frames(dwfl, tid, CollectFrame, &frames);
        // The frames above the fault are the signal handler's own: the stack starts at the
        // faulting instruction.
        std::size_t first = 0;
        // If no frame matches pc, first stays 0 and every frame is printed.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].pc == pc) {
                first = i;
                break;
            }
        }
        std::string stack = "\r\nCall stack:\r\n-----------\r\n\r\n";
        stack += "Address   Frame    Moulde     Function\t\t\t        SourceFile\r\n";
        for (std::size_t i = first; i < frames.size(); ++i)
            stack += FrameLine(dwfl, frames[i]);
        Write(fd, stack);
        // Success means at least one frame was unwound. The parent uses this to skip its own
        // fallback stack.
        ok = !frames.empty();
    }
    // dwfl_end detaches, so gdb in WriteCore can attach to the same process afterwards.
    dwfl_end(dwfl);  // lets the threads run again
    return ok;
}

std::string FindGdb() {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Walks the PATH entries, treating an empty entry as the current directory. The first
    // executable gdb found wins.
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/gdb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// The core is written under another name and renamed when complete; it is private to the
// user, since it holds everything the program had in memory.
void WriteCore(pid_t pid, const std::string& dumpPath) {
    const std::string gdb = FindGdb();
    // Without gdb or a dump path, no core is written and any earlier dump is left in place.
    if (gdb.empty() || dumpPath.empty()) return;
    const std::string part = dumpPath + ".part";
    ::unlink(part.c_str());
    const std::string pidText = std::to_string(pid);
    const std::string command = "generate-core-file " + part;
    // -nx skips gdb's init files, -batch exits after the command, and -p attaches to the crashed
    // process.
    std::vector<std::string> args = {gdb, "-nx", "-batch", "-p", pidText, "-ex", command};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gdb's standard streams go to /dev/null; the report descriptor is already closed by then.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawn(&child, gdb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    int status = 0;
    // Polls every 100 ms for at most kGdbWaitSeconds.
    for (int i = 0; i < kGdbWaitSeconds * 10; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            struct stat st {};
            // Only a non-empty core replaces the dump, and only after it is made private.
            if (::stat(part.c_str(), &st) == 0 && st.st_size > 0) {
                ::chmod(part.c_str(), 0600);
                ::rename(part.c_str(), dumpPath.c_str());
            }
            return;
        }
        ::usleep(100 * 1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::unlink(part.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 means wrong usage; the parent counts any nonzero status as failure.
    if (argc != 6) {
        std::fprintf(stderr, "usage: kelvane-crashdump PID TID PC-HEX REPORT-FD DUMP-PATH\n");
        return 2;
    }
    // The numbers are parsed without checks; text that is not a number becomes 0.
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const pid_t tid = static_cast<pid_t>(std::atol(argv[2]));
    const Dwarf_Addr pc = std::strtoull(argv[3], nullptr, 16);
    const int fd = std::atoi(argv[4]);
    // The stack comes first and the report is closed before the core is written, so the report is
    // complete even if gdb is slow or missing.
    const bool stack = WriteStack(pid, tid, pc, fd);
    ::close(fd);
    WriteCore(pid, argv[5]);
    return stack ? 0 : 1;
}
