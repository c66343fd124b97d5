/*
 * Runs one client's session of a telnet spot feed: asks for a call, greets the client, queues
 * published spots and ends with a closing line. It touches no socket: the caller hands the bytes
 * read to receive, takes the bytes to write from output and must report through sent how many went
 * out. receive strips telnet commands and cuts the input into lines, line acts on them, and the
 * answers share one queue with the spots, so all go out in order.
 */
#include "platform/ClusterSession.h"

#include <algorithm>

namespace skedola {

namespace {

// Telnet commands (RFC 854): IAC, then a verb with an option, or a
// subnegotiation up to IAC SE. The station negotiates nothing.
constexpr unsigned char iac = 255, sb = 250, se = 240, will = 251, dont = 254;
// The state outlives a call of receive, so a command split over two reads is still skipped whole.
enum TelnetState { plain = 0, afterIac, option, sub, subIac };

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

ClusterSession::ClusterSession(std::string_view nodeCall, Limits limits) : node_(nodeCall), limits_(limits) {
  node_ += "-#";
  // The bucket starts full: a client may send a whole burst at once.
  tokens_ = limits_.burstLines;
  say("Please enter your call:");
  queue_.push_back({"login: ", false});
}

void ClusterSession::say(std::string text) {
  text += "\r\n";
  queue_.push_back({std::move(text), false});
}

void ClusterSession::end(std::string_view reason, bool keepSpots) {
  if (ending_) return;
  ending_ = true;
  reason_ = reason;
  // A client that leaves or is cut gets no more spots: the closing line goes
  // out next. When the station closes, the spots queued go first.
  for (auto it = queue_.begin(); it != queue_.end() && !keepSpots;) {
    // A spot partly sent stays, or the client would get the closing line joined to half a spot.
    // Removal comes before the closing line is made up, as that line gives the count.
    if (it->spot && !(it == queue_.begin() && frontSent_ > 0)) {
      ++droppedSpots_;
      --queuedSpots_;
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  std::string closing = "73 de " + node_;
  if (!reason_.empty()) closing += ": " + reason_;
  if (droppedSpots_ > 0) {
    closing += "; " + std::to_string(droppedSpots_) + (droppedSpots_ == 1 ? " spot" : " spots") +
               " dropped, the link too slow for them";
  }
  say(closing);
}

void ClusterSession::close(std::string_view reason) { end(reason, true); }

void ClusterSession::publish(std::string_view text) {
  if (!loggedIn() || ending_) return;
  // Only spots count towards the limit, one half sent included. With a limit of 3 and the first
  // spot half sent, the second is dropped and the new one goes to the end.
  if (queuedSpots_ >= limits_.queuedSpots) {
    // The oldest spot not begun goes.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (!it->spot || (it == queue_.begin() && frontSent_ > 0)) continue;
      queue_.erase(it);
      --queuedSpots_;
      ++droppedSpots_;
      break;
    }
    if (queuedSpots_ >= limits_.queuedSpots) {
      ++droppedSpots_;  // only a spot half sent is left: this one goes
      return;
    }
  }
  std::string bytes(text);
  bytes += "\r\n";
  queue_.push_back({std::move(bytes), true});
  ++queuedSpots_;
}

// The view points into the front entry, which sent, publish or end may remove: use it before the
// next call that changes the session. Empty means nothing is waiting.
std::string_view ClusterSession::output() const {
  if (queue_.empty()) return {};
  return std::string_view(queue_.front().bytes).substr(frontSent_);
}

void ClusterSession::sent(std::size_t bytes) {
  while (bytes > 0 && !queue_.empty()) {
    // One write may cover several entries: with 6 bytes left of the front one, sent(8) removes it
    // and marks 2 bytes of the next as gone.
    const std::size_t left = queue_.front().bytes.size() - frontSent_;
    if (bytes < left) {
      frontSent_ += bytes;
      return;
    }
    bytes -= left;
    if (queue_.front().spot) --queuedSpots_;
    queue_.pop_front();
    frontSent_ = 0;
  }
}

void ClusterSession::receive(std::string_view bytes, double now) {
  if (!started_) {
    started_ = true;
    lastSeconds_ = now;
  }
  for (const char ch : bytes) {
    if (ending_) return;
    const auto c = static_cast<unsigned char>(ch);
    switch (telnet_) {
      // The verbs 251 to 254 take one option byte, which is skipped next; any other command but a
      // subnegotiation ends with this byte. No reply is queued.
      case afterIac: telnet_ = c == sb ? sub : (c >= will && c <= dont) ? option : plain; continue;
      case option: telnet_ = plain; continue;
      case sub: telnet_ = c == iac ? subIac : sub; continue;
      case subIac: telnet_ = c == se ? plain : sub; continue;
      default: break;
    }
    if (c == iac) {
      telnet_ = afterIac;
    } else if (c == '\r' || c == '\n') {
      // CR LF ends one line, not two: the LF right after a CR is skipped.
      if (c == '\n' && afterCr_) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      if (overlong_) {
        overlong_ = false;
        ++droppedLines_;
        if (!toldLong_) {
          toldLong_ = true;
          say("A line of more than " + std::to_string(limits_.lineBytes) + " bytes is dropped.");
        }
      } else {
        line(input_, now);
      }
      input_.clear();
      if (droppedLines_ >= limits_.floodCut) {
        end("cut: " + std::to_string(droppedLines_) + " lines dropped, too many or too long");
      }
    } else {
      afterCr_ = false;
      if (overlong_) continue;
      if (c < 0x20 || c > 0x7e) continue;  // not text: never kept
      // The text so far is thrown away and the rest skipped up to the line end, where the line is
      // counted as dropped.
      if (input_.size() >= limits_.lineBytes) {
        overlong_ = true;
        input_.clear();
        continue;
      }
      input_ += ch;
    }
  }
  // An overlong line still without its end is reckoned as dropped here, so a client that never
  // ends its line can be cut too.
  if (overlong_ && droppedLines_ + 1 >= limits_.floodCut) {
    end("cut: " + std::to_string(droppedLines_ + 1) + " lines dropped, too many or too long");
  }
}

void ClusterSession::line(std::string_view text, double now) {
  // The rate: a bucket of lines, filled at linesPerSecond up to the burst.
  if (now > lastSeconds_) {
    // With 0.5 in the bucket and 2 lines a second, 0.25 s later it holds 1 and a line passes. A
    // clock that steps back adds nothing.
    tokens_ = std::min(limits_.burstLines, tokens_ + (now - lastSeconds_) * limits_.linesPerSecond);
    lastSeconds_ = now;
  }
  if (tokens_ < 1) {
    ++droppedLines_;
    return;
  }
  // Empty lines and bye cost a token like any other line.
  tokens_ -= 1;
  const std::string_view t = trimmed(text);
  if (t.empty() && loggedIn()) return;
  const std::string word = lowered(t);
  if (word == "bye" || word == "quit") {
    end("");
    return;
  }
  if (loggedIn()) return;  // read, never run
  std::string call;
  for (char c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
    // The call ends at the first other character: "qz9qz test" logs in as QZ9QZ, while "?" gives
    // no call and is asked again.
    if (!ok) break;
    call += c;
    if (call.size() == 16) break;
  }
  if (call.empty()) {
    say("Please enter your call:");
    queue_.push_back({"login: ", false});
    return;
  }
  call_ = call;
  say("Hello " + call_ + ", this is " + node_ + ": CW spots as they are heard. bye or quit ends.");
  say(node_ + ">");
}

}  // namespace skedola
