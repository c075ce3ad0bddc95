// kymlor_soak: a long run of the library under load. Two handles on two
// simulated cameras are driven from several threads each (every capture
// path, window, colour-mode, mirror and exposure changes, device selection
// and close) while another thread unplugs and re-plugs the cameras, fires
// triggers and injects every fault the simulated camera knows. At the end it
// reports the calls that took longer than their bound (the bound, plus the
// longest snapshot wait for the calls that may wait behind a snapshot), the
// sanitizer reports written meanwhile, and whether every AVI and image file
// written is complete and readable. A watchdog names every call still running after
// --watch-ms (default 1000) and writes the stacks of all threads to
// DIR/stacks-N.txt (gdb attached for a moment; at most --stack-dumps, 5).
//
//   kymlor_soak [--seconds N] [--bound-ms MS] [--watch-ms MS] [--stack-dumps N] [--out DIR]
//
// Exit status 0 when no call passed the bound, no sanitizer reported and
// every file written is whole; 1 otherwise.
#include "KymlorSdk.h"
#include "sim/SimControl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYMLOR_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYMLOR_SOAK_SANITIZED 1
#endif
#endif
#ifdef KYMLOR_SOAK_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int seconds = 60;
    int boundMs = 2000;
    int watchMs = 1000;
    int maxDumps = 5;
    std::string out = "soak-out";
};

// The longest a snapshot waits for its frame (after a trigger session; 3000 ms
// otherwise). A snapshot on a camera that sends nothing (unplugged, a fault
// injected) takes that long by design, and holds the frame lock meanwhile, so
// the calls that take that lock may wait as long behind it: their bound is
// the soak's bound plus this wait. Stops and closes end the wait instead.
constexpr int kSnapshotWaitMs = 6000;
const char* const kWaitBehindASnapshot[] = {"SnapShot", "Capture", "StartPreview", "CallBackPreview", "Trigger",
                                            "Record", "SaveImage", "SetCaptureWindowEx"};

// Durations of every call by name, and those beyond their bound; the calls
// in progress, for the watchdog.
class CallLog {
public:
    explicit CallLog(int boundMs) : boundMs_(boundMs) {}

    int boundOf(const std::string& name) const
    {
        for (const char* waiting : kWaitBehindASnapshot) {
            if (name == waiting)
                return boundMs_ + kSnapshotWaitMs;
        }
        return boundMs_;
    }

    struct Running {
        const char* name;
        Clock::time_point start;
        long thread; // the kernel's thread id, as a debugger lists it
        bool reported;
    };

    template <class F>
    int call(const char* name, F&& f)
    {
        const auto start = Clock::now();
        uint64_t token = 0;
        {
            std::lock_guard lock(lock_);
            token = nextToken_++;
            running_[token] = Running{name, start, static_cast<long>(::syscall(SYS_gettid)), false};
        }
        const int64_t paused0 = pausedNs_.load();
        const int result = f();
        // Time the watchdog held every thread still while it took stacks is
        // not the call's own.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() -
                          static_cast<double>(pausedNs_.load() - paused0) / 1e6;
        std::lock_guard lock(lock_);
        running_.erase(token);
        Stat& s = stats_[name];
        ++s.count;
        s.maxMs = std::max(s.maxMs, ms);
        if (ms > boundOf(name)) {
            ++s.slow;
            ++slowTotal_;
        }
        return result;
    }

    int slowTotal() const
    {
        std::lock_guard lock(lock_);
        return slowTotal_;
    }

    void print() const
    {
        std::lock_guard lock(lock_);
        std::printf("%-26s %10s %10s %10s %8s\n", "call", "count", "max ms", "bound ms", "slow");
        for (const auto& [name, s] : stats_)
            std::printf("%-26s %10llu %10.1f %10d %8llu\n", name.c_str(), static_cast<unsigned long long>(s.count),
                        s.maxMs, boundOf(name), static_cast<unsigned long long>(s.slow));
    }

