// fldigi's CW decoder as a peer of the audio benchmark. fldigi has no batch
// mode: it reads a sound card in real time and shows its text in a window.
// So each file is played to it: one Xvfb display and one PulseAudio daemon
// (its own runtime directory, a null sink per instance) for the whole run,
// and for every file a fresh fldigi (its own configuration directory, its
// XML-RPC server on 127.0.0.1) that captures from its sink's monitor, is set
// to CW at the tone's pitch over XML-RPC, hears the file through paplay and
// is asked for its received text. Several run at once, each on its own sink.
//
// Every process started here is in its own process group, dies with the
// benchmark (PR_SET_PDEATHSIG) and is stopped by the farm's destructor; a
// SIGINT or SIGTERM of the benchmark stops them too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace skedola::bench {

namespace fldigi_detail {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process groups alive now, for the signal handler (no locks there).
inline std::array<std::atomic<pid_t>, 64> liveGroups{};

inline void killLiveGroups(int) {
  for (auto& g : liveGroups) {
    const pid_t p = g.load();
    if (p > 0) ::kill(-p, SIGKILL);
  }
  ::_exit(130);
}

inline void remember(pid_t pid) {
  for (auto& g : liveGroups) {
    pid_t none = 0;
    if (g.compare_exchange_strong(none, pid)) return;
  }
}

inline void forget(pid_t pid) {
  for (auto& g : liveGroups) {
    pid_t p = pid;
    if (g.compare_exchange_strong(p, 0)) return;
  }
}

inline std::string which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A program in its own process group, its output to `log`; `passFd`, when
// not negative, becomes its descriptor 3. -1 when it could not start.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const fs::path& log, int passFd = -1) {
  const std::string path = which(argv[0]);
  if (path.empty()) return -1;
  // Everything the child needs is made before the fork: other threads may
  // hold locks the child would never see released.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    for (const std::string& set : env)
      overridden |= entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
    if (!overridden) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (passFd >= 0) ::dup2(passFd, 3);
    ::execve(path.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  if (in >= 0) ::close(in);
  if (pid < 0) return -1;
  ::setpgid(pid, pid);  // as the child does: whichever runs first
  remember(pid);
  return pid;
}

inline bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Its group asked to end, then killed if it has not within `grace`.
inline void stop(pid_t pid, std::chrono::milliseconds grace = 3000ms) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + grace;
  bool reaped = false;
  while (std::chrono::steady_clock::now() < until)
    if (::waitpid(pid, nullptr, WNOHANG) != 0) {
      reaped = true;
      break;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  ::kill(-pid, SIGKILL);  // the group, also what the leader left behind
  if (!reaped) ::waitpid(pid, nullptr, 0);
  forget(pid);
}

// Its exit status, or -1; killed after `limit`.
inline int waitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ::kill(-pid, SIGKILL);
      forget(pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0) break;
    std::this_thread::sleep_for(50ms);
  }
  stop(pid, 0ms);
  return -1;
}

inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// One XML-RPC value: <i4>, <int>, <boolean>, <string> or a bare string.
struct Param {
  std::string type, text;
};

inline std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

inline std::string xmlUnescaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& [name, ch] : entities)
        if (s.compare(i, std::strlen(name), name) == 0) {
          out += ch;
          i += std::strlen(name) - 1;
          done = true;
          break;
        }
      if (done) continue;
    }
    out += s[i];
  }
  return out;
}

