#include "platform/linux/Terminal.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <future>
#include <vector>

#include "platform/Console.h"
#include "platform/Cp437.h"
#include "platform/linux/CrashGuard.h"
#include "platform/linux/Render.h"

namespace skedola {

namespace {

using SteadyClock = std::chrono::steady_clock;

// While the screen keeps changing (the receiver's traces), 12.5 frames a
// second at most; what the operator types ends the wait, so that its echo
// is drawn at once.
constexpr auto frameInterval = std::chrono::milliseconds(80);
constexpr const char* mouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* mouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

void writeAllTo(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

bool alternateScreen() { return present(tigetstr("smcup")); }

// A terminfo string to send by hand after endwin(): its padding marks
// ("$<5>") dropped, as no terminal of today needs the delay.
std::string unpadded(const char* capability) {
  std::string out = present(capability) ? capability : "";
  for (std::size_t at; (at = out.find("$<")) != std::string::npos;) {
    std::size_t end = out.find('>', at);
    if (end == std::string::npos) break;
    out.erase(at, end - at + 1);
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What a crash handler sends to leave the station's screen, made while the
// terminal's description is at hand: CAN first, which ends any control
// sequence the crash cut short, then mouse reporting off, plain attributes,
// the cursor shown, and the screen left as stop() leaves it.
std::string crashRestoreBytes() {
  std::string out = "\x18";
  out += mouseOff;
  out += unpadded(tigetstr("sgr0"));
  out += unpadded(tigetstr("cnorm"));
  out += alternateScreen() ? unpadded(tigetstr("rmcup")) : unpadded(tigetstr("clear"));
  return out;
}

}  // namespace

std::string smallTerminalNotice(int columns, int rows) {
  return "SKEDOLA needs a terminal of 80x25; this one is " + std::to_string(columns) + "x" +
         std::to_string(rows) + ". Please enlarge it.";
}

std::vector<std::string> wrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  const auto w = static_cast<std::size_t>(width);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end;
    if (!line.empty() && line.size() + 1 + word.size() <= w) {
      line += ' ' + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // A word wider than the terminal is cut where the line ends.
    while (word.size() > w) {
      lines.push_back(word.substr(0, w));
      word.erase(0, w);
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool xtermLikeTerminal(const std::string& term) {
  static constexpr std::array<const char*, 12> families{"xterm",     "screen", "tmux",    "rxvt",
                                                        "alacritty", "kitty",  "foot",    "wezterm",
                                                        "vte",       "gnome",  "konsole", "putty"};
  for (const char* f : families)
    if (startsWith(term, f)) return true;
  return false;
}

struct Terminal::Impl {
  int inFd = -1, outFd = -1;
  bool ownFd = false;  // /dev/tty was opened for it
  FILE* in = nullptr;
  FILE* out = nullptr;
  termios saved{};
  SCREEN* screen = nullptr;
  bool mouse = false;
  std::string clearScreen;  // sent at the end where there is no alternate screen to leave
  int colours = 0;
  struct Glyph {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;  // A_ALTCHARSET for a piece of the line-drawing set
  };
  std::array<Glyph, 256> glyphs{};

  InputDecoder decoder;
  SteadyClock::time_point lastByte{};
  SteadyClock::time_point cut{};  // when the decoder last cut a sequence short
  bool readInput = true;

  CellGrid shown{};
  bool repaint = true;
  bool tooSmall = false;
  std::uint64_t shownGeneration = ~std::uint64_t{0};
  std::uint32_t shownBeeps = 0;
  int shownCursorX = -1, shownCursorY = -1;
  int shownCursorVisible = -1;
  SteadyClock::time_point lastFrame{};

  // Each byte as the terminal draws it. A line-drawing letter is taken from
  // ncurses, which knows the terminal's set (and puts '+', '-', '|' where
  // there is none); the ASCII stand-in serves if even that is empty.
  void chooseGlyphs() {
    for (int c = 0; c < 256; ++c) {
      TerminalGlyph tg = terminalGlyph(static_cast<std::uint8_t>(c), encodable);
      Glyph& out = glyphs[c];
      out = {static_cast<wchar_t>(tg.glyph), A_NORMAL};
      if (!tg.line) continue;
      wchar_t text[CCHARW_MAX + 1] = {};
      attr_t a = A_NORMAL;
      short pair = 0;
      if (getcchar(NCURSES_WACS(tg.line), text, &a, &pair, nullptr) == OK && text[0])
        out = {text[0], a & A_ALTCHARSET};
    }
  }

  // The locale can put the glyph on the terminal in one column.
  static bool encodable(char32_t glyph) {
    auto g = static_cast<wchar_t>(glyph);
    if (wcwidth(g) != 1) return false;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, g, &state) != static_cast<std::size_t>(-1);
  }

  void drawCell(int col, int row, const Cell& c) {
    TermStyle s = styleFor(c.attr, colours);
    const Glyph& g = glyphs[c.ch];
    attr_t a = g.attrs;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.reverse) a |= A_REVERSE;
    wchar_t text[2] = {g.ch, L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, a, static_cast<short>(s.pair), nullptr);
    mvadd_wch(row, col, &cc);
  }

  // Where the screen does not fit, the notice stands in its place and the
  // station is told, so that no key acts on what the operator cannot see.
  void checkSize(LinuxInput& input) {
    bool small = LINES < screenRows || COLS < screenColumns;
    if (small != tooSmall || small) repaint = true;
    input.setScreenHidden(small);
    if (small != tooSmall) input.wakeForeground();
    tooSmall = small;
  }

  // Within a frame of the last one: how long [ms] until its end; 0 after.
  int frameLeftMs() const {
    // Rounded up: a poll that woke a fraction early would only spin.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(lastFrame + frameInterval - SteadyClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, frameInterval.count()));
  }
  // Something is to be drawn.
  bool frameDue() const {
    return repaint || console().generation() != shownGeneration || console().beeps() != shownBeeps;
  }

  void render(bool force) {
    Console& con = console();
    std::uint64_t gen = con.generation();
    std::uint32_t beeps = con.beeps();
    if (beeps != shownBeeps) {
      beep();
      shownBeeps = beeps;
    }
    if (!force && !repaint && gen == shownGeneration) return;
    auto now = SteadyClock::now();
    if (!force && !repaint && now - lastFrame < frameInterval) return;
    lastFrame = now;
    shownGeneration = gen;

    if (tooSmall) {
      if (!repaint) return;
      repaint = false;
      erase();
      attrset(A_NORMAL);
      const std::vector<std::string> lines = wrapText(smallTerminalNotice(COLS, LINES), COLS);
      for (std::size_t row = 0; row < lines.size() && row < static_cast<std::size_t>(LINES); ++row)
        mvaddnstr(static_cast<int>(row), 0, lines[row].c_str(), COLS);
      curs_set(0);
      shownCursorVisible = -1;
      refresh();
      return;
    }

    CellGrid next = con.snapshot();
    int cx = con.screenCursorX(), cy = con.screenCursorY();
    int visible = con.cursorVisible() ? 1 : 0;
    if (repaint) {
      clear();  // the terminal may show anything after a resize
      for (int row = 0; row < screenRows; ++row)
        for (int col = 0; col < screenColumns; ++col) drawCell(col, row, next.at(col, row));
      repaint = false;
    } else {
      for (const ChangedRun& run : renderChanges(shown, next))
        for (int col = run.col; col < run.col + run.length; ++col)
          drawCell(col, run.row, next.at(col, run.row));
    }
    shown = next;
    if (visible != shownCursorVisible) {
      curs_set(visible);
      shownCursorVisible = visible;
    }
    if (cx >= 0 && cx < screenColumns && cy >= 0 && cy < screenRows) move(cy, cx);
    shownCursorX = cx;
    shownCursorY = cy;
    refresh();
  }
};

Terminal::Terminal(LinuxInput& input) : input_(input) {}

Terminal::~Terminal() { stop(); }

void Terminal::wake() {
  std::lock_guard lock(wakeMutex_);
  if (wakeWrite_ >= 0) {
    char b = 1;
    ssize_t ignored = ::write(wakeWrite_, &b, 1);  // non-blocking: never waits under the lock
    (void)ignored;
  }
}

void Terminal::closeWakePipe() {
  ::close(wakeRead_);
  wakeRead_ = -1;
  std::lock_guard lock(wakeMutex_);
  ::close(wakeWrite_);
  wakeWrite_ = -1;
}

void Terminal::notifyResize() {
  resize_ = true;
  wake();
}

bool Terminal::start(std::string& error) {
  std::lock_guard lock(lifecycle_);
  if (thread_.joinable()) return true;
  impl_ = std::make_unique<Impl>();
  Impl& t = *impl_;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    t.inFd = STDIN_FILENO;
    t.outFd = STDOUT_FILENO;
  } else {
    // Output may go to a file; the screen is then the controlling terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = "the station needs a terminal (stdin and stdout are not one, and /dev/tty: " +
              std::string(std::strerror(errno)) + ")";
      impl_.reset();
      return false;
    }
    t.inFd = t.outFd = fd;
    t.ownFd = true;
  }
  if (tcgetattr(t.inFd, &t.saved) != 0) {
    error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
    if (t.ownFd) ::close(t.inFd);
    impl_.reset();
    return false;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    if (t.ownFd) ::close(t.inFd);
    impl_.reset();
    return false;
  }
  wakeRead_ = pipeFds[0];
  {
    std::lock_guard lock(wakeMutex_);
    wakeWrite_ = pipeFds[1];
  }

  std::promise<std::string> started;
  auto result = started.get_future();
  stop_ = false;
  // Watched from before the thread looks at the console first, so that no
  // change made meanwhile goes without a wake-up.
  console().watch(this);
  thread_ = std::thread([this, &started] {
    Impl& t = *impl_;
    // Only the character type: numbers keep the C locale's form. The locale
    // says what the terminal can show; a C or Latin-1 locale gets the
    // terminal's line drawing and ASCII instead of what it cannot encode.
    setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* termName = std::getenv("TERM");
    std::string term = termName ? termName : "";
    t.out = t.ownFd ? fdopen(dup(t.outFd), "w") : stdout;
    t.in = t.ownFd ? fdopen(dup(t.inFd), "r") : stdin;
    if (!t.out || !t.in || term.empty() || !(t.screen = newterm(term.c_str(), t.out, t.in))) {
      if (t.ownFd) {
        if (t.out) fclose(t.out);
        if (t.in) fclose(t.in);
      }
      started.set_value(term.empty() ? "TERM is not set" : "the terminal '" + term + "' is not known");
      return;
    }
    set_term(t.screen);
    // Without cursor addressing (dumb, a printing terminal) the screen
    // cannot be drawn at all: refused before anything is sent to it.
    if (!present(tigetstr("cup"))) {
      delscreen(t.screen);
      t.screen = nullptr;
      if (t.ownFd) {
        fclose(t.out);
        fclose(t.in);
      }
      started.set_value("the terminal '" + term +
                        "' cannot place the cursor; the station needs a screen terminal (xterm, tmux, "
                        "screen, linux ...)");
      return;
    }
    // Until a screen has once come back from endwin(), ncurses writes to
    // the terminal at every cursor motion: three writes or more a frame.
    // One round trip now, before anything is drawn or a mode is set, makes
    // each frame a single write.
    endwin();
    refresh();
    crash::setTerminal(t.inFd, t.outFd, t.saved, crashRestoreBytes());
    // The terminal's line-drawing set is known from here on.
    t.chooseGlyphs();
    raw();  // Ctrl-C, Ctrl-S, Ctrl-Z and the rest arrive as keys
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the decoder reads the sequences itself
    typeahead(-1);          // input is this thread's own: no look at it in every frame
    leaveok(stdscr, FALSE);
    // raw() leaves these; a PC keyboard has no flow control and no signals.
    termios mode{};
    if (tcgetattr(t.inFd, &mode) == 0) {
      mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
      mode.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO);
      mode.c_cc[VMIN] = 1;
      mode.c_cc[VTIME] = 0;
      tcsetattr(t.inFd, TCSANOW, &mode);
    }
    if (has_colors() && start_color() == OK) {
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      if (COLORS >= 16 && COLOR_PAIRS >= pairsNeeded(16)) {
        t.colours = 16;
      } else if (COLORS >= 8 && COLOR_PAIRS >= pairsNeeded(8)) {
        t.colours = 8;
      }
      for (int p = 1; p < pairsNeeded(t.colours); ++p) {
        int fg = 0, bg = 0;
        if (pairColours(p, t.colours, fg, bg))
          init_pair(static_cast<short>(p), static_cast<short>(fg), static_cast<short>(bg));
      }
    }
    const char* kmous = tigetstr("kmous");
    t.clearScreen = alternateScreen() ? "" : unpadded(tigetstr("clear"));
    t.mouse = xtermLikeTerminal(term) || (kmous != nullptr && kmous != reinterpret_cast<char*>(-1));
    input_.setMouseAvailable(t.mouse);
    t.checkSize(input_);
    t.render(true);
    if (t.mouse) writeAllTo(t.outFd, mouseOn);
    started.set_value("");
    run();
  });
  std::string failure = result.get();
  if (!failure.empty()) {
    console().watch(nullptr);
    thread_.join();
    closeWakePipe();
    tcsetattr(t.inFd, TCSANOW, &t.saved);
    if (t.ownFd) ::close(t.inFd);
    impl_.reset();
    error = failure;
    return false;
  }
  return true;
}

void Terminal::consoleChanged() {
  // Once a frame at most: the thread clears the flag as it looks.
  if (!redrawAsked_.exchange(true, std::memory_order_acq_rel)) wake();
}

void Terminal::drawAtOnce() {
  if (!drawAtOnce_.exchange(true, std::memory_order_acq_rel)) wake();
}

void Terminal::run() {
  Impl& t = *impl_;
  std::array<char, 4096> buf{};
  std::vector<InputEvent> events;
  while (!stop_) {
    if (drawAtOnce_.exchange(false, std::memory_order_acq_rel)) t.lastFrame = {};
    // No timer of its own: asleep until a change, input, or a deadline.
    // Changes within a frame of the last are drawn together at its end, so
    // they do not wake the thread each; after it, the first change does.
    int timeoutMs = t.frameLeftMs();
    if (timeoutMs > 0) {
      redrawAsked_.store(true, std::memory_order_release);
    } else {
      redrawAsked_.store(false, std::memory_order_release);
      timeoutMs = t.frameDue() ? 0 : -1;
    }
    if (t.decoder.pending()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
                      t.lastByte + std::chrono::milliseconds(escapeTimeoutMs) - SteadyClock::now())
                      .count();
      const int escapeMs = static_cast<int>(std::clamp<long long>(left, 0, escapeTimeoutMs));
      timeoutMs = timeoutMs < 0 ? escapeMs : std::min(timeoutMs, escapeMs);
    }
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {t.readInput ? t.inFd : -1, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) break;
    if (stop_) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if (resize_.exchange(false)) {
      winsize ws{};
      if (ioctl(t.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
      t.repaint = true;
      t.checkSize(input_);
    }
    if (n > 0 && t.readInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(t.inFd, buf.data(), buf.size());
      if (got > 0) {
        events.clear();
        if (t.decoder.broken() && SteadyClock::now() - t.cut >= std::chrono::milliseconds(brokenTailMs))
          t.decoder.endBreak();
        t.decoder.feed(std::string_view(buf.data(), static_cast<std::size_t>(got)), events);
        t.lastByte = SteadyClock::now();
        for (const InputEvent& e : events) input_.put(e);
        if (!events.empty()) t.lastFrame = {};  // the answer to it is drawn as soon as it is made
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        t.readInput = false;  // the terminal is gone
        if (onInputLost) onInputLost();
      }
    }
    if (t.decoder.pending() &&
        SteadyClock::now() - t.lastByte >= std::chrono::milliseconds(escapeTimeoutMs)) {
      events.clear();
      t.decoder.timeout(events);
      t.cut = SteadyClock::now();
      for (const InputEvent& e : events) input_.put(e);
      if (!events.empty()) t.lastFrame = {};
    }
    t.render(false);
  }
  // Give the terminal back from this thread, the only one that used it.
  if (t.mouse) writeAllTo(t.outFd, mouseOff);
  curs_set(1);
  endwin();
  // The Linux console and its kind have no screen to go back to and would
  // keep the station's under the farewell: the station ends on a blank one.
  if (!t.clearScreen.empty()) writeAllTo(t.outFd, t.clearScreen);
  delscreen(t.screen);
  t.screen = nullptr;
  if (t.ownFd) {
    fclose(t.out);
    fclose(t.in);
  } else {
    fflush(stdout);
  }
}

void Terminal::stop() {
  std::lock_guard lock(lifecycle_);
  if (!thread_.joinable()) return;
  console().watch(nullptr);  // under the gate: no change is being told after this
  stop_ = true;
  wake();
  thread_.join();
  Impl& t = *impl_;
  // endwin() restores the mode it found; this makes it exact.
  tcsetattr(t.inFd, TCSADRAIN, &t.saved);
  crash::clearTerminal();
  if (t.ownFd) ::close(t.inFd);
  closeWakePipe();
  input_.setMouseAvailable(false);
  impl_.reset();
}

}  // namespace skedola