    // The process was held still for `ns` (a debugger taking stacks).
    void addPause(int64_t ns) { pausedNs_.fetch_add(ns); }

    // The calls running longer than `ms` that were not reported yet, now
    // marked reported.
    std::vector<Running> takeSlow(double ms)
    {
        std::vector<Running> slow;
        const auto now = Clock::now();
        std::lock_guard lock(lock_);
        for (auto& [token, r] : running_) {
            if (!r.reported && std::chrono::duration<double, std::milli>(now - r.start).count() > ms) {
                r.reported = true;
                slow.push_back(r);
            }
        }
        return slow;
    }

private:
    struct Stat {
        uint64_t count = 0;
        uint64_t slow = 0;
        double maxMs = 0.0;
    };
    const int boundMs_;
    mutable std::mutex lock_;
    std::map<std::string, Stat> stats_;
    int slowTotal_ = 0;
    std::map<uint64_t, Running> running_;
    uint64_t nextToken_ = 0;
    std::atomic<int64_t> pausedNs_{0};
};

// Every call that runs longer than `watchMs` is named with its thread, and
// the stacks of all threads are written to a file (by gdb, attached for a
// moment) while it still runs, so that a slow call shows what it waits for.
// At most `maxDumps` dumps: each stops the process while it is taken.
void watchdog(CallLog& calls, const std::atomic<bool>& run, int watchMs, const fs::path& out, int maxDumps)
{
    int dumps = 0;
    while (run.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const CallLog::Running& r : calls.takeSlow(watchMs)) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - r.start).count();
            if (dumps >= maxDumps) {
                std::printf("watchdog: %s on thread %ld still running after %.0f ms (no more stack dumps)\n", r.name,
                            r.thread, ms);
                continue;
            }
            const fs::path file = out / ("stacks-" + std::to_string(++dumps) + ".txt");
            const std::string command = "gdb -p " + std::to_string(::getpid()) +
                                        " -batch -nx -ex 'thread apply all bt' > '" + file.string() + "' 2>&1";
            std::printf("watchdog: %s on thread %ld still running after %.0f ms; stacks in %s\n", r.name, r.thread,
                        ms, file.string().c_str());
            std::fflush(stdout);
            const auto held = Clock::now();
            const int status = std::system(command.c_str());
            calls.addPause(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - held).count());
            if (status != 0)
                std::printf("watchdog: gdb could not take the stacks (see %s)\n", file.string().c_str());
        }
    }
}

// ---- Checks of the files written ----

std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// A RIFF AVI whose sizes match the file, with its movi list and its index,
// and as many index entries as frame chunks.
bool aviComplete(const std::vector<uint8_t>& f)
{
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "AVI ", 4) != 0)
        return false;
    if (uint64_t(le32(f.data() + 4)) + 8 != f.size())
        return false;
    bool movi = false;
    uint64_t frames = 0;
    uint64_t indexed = 0;
    bool index = false;
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = le32(f.data() + at + 4);
        if (std::memcmp(f.data() + at, "LIST", 4) == 0 && at + 12 <= f.size() &&
            std::memcmp(f.data() + at + 8, "movi", 4) == 0) {
            movi = true;
            for (size_t c = at + 12; c + 8 <= at + 8 + size && c + 8 <= f.size();) {
                if (std::memcmp(f.data() + c + 2, "db", 2) == 0 || std::memcmp(f.data() + c + 2, "dc", 2) == 0)
                    ++frames;
                c += 8 + ((le32(f.data() + c + 4) + 1) & ~1u);
            }
        } else if (std::memcmp(f.data() + at, "idx1", 4) == 0) {
            index = true;
            indexed = size / 16;
        }
        at += 8 + ((uint64_t(size) + 1) & ~uint64_t(1));
        if (at > f.size())
            return false;
    }
    return movi && index && indexed == frames;
}

