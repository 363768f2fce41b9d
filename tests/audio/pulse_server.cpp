/*
 * Runs a throwaway pulseaudio daemon as a child process and records what its null sink plays. The
 * server's start() makes a temporary folder, points the environment at it, forks the daemon and
 * polls until its socket accepts. The recorder names no server when it connects, so it finds the
 * daemon through that environment and has to be started after it. Samples arrive on PulseAudio's
 * mainloop thread, which stores them and refines the time estimate under a mutex; left() and
 * frameZeroTime() take the same mutex.
 */
#include "audio/pulse_server.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A file that cannot be opened reads as empty text, so without a log the reason just lacks its
// detail.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's path on PATH; empty when it is not there.
std::string findOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + program;
    // An empty entry, as in "/bin::/usr/bin", is skipped; it would otherwise make the candidate
    // "/pulseaudio" in the root folder.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Whether a server listens on the socket at `path` (its file appears before
// the server listens on it).
bool accepting(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its closing zero must both fit in the fixed array, so a length equal to the
  // array's size is already too long.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The connection is a probe: nothing is sent, and it is closed at once.
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

bool PrivatePulseServer::installed() {
  return !findOnPath("pulseaudio").empty();
}

// After a failure the destructor still cleans up: folder_ is set as soon as the folder exists, and
// a daemon that timed out stays in pid_ for stop().
bool PrivatePulseServer::start(std::string* reason) {
  // mkdtemp writes the real name over the six X's in place, so `base` holds the folder's path
  // afterwards.
  std::string base = std::filesystem::temp_directory_path() / "zub_pulse_XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    *reason = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  folder_ = base;
  const std::string runtime = folder_ + "/run";
  const std::string home = folder_ + "/home";
  const std::string socket = folder_ + "/native";
  const std::string log = folder_ + "/log";
  mkdir(runtime.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  // The daemon and every client in this process use the folder, never the
  // user's own server or files.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Set before the fork, so the daemon inherits the same values as the clients in this process.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  // A sink name inherited from the user's shell would send clients to a sink this daemon does not
  // have.
  unsetenv("PULSE_SINK");

  const std::string sink = std::string("module-null-sink sink_name=") + kSinkName +
                           " rate=44100 channels=2 format=s16le";
  // Anonymous access spares clients the cookie file, which the fresh home folder does not hold.
  const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
  // As root the daemon warns that it is meant for one user, and runs.
  std::vector<std::string> args = {"pulseaudio",
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "-n",
                                   "--use-pid-file=no",
                                   "--realtime=no",
                                   "--high-priority=no",
                                   "--system=no",
                                   "--log-level=notice",
                                   "-L",
                                   sink,
                                   "-L",
                                   protocol};
  // execv wants a null-terminated array of writable strings. The pointers lead into `args`, which
  // must stay unchanged until the exec. All of it is built before the fork, as a child forked from
  // a threaded process should not allocate.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string program = findOnPath("pulseaudio");
  // The close-on-exec flag keeps these descriptors out of the daemon; the copies dup2 makes do not
  // carry the flag and stay open.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The daemon ends with this process, even when a test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come. The child then has a new
    // parent, sees the difference and quits.
    if (getppid() != parent) _exit(127);
    dup2(nullFd, STDIN_FILENO);
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which sees this as a daemon that exited at start.
    _exit(127);
  }
  close(logFd);
  close(nullFd);
  if (pid_ < 0) {
    pid_ = -1;
    *reason = std::string("cannot run pulseaudio: ") + std::strerror(errno);
    return false;
  }

  auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (SteadyClock::now() < deadline) {
    int status = 0;
    // waitpid gives 0 while the daemon runs and its pid once it has ended. That call also reaps
    // it, so pid_ is cleared before the number can be reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *reason = "pulseaudio exited at start:\n" + readFile(log);
      return false;
    }
    if (accepting(socket)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *reason = "pulseaudio did not open its socket within 10 s:\n" + readFile(log);
  return false;
}

void PrivatePulseServer::stop() {
  // The guard makes repeated calls harmless and matters for kill() too: pid -1 would signal every
  // process this user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = SteadyClock::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (SteadyClock::now() > deadline) {
      // A daemon that ignores SIGTERM for 3 s is killed; SIGKILL cannot be ignored, so the
      // blocking wait that follows ends.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

PrivatePulseServer::~PrivatePulseServer() {
  // The daemon goes first, so that it is not writing into the folder while it is removed.
  stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// ---------------------------------------------------------------------------
// Recorder

struct MonitorRecorder::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;

  int rate = 44100;
  // Guards `left` and `zeroSeconds`.
  mutable std::mutex mutex;
  std::vector<int16_t> left;
  double zeroSeconds = 1e300;  // earliest (arrival - recorded length), steady seconds

  // Wakes the wait in start(), which then looks at the state again.
  static void onState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }
  static void onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }
  // Each piece gives a guess for frame 0: arrival minus recorded length. At 44100 Hz, 441 frames
  // by 10.030 s give 10.020, and 882 by 10.035 s give 10.015. Delivery delay can only make a guess
  // later, so the smallest is kept. The arrival time is taken before any copying, which would add
  // to it.
  static void onReadable(pa_stream* stream, size_t, void* self) {
    auto* impl = static_cast<Impl*>(self);
    double arrival = std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
    const void* data = nullptr;
    size_t bytes = 0;
    // A peek with zero bytes means nothing is buffered. A hole has a size but null data, and is
    // dropped like any other piece to reach the next one.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
      // Four bytes a frame: two channels of 16 bits, as start() asks for.
      size_t frames = bytes / 4;
      std::lock_guard lock(impl->mutex);
      if (data != nullptr) {
        const auto* samples = static_cast<const int16_t*>(data);
        for (size_t i = 0; i < frames; ++i) impl->left.push_back(samples[2 * i]);
      } else {
        // Filling the hole keeps later frames at their true index, on which the timing rests.
        impl->left.insert(impl->left.end(), frames, 0);  // a hole: silence
      }
      double end = static_cast<double>(impl->left.size()) / impl->rate;
      impl->zeroSeconds = std::min(impl->zeroSeconds, arrival - end);
      pa_stream_drop(stream);
    }
  }
};