inline std::string base64Decoded(const std::string& in) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // padding, line breaks
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// One call to the XML-RPC server on 127.0.0.1:`port`: the value it returns
// (base64 decoded, entities undone), or nothing on a fault or no answer.
inline std::optional<std::string> call(int port, const std::string& method,
                                       const std::vector<Param>& params = {}) {
  std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>";
  for (const Param& p : params)
    body += "<param><value><" + p.type + ">" + xmlEscaped(p.text) + "</" + p.type + "></value></param>";
  body += "</params></methodCall>";
  const std::string request =
      "POST /RPC2 HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  timeval timeout{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) {
      reply.append(buf, static_cast<std::size_t>(n));
      // HTTP/1.0 answers end when the server closes; stop at the end of
      // the document in case it keeps the connection.
      if (reply.find("</methodResponse>") != std::string::npos) break;
    }
  }
  ::close(s);
  if (reply.find("<fault>") != std::string::npos) return std::nullopt;
  const std::size_t open = reply.find("<value>");
  const std::size_t close = reply.find("</value>", open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::string value = reply.substr(open + 7, close - open - 7);
  bool base64 = false;
  if (value.size() > 2 && value[0] == '<' && value.back() == '>') {
    const std::size_t tagEnd = value.find('>');
    const std::string tag = value.substr(1, tagEnd - 1);
    if (tag.back() == '/') return std::string();  // <string/>
    base64 = tag == "base64";
    const std::size_t end = value.rfind("</");
    value = value.substr(tagEnd + 1, end == std::string::npos ? std::string::npos : end - tagEnd - 1);
  }
  return base64 ? base64Decoded(value) : xmlUnescaped(value);
}

}  // namespace fldigi_detail

// fldigi's text with its prosigns (which it shows as <AR>, <BT> and so on)
// written as the TEXT window shows them, and line breaks as blanks, so the
// two are scored alike. Prosigns the TEXT window has no name for stay.
inline std::string fldigiTextAsShown(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> prosigns[] = {
      {"<BT>", " = "}, {"<AR>", " AR"}, {"<SK>", " SK"}, {"<KN>", " KN"}, {"<AS>", " AS"}, {"<BK>", " BK"}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [shown, as] : prosigns)
      if (text.compare(i, shown.size(), shown) == 0) {
        out += as;
        i += shown.size() - 1;
        replaced = true;
        break;
      }
    if (replaced) continue;
    if (text[i] == '\n' || text[i] == '\r')
      out += ' ';
    else if (text[i] == '=')
      out += " = ";
    else
      out += text[i];
  }
  return out;
}

class FldigiFarm {
 public:
  struct Job {
    std::string wav;
    double wpm = 20, pitch = 700;
  };

  // Programs missing (empty when all are there).
  static std::string missing() {
    std::string m;
    for (const char* p : {"fldigi", "Xvfb", "pulseaudio", "pactl", "paplay"})
      if (fldigi_detail::which(p).empty()) m += std::string(m.empty() ? "" : ", ") + p;
    return m;
  }

  // Starts the display and the sound server for `instances` fldigis at
  // once, under `dir`; nullptr with `why` when they do not come up.
  static std::unique_ptr<FldigiFarm> start(int instances, const std::filesystem::path& dir,
                                           std::string& why) {
    std::unique_ptr<FldigiFarm> farm(new FldigiFarm(dir));
    if (!farm->startServers(instances, why)) return nullptr;
    for (int k = 0; k < instances; ++k) farm->workers_.emplace_back([f = farm.get(), k] { f->work(k); });
    return farm;
  }

  ~FldigiFarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
    fldigi_detail::stop(pulse_);
    fldigi_detail::stop(xvfb_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // fldigi's text for the file (its prosigns as fldigi prints them), or
  // nothing when fldigi did not come up or answer twice running.
  std::future<std::optional<std::string>> decode(Job job) {
    std::promise<std::optional<std::string>> promise;
    auto result = promise.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back(std::move(job), std::move(promise));
    }
    wake_.notify_one();
    return result;
  }

  FldigiFarm(const FldigiFarm&) = delete;
  FldigiFarm& operator=(const FldigiFarm&) = delete;