bool imageComplete(const std::vector<uint8_t>& f, int format, int64_t rawBytes)
{
    switch (format) {
    case 0: // BMP
        return f.size() >= 54 && f[0] == 'B' && f[1] == 'M' && le32(f.data() + 2) == f.size() &&
               le32(f.data() + 10) < f.size();
    case 1: // raw pixels
        return rawBytes <= 0 || int64_t(f.size()) == rawBytes;
    case 2: case 3: case 4: // JPEG: start and end markers
        return f.size() > 4 && f[0] == 0xFF && f[1] == 0xD8 && f[f.size() - 2] == 0xFF && f[f.size() - 1] == 0xD9;
    case 5: { // PNG: signature, then IEND as the last chunk
        static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (f.size() < 8 + 12 + 12 || std::memcmp(f.data(), sig, 8) != 0)
            return false;
        size_t at = 8;
        while (at + 12 <= f.size()) {
            const uint32_t length = be32(f.data() + at);
            if (std::memcmp(f.data() + at + 4, "IEND", 4) == 0)
                return at + 12 == f.size();
            at += 12 + uint64_t(length);
        }
        return false;
    }
    case 6: { // TIFF: header and a first directory inside the file
        if (f.size() < 8)
            return false;
        const bool little = f[0] == 'I' && f[1] == 'I' && f[2] == 42 && f[3] == 0;
        const bool big = f[0] == 'M' && f[1] == 'M' && f[2] == 0 && f[3] == 42;
        const uint32_t ifd = little ? le32(f.data() + 4) : be32(f.data() + 4);
        return (little || big) && ifd >= 8 && uint64_t(ifd) + 2 <= f.size();
    }
    default:
        return false;
    }
}

struct FileLog {
    std::mutex lock;
    int written = 0;
    int broken = 0;
    std::vector<std::string> brokenNames;

    void check(const fs::path& path, bool whole)
    {
        std::lock_guard guard(lock);
        ++written;
        if (!whole) {
            ++broken;
            if (brokenNames.size() < 20)
                brokenNames.push_back(path.string());
        }
    }
};

// ---- The drivers ----

struct Shared {
    Options options;
    CallLog calls;
    FileLog files;
    std::atomic<bool> run{true};
    std::atomic<uint64_t> fileNumber{0};
    std::vector<std::string> serials;
    explicit Shared(const Options& o) : options(o), calls(o.boundMs) {}
};

std::string nextName(Shared& s, const char* ext)
{
    return (fs::path(s.options.out) / ("f" + std::to_string(s.fileNumber.fetch_add(1)) + ext)).string();
}

// Starts, stops, snapshots, recordings and saved images on one handle.
void captureDriver(Shared& s, int handle, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> buffer(2048u * 2048u * 8u);
    const int size = int(buffer.size());
    static const char* const kExt[] = {".bmp", ".raw", ".jpg", ".jpg", ".jpg", ".png", ".tif"};
    CallLog& c = s.calls;
    while (s.run.load()) {
        switch (rng() % 8) {
        case 0:
            c.call("StartPreview", [&] { return Kymlor_StartPreview(handle); });
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 100));
            break;
        case 1:
            c.call("CallBackPreview", [&] { return Kymlor_CallBackPreview(handle, nullptr, buffer.data(), size, 1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 100));
            break;
        case 2:
            c.call("Trigger", [&] { return Kymlor_Trigger(handle, nullptr, buffer.data(), size, 0); });
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 100));
            break;
        case 3:
            c.call("Capture", [&] { return Kymlor_Capture(handle); });
            c.call("SnapShot", [&] { return Kymlor_SnapShot(handle, buffer.data(), size, int(rng() % 2)); });
            break;
        case 4: {
            const std::string name = nextName(s, ".avi");
            if (c.call("Record", [&] { return Kymlor_Record(handle, name.c_str(), 200, 0); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 300));
                c.call("StopPreview", [&] { return Kymlor_StopPreview(handle); });
                s.files.check(name, aviComplete(readAll(name)));
                fs::remove(name);
            }
            break;
        }
        case 5: {
            if (!c.call("SnapShot", [&] { return Kymlor_SnapShot(handle, buffer.data(), size, 0); }))
                break;
            const int format = int(rng() % 7);
            const std::string name = nextName(s, kExt[format]);
            // The raw file is the output image as it lies in memory; its size
            // is not checked against a window another thread may change.
            if (c.call("SaveImage", [&] { return Kymlor_SaveImage(handle, name.c_str(), format); })) {
                s.files.check(name, imageComplete(readAll(name), format, 0));
                fs::remove(name);
            }
            break;
        }
        case 6:
            c.call("Close", [&] { return Kymlor_Close(handle); });
            break;
        default:
            break;
        }
        c.call("StopPreview", [&] { return Kymlor_StopPreview(handle); });
        while (Kymlor_GetLastError(handle) != 0) {
        }
    }
}