MonitorRecorder::MonitorRecorder() : impl_(std::make_unique<Impl>()) {}

MonitorRecorder::~MonitorRecorder() {
  stop();
}

// Set up under the loop's lock. Each wait releases it while sleeping, so the callbacks can run and
// signal. A false return leaves the loop and context in place for stop() to release.
bool MonitorRecorder::start(int rate, std::string* reason) {
  Impl& r = *impl_;
  r.rate = rate;
  r.loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(r.loop);
  pa_threaded_mainloop_lock(r.loop);
  r.context = pa_context_new(pa_threaded_mainloop_get_api(r.loop), "zub test recorder");
  pa_context_set_state_callback(r.context, &Impl::onState, &r);
  // Without the no-autospawn flag the library might start a server of its own when none answers.
  pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(r.context) != PA_CONTEXT_READY) {
    // A failed state is final, so it has to be caught here or the wait would not end.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(r.context))) {
      *reason = std::string("recorder cannot connect: ") + pa_strerror(pa_context_errno(r.context));
      pa_threaded_mainloop_unlock(r.loop);
      return false;
    }
    pa_threaded_mainloop_wait(r.loop);
  }
  pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
  r.stream = pa_stream_new(r.context, "monitor", &spec, nullptr);
  pa_stream_set_state_callback(r.stream, &Impl::onStreamState, &r);
  pa_stream_set_read_callback(r.stream, &Impl::onReadable, &r);
  pa_buffer_attr buffer;
  // All bits set in a field means the server's default. Just the fragment size is then chosen:
  // 2000 us at 44100 Hz is 88 whole frames, or 352 bytes.
  std::memset(&buffer, 0xff, sizeof buffer);
  // Small pieces, so each arrives close to when the sink played it.
  buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(2000, &spec));
  // PulseAudio names a sink's monitor source after the sink with ".monitor" added.
  std::string monitor = std::string(PrivatePulseServer::kSinkName) + ".monitor";
  pa_stream_connect_record(r.stream, monitor.c_str(), &buffer, PA_STREAM_ADJUST_LATENCY);
  while (pa_stream_get_state(r.stream) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(r.stream))) {
      *reason = std::string("recorder cannot open the monitor: ") +
                pa_strerror(pa_context_errno(r.context));
      pa_threaded_mainloop_unlock(r.loop);
      return false;
    }
    pa_threaded_mainloop_wait(r.loop);
  }
  pa_threaded_mainloop_unlock(r.loop);
  return true;
}

void MonitorRecorder::stop() {
  Impl& r = *impl_;
  if (r.loop == nullptr) return;
  pa_threaded_mainloop_lock(r.loop);
  if (r.stream != nullptr) {
    // The callback is removed first, so no more data is taken in while the stream is being closed.
    pa_stream_set_read_callback(r.stream, nullptr, nullptr);
    pa_stream_disconnect(r.stream);
    pa_stream_unref(r.stream);
    r.stream = nullptr;
  }
  if (r.context != nullptr) {
    pa_context_disconnect(r.context);
    pa_context_unref(r.context);
    r.context = nullptr;
  }
  // The lock must be released before the stop, which waits for the loop's thread; that thread may
  // need the lock to finish. What was recorded stays readable.
  pa_threaded_mainloop_unlock(r.loop);
  pa_threaded_mainloop_stop(r.loop);
  pa_threaded_mainloop_free(r.loop);
  r.loop = nullptr;
}

std::vector<int16_t> MonitorRecorder::left() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->left;
}

std::chrono::steady_clock::time_point MonitorRecorder::frameZeroTime() const {
  std::lock_guard lock(impl_->mutex);
  return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(impl_->zeroSeconds)));
}