 private:
  explicit FldigiFarm(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::string pulseServer() const { return "unix:" + (dir_ / "pulse.sock").string(); }
  static std::string sink(int k) { return "skedola_bench" + std::to_string(k); }

  std::vector<std::string> pulseEnv() const {
    return {"HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "PULSE_RUNTIME_PATH=" + (dir_ / "run" / "pulse").string(),
            "PULSE_STATE_PATH=" + (dir_ / "pulse-state").string(), "PULSE_SERVER=" + pulseServer()};
  }

  bool startServers(int instances, std::string& why) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    static bool handlers = false;
    if (!handlers) {
      ::signal(SIGINT, fldigi_detail::killLiveGroups);
      ::signal(SIGTERM, fldigi_detail::killLiveGroups);
      ::signal(SIGHUP, fldigi_detail::killLiveGroups);
      handlers = true;
    }
    version();  // once, before the workers ask for it
    for (const char* d : {"home", "run", "pulse-state"}) fs::create_directories(dir_ / d);
    ::chmod((dir_ / "run").c_str(), 0700);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return why = "no pipe", false;
    xvfb_ =
        fldigi_detail::spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                             {}, dir_ / "xvfb.log", pipe[1]);
    ::close(pipe[1]);
    std::string display;
    pollfd p{pipe[0], POLLIN, 0};
    while (xvfb_ > 0 && ::poll(&p, 1, 10000) > 0) {
      char buf[32];
      const ssize_t n = ::read(pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      display.append(buf, static_cast<std::size_t>(n));
      if (display.find('\n') != std::string::npos) break;
    }
    ::close(pipe[0]);
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    if (display.empty()) return why = "Xvfb did not start (" + (dir_ / "xvfb.log").string() + ")", false;
    display_ = ":" + display;

    std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--log-target=stderr",
        "-L",
        "module-native-protocol-unix socket=" + (dir_ / "pulse.sock").string() + " auth-anonymous=1"};
    for (int k = 0; k < instances; ++k) {
      argv.push_back("-L");
      argv.push_back("module-null-sink sink_name=" + sink(k) + " rate=8000 channels=1");
    }
    pulse_ = fldigi_detail::spawn(argv, pulseEnv(), dir_ / "pulse.log");
    for (int tries = 0; pulse_ > 0 && tries < 100; ++tries) {
      std::string env;
      for (const std::string& e : pulseEnv()) env += "'" + e + "' ";
      if (std::system(("env " + env + "pactl info >/dev/null 2>&1").c_str()) == 0) return true;
      if (!fldigi_detail::alive(pulse_)) break;
      std::this_thread::sleep_for(100ms);
    }
    why = "PulseAudio did not start (" + (dir_ / "pulse.log").string() + ")";
    return false;
  }

  void work(int k) {
    for (;;) {
      std::pair<Job, std::promise<std::optional<std::string>>> next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<std::string> text = once(k, next.first);
      if (!text) text = once(k, next.first);
      std::error_code ignored;
      std::filesystem::remove(next.first.wav, ignored);
      next.second.set_value(text);
    }
  }

  // One fresh fldigi for one file: no state is carried from the file
  // before, as this station's decoders start afresh on each file too.
  std::optional<std::string> once(int k, const Job& job) const {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    const fs::path home = dir_ / ("fldigi" + std::to_string(k));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    fs::create_directories(home / "config");
    writeConfig(home / "config" / "fldigi_def.xml", job.wpm);
    const int port = fldigi_detail::freePort(), arq = fldigi_detail::freePort();
    if (port <= 0 || arq <= 0) return std::nullopt;
    std::vector<std::string> env = pulseEnv();
    env.push_back("HOME=" + home.string());
    env.push_back("DISPLAY=" + display_);
    env.push_back("PULSE_SOURCE=" + sink(k) + ".monitor");
    env.push_back("PULSE_SINK=" + sink(k));
    const pid_t fl = fldigi_detail::spawn(
        {"fldigi", "--home-dir", home.string() + "/", "--config-dir", (home / "config").string() + "/",
         "--xmlrpc-server-address", "127.0.0.1", "--xmlrpc-server-port", std::to_string(port),
         "--arq-server-address", "127.0.0.1", "--arq-server-port", std::to_string(arq), "--rx-ipc-key",
         std::to_string(0x5ed0 + 2 * k + 2 * 64 * (::getpid() % 97)), "--tx-ipc-key",
         std::to_string(0x5ed1 + 2 * k + 2 * 64 * (::getpid() % 97))},
        env, home / "fldigi.log");
    if (fl <= 0) return std::nullopt;
    struct Stop {
      pid_t pid;
      ~Stop() { fldigi_detail::stop(pid); }
    } stopAtEnd{fl};

    auto rpc = [port](const std::string& m, std::vector<fldigi_detail::Param> p = {}) {
      return fldigi_detail::call(port, m, p);
    };
    bool up = false;
    for (int tries = 0; tries < 300 && !up; ++tries) {
      if (!fldigi_detail::alive(fl)) return std::nullopt;
      up = rpc("fldigi.version").has_value();
      if (!up) std::this_thread::sleep_for(100ms);
    }
    if (!up) return std::nullopt;
    const std::string pitch = std::to_string(static_cast<int>(job.pitch + 0.5));
    bool set = false;
    for (int tries = 0; tries < 50 && !set; ++tries) {
      rpc("modem.set_by_name", {{"string", "CW"}});
      rpc("modem.set_carrier", {{"i4", pitch}});
      set = rpc("modem.get_name") == std::optional<std::string>("CW") &&
            rpc("modem.get_carrier") == std::optional<std::string>(pitch);
      if (!set) std::this_thread::sleep_for(100ms);
    }
    if (!set) return std::nullopt;
    // The squelch stays as fldigi ships it (on): off, it printed as much
    // more noise at -6 dB as it gained.
    rpc("text.clear_rx");
    std::this_thread::sleep_for(500ms);

    const pid_t play =
        fldigi_detail::spawn({"paplay", "--device=" + sink(k), job.wav}, pulseEnv(), home / "paplay.log");
    if (play <= 0 || fldigi_detail::waitFor(play, 600s) != 0) return std::nullopt;
    // The decoder prints a character a gap after its end: wait until the
    // text has stood still for a second.
    std::optional<std::string> length;
    for (int tries = 0; tries < 10; ++tries) {
      std::this_thread::sleep_for(1s);
      const auto now = rpc("text.get_rx_length");
      if (!now) return std::nullopt;
      if (now == length && tries >= 1) break;
      length = now;
    }
    return rpc("text.get_rx", {{"i4", "0"}, {"i4", *length}});
  }

  // Enough of fldigi's configuration to skip its first-run wizard (which
  // holds back the XML-RPC server until it is answered), take sound from
  // PulseAudio, and start the CW receiver at the file's speed with
  // tracking on. fldigi fills in the rest with its defaults.
  static void writeConfig(const std::filesystem::path& file, double wpm) {
    const int speed = static_cast<int>(wpm + 0.5);
    std::ofstream f(file);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FLDIGI_DEFS>\n"
      << "<FLDIGI_VERSION>" << version() << "</FLDIGI_VERSION>\n"
      << "<MYCALL>N0CALL</MYCALL>\n"
      << "<AUDIOIO>2</AUDIOIO>\n<PULSESERVER></PULSESERVER>\n"
      << "<CONFIRMEXIT>0</CONFIRMEXIT>\n<SAVECONFIG>0</SAVECONFIG>\n<CHECK_FOR_UPDATES>0</"
         "CHECK_FOR_UPDATES>\n"
      << "<CWSPEED>" << speed << "</CWSPEED>\n<CWDEFSPEED>" << speed << "</CWDEFSPEED>\n"
      << "<CWTRACK>1</CWTRACK>\n"
      << "<RX_LOWERCASE>0</RX_LOWERCASE>\n"
      << "</FLDIGI_DEFS>\n";
  }

  static std::string version() {
    static const std::string v = [] {
      std::string out;
      FILE* p = popen("fldigi --version 2>/dev/null", "r");
      if (p) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
      }
      // "fldigi 4.1.23" on the first line
      const std::size_t at = out.find_first_of("0123456789");
      if (at == std::string::npos) return std::string("4.1.23");
      return out.substr(at, out.find_first_not_of("0123456789.", at) - at);
    }();
    return v;
  }

  std::filesystem::path dir_;
  std::string display_;
  pid_t xvfb_ = -1, pulse_ = -1;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<Job, std::promise<std::optional<std::string>>>> queue_;
  bool closing_ = false;
};

}  // namespace skedola::bench