// Window, colour mode, mirrors, exposure and gain on one handle.
void settingsDriver(Shared& s, int handle, uint32_t seed)
{
    std::mt19937 rng(seed);
    CallLog& c = s.calls;
    static const int kModes[] = {8, 16};
    while (s.run.load()) {
        const int rows = 16 << (rng() % 6);
        const int top = int(rng() % uint32_t(2048 - rows + 1)) & ~1;
        c.call("SetCaptureWindowEx", [&] { return Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, top, rows); });
        c.call("SetColorMode", [&] { return Kymlor_SetColorMode(handle, kModes[rng() % 2]); });
        c.call("SetMirrorH", [&] { return Kymlor_SetMirrorH(handle, int(rng() % 2)); });
        c.call("SetMirrorV", [&] { return Kymlor_SetMirrorV(handle, int(rng() % 2)); });
        c.call("SetExposureTimeEx", [&] { return Kymlor_SetExposureTimeEx(handle, 0.0002 * double(1 + rng() % 50)); });
        c.call("SetFilterValue", [&] { return Kymlor_SetFilterValue(handle, 13, int(rng() % 200)); });
        c.call("Width", [&] { return Kymlor_Width(handle); });
        c.call("Height", [&] { return Kymlor_Height(handle); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 20));
    }
}

// Device selection on one handle.
void selectionDriver(Shared& s, int handle, uint32_t seed)
{
    std::mt19937 rng(seed);
    while (s.run.load()) {
        s.calls.call("SetDeviceNumber", [&] { return Kymlor_SetDeviceNumber(handle, int(rng() % 2)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 200));
    }
}

// Unplugs, re-plugs, triggers and every fault of the simulated camera.
void cameraChaos(Shared& s, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const sim::Fault kFaults[] = {sim::Fault::FailedHeader, sim::Fault::MissingHeader,
                                         sim::Fault::DataTimeout, sim::Fault::StallMidFrame, sim::Fault::ShortData,
                                         sim::Fault::ControlFailure};
    while (s.run.load()) {
        const std::string& serial = s.serials[rng() % s.serials.size()];
        switch (rng() % 6) {
        case 0:
            sim::SimControl::unplug(serial);
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
            sim::SimControl::replug(serial);
            break;
        case 1:
        case 2:
            sim::SimControl::injectFault(serial, kFaults[rng() % std::size(kFaults)], 1 + rng() % 3);
            break;
        default:
            sim::SimControl::fireTrigger(serial);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
    }
    for (const std::string& serial : s.serials) {
        sim::SimControl::clearFaults(serial);
        sim::SimControl::replug(serial);
    }
}

// Report lines the sanitizer runtime wrote into files named prefix.<pid>.
int sanitizerReports(const fs::path& prefix)
{
    int reports = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(prefix.parent_path(), error)) {
        if (entry.path().filename().string().rfind(prefix.filename().string() + ".", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find("WARNING: ThreadSanitizer") != std::string::npos ||
                line.find("ERROR: AddressSanitizer") != std::string::npos ||
                line.find("ERROR: LeakSanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
                ++reports;
        }
    }
    return reports;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        if (a == "--seconds")
            o.seconds = std::atoi(argv[++i]);
        else if (a == "--bound-ms")
            o.boundMs = std::atoi(argv[++i]);
        else if (a == "--watch-ms")
            o.watchMs = std::atoi(argv[++i]);
        else if (a == "--stack-dumps")
            o.maxDumps = std::atoi(argv[++i]);
        else if (a == "--out")
            o.out = argv[++i];
        else
            return false;
    }
    return o.seconds > 0 && o.boundMs > 0 && o.watchMs > 0 && o.maxDumps >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: kymlor_soak [--seconds N] [--bound-ms MS] [--watch-ms MS] [--stack-dumps N] "
                             "[--out DIR]\n");
        return 2;
    }
    std::error_code error;
    fs::create_directories(options.out, error);
    const fs::path out = fs::absolute(options.out);
    const fs::path reportPrefix = out / "sanitizer";
#ifdef KYMLOR_SOAK_SANITIZED
    __sanitizer_set_report_path(reportPrefix.string().c_str());
#endif
    // Settings and the device table of this run only.
    ::setenv("KYMLOR_REGISTRY", (out / "soak-settings.reg").string().c_str(), 0);
    ::setenv("KYMLOR_SHM_NAME", ("kymlor-soak-" + std::to_string(::getpid())).c_str(), 0);
    ::setenv("KYMLOR_SIM_TIMING", "fast", 0);
    ::setenv("KYMLOR_SIM", "31E0,31E0", 0);

    Shared s(options);
    s.serials = sim::SimControl::reset(std::getenv("KYMLOR_SIM"));
    if (s.serials.empty()) {
        std::fprintf(stderr, "kymlor_soak: no simulated camera\n");
        return 2;
    }
    const int one = Kymlor_Initialize(nullptr);
    const int two = Kymlor_Initialize(nullptr);
    Kymlor_SetDeviceNumber(one, 0);
    Kymlor_SetDeviceNumber(two, s.serials.size() > 1 ? 1 : 0);

    std::vector<std::thread> threads;
    uint32_t seed = 1;
    for (const int handle : {one, two}) {
        threads.emplace_back(captureDriver, std::ref(s), handle, seed++);
        threads.emplace_back(captureDriver, std::ref(s), handle, seed++);
        threads.emplace_back(settingsDriver, std::ref(s), handle, seed++);
    }
    threads.emplace_back(selectionDriver, std::ref(s), one, seed++);
    threads.emplace_back(cameraChaos, std::ref(s), seed++);
    std::atomic<bool> watching{true};
    std::thread watcher(watchdog, std::ref(s.calls), std::cref(watching), options.watchMs, out, options.maxDumps);

    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    while (Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.run.store(false);
    for (std::thread& t : threads)
        t.join();
    s.calls.call("Release", [&] { return Kymlor_Release(one); });
    s.calls.call("Release", [&] { return Kymlor_Release(two); });
    watching.store(false);
    watcher.join();

    const int reports = sanitizerReports(reportPrefix);
    std::printf("kymlor_soak: %d s, bound %d ms\n", options.seconds, options.boundMs);
    s.calls.print();
    std::printf("calls over the bound: %d\n", s.calls.slowTotal());
    std::printf("files written: %d, incomplete or unreadable: %d\n", s.files.written, s.files.broken);
    for (const std::string& name : s.files.brokenNames)
        std::printf("  incomplete: %s\n", name.c_str());
    std::printf("sanitizer reports: %d\n", reports);
    return s.calls.slowTotal() == 0 && s.files.broken == 0 && reports == 0 ? 0 : 1;
}
